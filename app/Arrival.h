#pragma once
// What a launcher does when it starts on an installation: take the installation's lock, or,
// when another program holds it, find out which and whether to wait for it.
//
// - Nobody holds the lock: it is this launcher's.
// - A launcher holds it and raises its window: this one ends.
// - A launcher holds it but raises no window: its window has gone and it is ending (the
//   player closed it and started it again), or it is still opening. This one waits for the
//   lock as long as a launcher may take to end, and has it once the other has ended.
// - Nobody answers (the terminal tool holds the lock, which has no window): this one says so
//   at once.
#include "app/RaiseChannel.h"
#include "platform/InstallationLock.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace vantorel::app {

struct ArrivalTimes {
    // How long the launcher there may take to answer.
    std::chrono::milliseconds ask{750};
    // How long a launcher whose window has gone may take to end.
    std::chrono::milliseconds ending{4000};
};

struct Arrival {
    enum class Outcome {
        Own,    // `lock` was tried and is not busy: Held, or Unlocked / Refused, told as usual
        Raised, // the launcher there came to the front: end with 0
        Busy,   // another program updates the installation: say so, end with 0
    };
    Outcome outcome = Outcome::Busy;
    std::unique_ptr<platform::InstallationLock> lock; // set for Own
};

Arrival arrive(const std::filesystem::path& installation, const std::filesystem::path& channels,
               const ArrivalTimes& times = {});

} // namespace vantorel::app
