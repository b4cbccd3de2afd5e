#pragma once
// Lets workers reach the window thread through Qt's event loop: every call a worker posts
// wakes the loop, which then runs the posted calls.
namespace vantorel::ui {

class MainThreadBridge {
public:
    // Needs the application object; install it once, on the window thread.
    MainThreadBridge();
    ~MainThreadBridge();
    MainThreadBridge(const MainThreadBridge&) = delete;
    MainThreadBridge& operator=(const MainThreadBridge&) = delete;
};

} // namespace vantorel::ui
