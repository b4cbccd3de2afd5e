/*
 * Sends each message box to the installed service, or to the console service when the pointer is
 * null. The pointer is atomic because one thread may show a box while another installs a service.
 * The console service writes a box as one line on stderr; the recording service stores it under a
 * mutex.
 */
#include "platform/MessageBox.h"

#include "platform/Text.h"

#include <atomic>
#include <cstdio>

namespace vantorel::platform {

namespace {
ConsoleMessageService consoleService;
std::atomic<MessageService*> installed{nullptr};
} // namespace

int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags,
               const std::u16string& details) {
    MessageService* service = installed.load();
    if (service == nullptr)
        service = &consoleService;
    return service->show(text, caption, flags, details);
}

int MessageBox(const Message& message) {
    MessageService* service = installed.load();
    if (service == nullptr)
        service = &consoleService;
    return service->showMessage(message);
}

// Swaps and returns the old pointer in one step, so a caller can put back exactly what it
// replaced; null brings back the console service.
MessageService* installMessageService(MessageService* service) { return installed.exchange(service); }

std::string messageLine(const std::string& text, const std::string& caption, unsigned flags, const std::string& details,
                        const std::string& headline) {
    // The icon is one value in bits 4 to 7, not separate flags: 0x30 also contains the bit of
    // 0x10, so the masked value is compared whole.
    const char* kind = (flags & 0xF0) == MB_ICONERROR     ? "error"
                       : (flags & 0xF0) == MB_ICONWARNING ? "warning"
                                                          : "message";
    std::string line = std::string("[") + kind + "] ";
    // A headline without a line feed is kept whole. With headline "Update failed.", caption
    // "Setup", text "Disk full" and MB_ICONERROR the line becomes "[error] Update failed. Setup:
    // Disk full".
    if (const std::string first = headline.substr(0, headline.find('\n')); !first.empty())
        line += first + " ";
    line += caption;
    if (!text.empty())
        line += ": " + text;
    if (!details.empty())
        line += " (" + details + ")";
    return line;
}

int ConsoleMessageService::show(const std::u16string& text, const std::u16string& caption, unsigned flags,
                                const std::u16string& details) {
    const std::string line = messageLine(utf16ToUtf8(text), utf16ToUtf8(caption), flags, utf16ToUtf8(details));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return IDOK;
}

int ConsoleMessageService::showMessage(const Message& m) {
    const std::string line = messageLine(utf16ToUtf8(m.text), utf16ToUtf8(m.caption), m.flags, utf16ToUtf8(m.details),
                                         utf16ToUtf8(m.headline));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return IDOK;
}

int RecordingMessageService::show(const std::u16string& text, const std::u16string& caption, unsigned flags,
                                  const std::u16string& details) {
    std::lock_guard lock(mutex_);
    entries_.push_back({text, caption, flags, details, {}, false});
    return IDOK;
}

int RecordingMessageService::showMessage(const Message& m) {
    std::lock_guard lock(mutex_);
    entries_.push_back({m.text, m.caption, m.flags, m.details, m.headline, !m.tryAgain.empty()});
    // The set answer applies only when a Try again button was offered; a plain box gets IDOK
    // whatever was set.
    return m.tryAgain.empty() ? IDOK : answer_;
}

void RecordingMessageService::answerWith(int answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

std::vector<RecordingMessageService::Entry> RecordingMessageService::entries() const {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, so the caller can read it while other threads go on recording.
    return entries_;
}

void RecordingMessageService::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace vantorel::platform
