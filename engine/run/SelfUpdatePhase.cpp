// The self-update phase: a list that names another launcher than the running one has it
// fetched and put in place by the update script before anything else is done.
#include "engine/manifest/TextConvert.h"
#include "engine/run/DownloaderThread.h"
#include "platform/Text.h"

#include <utility>

namespace vantorel::engine {

Result<Done> TDownloaderThread::selfUpdatePhase(const ManifestHead& head) {
    if (!head.self || !settings_.selfUpdate)
        return Done{};
    switch (SelfUpdate(*head.self)) {
    case SelfUpdateResult::NothingToDo:
        return Done{};
    case SelfUpdateResult::Succeeded:
        return RunEnd::Replaced;
    case SelfUpdateResult::Failed:
        break;
    }
    BoundedText<std::u16string> path = Utf8ToText(head.self->path);
    if (path.cut)
        report({.fault = Fault::TextTooLong, .text = platform::utf8ToUtf16(head.self->path)});
    return RunFailure{.fault = Fault::SelfTransfer,
                      .kind = transferKind(lastFailure_, lastCode_),
                      .path = std::move(path.text),
                      .httpStatus = lastHttpStatus_};
}

} // namespace vantorel::engine
