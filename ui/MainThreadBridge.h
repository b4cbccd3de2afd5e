#pragma once
// Lets workers reach the window thread through Qt's event loop: a call a worker posts wakes
// the loop, which then runs every call posted so far. While one wake-up is on its way, more
// posts need none of their own.
#include <atomic>

namespace vantorel::ui {

class MainThreadBridge {
public:
    // Needs the application object; install it once, on the window thread.
    MainThreadBridge();
    ~MainThreadBridge();
    MainThreadBridge(const MainThreadBridge&) = delete;
    MainThreadBridge& operator=(const MainThreadBridge&) = delete;

private:
    std::atomic<bool> wakePending_{false};
};

} // namespace vantorel::ui
