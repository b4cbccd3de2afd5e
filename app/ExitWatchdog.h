#pragma once
// The launcher's last word on ending: once armed, the process ends with the given status
// after `limit` unless the watchdog is destroyed first. The window's destruction stops the
// update run and waits for it; a run that does not let go in time (a transfer that will not
// return, a box no one answers) must not keep a closed launcher alive.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vantorel::app {

class ExitWatchdog {
public:
    ExitWatchdog() = default;
    ~ExitWatchdog() = default; // disarms (the thread is asked to stop and joined)
    ExitWatchdog(const ExitWatchdog&) = delete;
    ExitWatchdog& operator=(const ExitWatchdog&) = delete;

    // From now on the process ends with `status` once `limit` has passed; arming again
    // does nothing.
    void arm(int status, std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

} // namespace vantorel::app
