// The self-update phase: a list that names another launcher than the running one has it
// fetched and put in place by the update script before anything else is done.
#include "engine/manifest/TextConvert.h"
#include "engine/run/DownloaderThread.h"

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
    return RunFailure{.fault = Fault::SelfTransfer,
                      .kind = transferKind(lastFailure_, lastCode_),
                      .path = Utf8ToText(head.self->path),
                      .httpStatus = lastHttpStatus_};
}

} // namespace vantorel::engine
