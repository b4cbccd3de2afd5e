#pragma once
// Message boxes. Whatever back end is installed shows them: a dialog of the window, stderr
// for the terminal tool, a recorder in tests. Any thread may call MessageBox; it returns
// when the box has been answered. A box has a caption, a text and, optionally, details
// (what a library said about the failure) that the player can unfold; the details never
// stand in for the text.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantorel::platform {

enum MessageBoxFlags : unsigned {
    MB_OK = 0x00,
    MB_ICONERROR = 0x10,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
inline constexpr int IDOK = 1;
inline constexpr int IDRETRY = 4;

// A box with the player's words. `headline` says what happened (the first, bold line) and
// may carry, after a line feed, what the player can do; `caption` and `text` are the
// box's own message below it. A non-empty `tryAgain` adds a button of that label that
// answers IDRETRY; the other way out (OK, Esc, closing the box) answers IDOK.
struct Message {
    std::u16string text;
    std::u16string caption;
    unsigned flags = 0;
    std::u16string details;
    std::u16string headline;
    std::u16string tryAgain;
    std::u16string showDetails; // labels of the details button; empty: the service's own
    std::u16string hideDetails;
};

class MessageService {
public:
    virtual ~MessageService() = default;
    virtual int show(const std::u16string& text, const std::u16string& caption, unsigned flags,
                     const std::u16string& details) = 0;
    // A service that knows no headline or Try again shows the box's own message.
    virtual int showMessage(const Message& m) { return show(m.text, m.caption, m.flags, m.details); }
};

// Shows a message through the installed service (the console one when none is installed).
int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags,
               const std::u16string& details = {});
int MessageBox(const Message& message);

// The one line a terminal shows for a box: "[kind] caption: text (details)", without the
// ": text" when the text is empty and without the details when there are none. A headline
// comes first, its first line only: "[kind] headline. caption: text (details)".
std::string messageLine(const std::string& text, const std::string& caption, unsigned flags, const std::string& details,
                        const std::string& headline = {});

// Installs a service for the whole process and returns the one it replaces. The caller keeps
// ownership; the service must outlive its installation.
MessageService* installMessageService(MessageService* service);

// Writes every message to stderr as its messageLine and answers at once.
class ConsoleMessageService : public MessageService {
public:
    int show(const std::u16string& text, const std::u16string& caption, unsigned flags,
             const std::u16string& details) override;
    int showMessage(const Message& m) override;
};

// Keeps every message in order, for tests.
class RecordingMessageService : public MessageService {
public:
    struct Entry {
        std::u16string text;
        std::u16string caption;
        unsigned flags;
        std::u16string details;
        std::u16string headline;
        bool offeredTryAgain = false;
    };
    int show(const std::u16string& text, const std::u16string& caption, unsigned flags,
             const std::u16string& details) override;
    int showMessage(const Message& m) override;
    // The answer every later box gets (IDOK unless set).
    void answerWith(int answer);
    std::vector<Entry> entries() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    int answer_ = IDOK;
};

// Installs a service for the lifetime of this object, then restores the previous one.
class ScopedMessageService {
public:
    explicit ScopedMessageService(MessageService& service) : previous_(installMessageService(&service)) {}
    ~ScopedMessageService() { installMessageService(previous_); }
    ScopedMessageService(const ScopedMessageService&) = delete;
    ScopedMessageService& operator=(const ScopedMessageService&) = delete;

private:
    MessageService* previous_;
};

} // namespace vantorel::platform
