#pragma once
// One table from each fault of a run to how it is reported: the box (caption, text,
// details, and whether it carries the player's words and a Try again button), whether the
// run ends with status message 3, whether the cause may pass (a transfer tried again), and
// the exit status of the terminal tool.
#include "engine/run/RunFailure.h"
#include "engine/settings/MessageTable.h"
#include "platform/MessageBox.h"

namespace vantorel::engine {

// The status message of a run that failed.
inline constexpr int kFailedStatus = 3;

enum class MayPass {
    Never,            // the same run again meets the same failure
    WhenTheCauseDoes, // a transfer: as its cause (see TransferFailure's mayPass)
};

struct FailureRow {
    Fault fault;
    bool playerWords; // a headline in the player's words and a Try again button
    bool endsRun;     // status message 3 and the closing steps follow
    bool statusFirst; // status 3 is shown before the box, not after it
    MayPass mayPass;
    int exitStatus; // of vantorel-update when this ends the run
};

const FailureRow& failureRow(Fault fault);

// The box of a failure, in the language of `messages`.
platform::Message failureMessage(const RunFailure& failure, const MessageTable& messages);

} // namespace vantorel::engine
