#include "app/Arrival.h"

#include <thread>

namespace vantorel::app {

namespace {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_ptr<platform::InstallationLock>;

Lock tryLock(const std::filesystem::path& installation) {
    return std::make_unique<platform::InstallationLock>(installation);
}

// Tries the lock until it is no longer busy or `wait` has passed.
Lock waitForLock(const std::filesystem::path& installation, std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    Lock lock = tryLock(installation);
    while (lock->busy() && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock = tryLock(installation);
    }
    return lock;
}

Arrival own(Lock lock) { return {Arrival::Outcome::Own, std::move(lock)}; }

} // namespace

Arrival arrive(const std::filesystem::path& installation, const std::filesystem::path& channels,
               const ArrivalTimes& times) {
    if (Lock lock = tryLock(installation); !lock->busy())
        return own(std::move(lock));
    switch (askToRaise(channels, installation, times.ask)) {
    case RaiseAnswer::Raised:
        return {Arrival::Outcome::Raised, nullptr};
    case RaiseAnswer::Unanswered: {
        if (Lock lock = waitForLock(installation, times.ending); !lock->busy())
            return own(std::move(lock));
        // Still there after the longest ending: it was opening, or it does not serve its window.
        if (askToRaise(channels, installation, times.ask) == RaiseAnswer::Raised)
            return {Arrival::Outcome::Raised, nullptr};
        return {};
    }
    case RaiseAnswer::NoOne:
        break;
    }
    // A launcher that let go while it was asked leaves the lock free now.
    if (Lock lock = tryLock(installation); !lock->busy())
        return own(std::move(lock));
    return {};
}

} // namespace vantorel::app
