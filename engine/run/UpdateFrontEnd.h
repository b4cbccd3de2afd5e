#pragma once
// What an update run asks of whoever shows it: the window, the terminal tool, a test.
//
// The run publishes what it wants shown (the status code, the details, the bars and texts,
// the buttons, the task-bar state, a checker's position, the end of the run) from its own
// threads, in the order the player is to see it, and goes on at once: a front end must
// neither block in these calls nor touch a widget there. One that draws on another thread
// keeps what it is told and shows it there (the window does so, ui/WindowFrontEnd). Only
// ShowException and Terminate are called on the main thread, while the run waits; so are
// message boxes, which go through the message service.
#include "engine/run/ProgressInfo.h"

#include <cstdint>
#include <string>

namespace vantorel::engine {

enum class TaskbarState { NoProgress = 0, Indeterminate = 1, Normal = 2, Error = 4, Paused = 8 };

class UpdateFrontEnd {
public:
    virtual ~UpdateFrontEnd() = default;

    // The status code: k shows message k, -k message k followed by a detail, 0 nothing.
    virtual void SetStatusCode(int code) = 0;
    // Shows or hides the size and speed texts.
    virtual void ShowDetails(bool visible) = 0;
    // Applies the raised items of `progress` in order and lowers their flags.
    virtual void ApplyProgress(ProgressInfo& progress) = 0;
    // Enables or disables the Start and Full check buttons.
    virtual void ApplyButtons(bool enabled) = 0;
    virtual void SetTaskbarState(TaskbarState state) = 0;
    // A checker's position on the total bar.
    virtual void SetCheckerPosition(std::int64_t position) = 0;

    // An error that ended the run (shown like the application's exception display).
    virtual void ShowException(const std::string& message) = 0;
    // The run replaced the program: the application should end.
    virtual void Terminate() = 0;
    // The run has done its closing steps; it publishes nothing after this. `failed`: it did
    // not bring the installation up to date (and has said why); `tryAgain`: the player
    // asked, in a box of the run, for another run at once.
    virtual void RunEnded(bool failed, bool tryAgain) {
        (void)failed;
        (void)tryAgain;
    }
};

} // namespace vantorel::engine
