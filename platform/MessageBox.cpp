#include "platform/MessageBox.h"

#include "platform/Text.h"

#include <atomic>
#include <cstdio>

namespace vantorel::platform {

namespace {
ConsoleMessageService consoleService;
std::atomic<MessageService*> installed{nullptr};
} // namespace

int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags) {
    MessageService* service = installed.load();
    if (service == nullptr)
        service = &consoleService;
    return service->show(text, caption, flags);
}

MessageService* installMessageService(MessageService* service) { return installed.exchange(service); }

int ConsoleMessageService::show(const std::u16string& text, const std::u16string& caption, unsigned flags) {
    const char* kind = (flags & 0xF0) == MB_ICONERROR     ? "error"
                       : (flags & 0xF0) == MB_ICONWARNING ? "warning"
                                                          : "message";
    const std::string line = utf16ToUtf8(caption) + ": " + utf16ToUtf8(text);
    std::fprintf(stderr, "[%s] %s\n", kind, line.c_str());
    std::fflush(stderr);
    return IDOK;
}

int RecordingMessageService::show(const std::u16string& text, const std::u16string& caption, unsigned flags) {
    std::lock_guard lock(mutex_);
    entries_.push_back({text, caption, flags});
    return IDOK;
}

std::vector<RecordingMessageService::Entry> RecordingMessageService::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void RecordingMessageService::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace vantorel::platform
