#include "app/ExitWatchdog.h"

#include "platform/Process.h"

namespace vantorel::app {

void ExitWatchdog::arm(int status, std::chrono::milliseconds limit) {
    if (thread_.joinable())
        return;
    thread_ = std::jthread([this, status, limit](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, stop, limit, [] { return false; });
        if (!stop.stop_requested())
            platform::ExitProcess(status); // no destructor runs; what is open closes with the process
    });
}

} // namespace vantorel::app
