#pragma once
// What an update run has published for the window and the window has not shown yet, in the
// order it was published. The run's threads add to it under a lock and go on at once; the
// window takes all of it when it draws and hands it, in order, to whatever shows it.
//
// A publication of the same kind as the one before it merges with it: a later position or
// text replaces the earlier one, and the bars' and texts' items of two hand-overs of
// progress become one hand-over. So a transfer that reports every chunk adds one entry
// however long the window takes, while every status the run went through is still shown,
// in its place between the others.
#include "engine/run/ProgressInfo.h"
#include "engine/run/UpdateFrontEnd.h"

#include <cstdint>
#include <mutex>
#include <variant>
#include <vector>

namespace vantorel::ui {

struct StatusCodeSet {
    int code;
};
struct DetailsShown {
    bool visible;
};
struct ButtonsSet {
    bool enabled;
};
struct TaskbarSet {
    engine::TaskbarState state;
};
struct CheckerMoved {
    std::int64_t position;
};
struct RunEnd {
    bool failed;
    bool tryAgain;
};
using Publication =
    std::variant<StatusCodeSet, DetailsShown, engine::ProgressInfo, ButtonsSet, TaskbarSet, CheckerMoved, RunEnd>;

class ProgressLog {
public:
    // Each returns true when the log was empty before: whoever shows it must be woken.
    bool add(Publication publication);
    // Takes the raised items of `progress` and lowers them there.
    bool add(engine::ProgressInfo& progress);

    // Everything published since the last take, in order; the log is empty afterwards.
    std::vector<Publication> take();
    bool empty() const;

    // Hands each publication to `display`, in order, as the run would have.
    static void replay(std::vector<Publication>& publications, engine::UpdateFrontEnd& display);

private:
    mutable std::mutex mutex_;
    std::vector<Publication> entries_;
};

} // namespace vantorel::ui
