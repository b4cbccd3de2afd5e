#pragma once
// How a launcher started on an installation that another launcher is updating reaches the
// first one: the launcher holding the installation's lock listens on a local socket named
// after the installation folder, in a folder only the player can enter, and raises its
// window whenever someone connects, answering "raised"; the later launcher connects, and ends
// once it has that answer.
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QLocalServer;

namespace vantorel::app {

// The folder the player's raise channels live in: `runtimeFolder` ($XDG_RUNTIME_DIR) when it
// is the player's own (an absolute path to a folder, not a link, owned by the player, mode
// 0700); otherwise "vantorel-UID" in `temporaryFolder`, made with mode 0700 and checked the
// same way. Empty when neither holds: no other user can then listen in the player's place,
// and there is no channel.
std::filesystem::path raiseChannelFolder(const char* runtimeFolder, const std::filesystem::path& temporaryFolder);
// The same for this process's environment.
std::filesystem::path raiseChannelFolder();

// The socket's path for an installation folder in the channel folder `channels`; empty when
// `channels` is.
QString raiseChannelName(const std::filesystem::path& channels, const std::filesystem::path& installation);

enum class RaiseAnswer {
    Raised,     // the launcher there brought its window to the front
    Unanswered, // a launcher listens but raised no window within the wait: its window has gone
                // and it is ending, or it is not serving its window (still opening, or hung)
    NoOne,      // nobody listens
};

// Asks the launcher of `installation` to raise its window, trying to reach it until `timeout`
// (the first launcher may still be starting), and waiting `answerTimeout` for its answer.
RaiseAnswer askToRaise(const std::filesystem::path& channels, const std::filesystem::path& installation,
                       std::chrono::milliseconds timeout,
                       std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(1000));

class RaiseListener {
public:
    // Call only while holding the installation's lock: a socket left by a launcher that was
    // killed is removed first. `raise` runs on the window thread and says whether a window
    // came to the front; only then is the asker told "raised". While the window thread does
    // not serve its event loop (the launcher is ending), askers get no answer.
    RaiseListener(const std::filesystem::path& channels, const std::filesystem::path& installation,
                  std::function<bool()> raise);
    // The socket goes with the listener.
    ~RaiseListener();
    RaiseListener(const RaiseListener&) = delete;
    RaiseListener& operator=(const RaiseListener&) = delete;

    bool listening() const;
    // Removes the socket at once, for a launcher that ends without running destructors.
    void close();

private:
    std::unique_ptr<QLocalServer> server_;
    QString name_;
};

} // namespace vantorel::app
