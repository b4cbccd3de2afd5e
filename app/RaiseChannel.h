#pragma once
// How a launcher started on an installation that another launcher is updating reaches the
// first one: the launcher holding the installation's lock listens on a local socket named
// after the installation folder and the user, and raises its window whenever someone
// connects; the later launcher connects and ends.
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QLocalServer;

namespace vantorel::app {

// The socket's name for this user and installation folder.
QString raiseChannelName(const std::filesystem::path& folder);

// Asks the launcher of `folder` to raise its window, trying until `timeout` (the first
// launcher may still be starting); false when none answered.
bool askToRaise(const std::filesystem::path& folder, std::chrono::milliseconds timeout);

class RaiseListener {
public:
    // Call only while holding the installation's lock: a socket left by a launcher that was
    // killed is removed first. `raise` runs on the window thread.
    RaiseListener(const std::filesystem::path& folder, std::function<void()> raise);
    ~RaiseListener();
    RaiseListener(const RaiseListener&) = delete;
    RaiseListener& operator=(const RaiseListener&) = delete;

    bool listening() const;

private:
    std::unique_ptr<QLocalServer> server_;
};

} // namespace vantorel::app
