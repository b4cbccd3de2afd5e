/*
 * Collects a run's publications under a mutex and plays them back later on a display. Adding
 * merges into the last entry where it can and tells the caller whether a wake-up is due; taking
 * empties the log in one step. Replay works on the taken list without the lock, so slow drawing
 * doesn't hold up the run.
 */
#include "ui/ProgressLog.h"

#include <utility>

namespace vantorel::ui {

namespace {

// Joins several lambdas into one visitor. A Publication type without a matching lambda fails to
// compile.
template <typename... F> struct Overloaded : F... { using F::operator()...; };

} // namespace

bool ProgressLog::add(Publication publication) {
    auto* progress = std::get_if<engine::ProgressInfo>(&publication);
    // With nothing raised there is nothing to show, so no entry and no wake-up.
    if (progress != nullptr && !progress->anyRaised())
        return false;
    std::lock_guard lock(mutex_);
    const bool wasEmpty = entries_.empty();
    // Two runs' ends stay two.
    if (!wasEmpty && entries_.back().index() == publication.index() && !std::holds_alternative<RunEnd>(publication)) {
        if (progress != nullptr)
            progress->handTo(std::get<engine::ProgressInfo>(entries_.back()));
        else
            entries_.back() = std::move(publication);
        return false;
    }
    entries_.push_back(std::move(publication));
    return wasEmpty;
}

bool ProgressLog::add(engine::ProgressInfo& progress) {
    engine::ProgressInfo raised;
    progress.handTo(raised);
    return add(Publication(std::move(raised)));
}

std::vector<Publication> ProgressLog::take() {
    std::lock_guard lock(mutex_);
    // Swaps in an empty list, so the next add reports true again.
    return std::exchange(entries_, {});
}

bool ProgressLog::empty() const {
    std::lock_guard lock(mutex_);
    return entries_.empty();
}

void ProgressLog::replay(std::vector<Publication>& publications, engine::UpdateFrontEnd& display) {
    for (Publication& p : publications)
        std::visit(Overloaded{
                       [&](const StatusCodeSet& s) { display.SetStatusCode(s.code); },
                       [&](const DetailsShown& d) { display.ShowDetails(d.visible); },
                       [&](engine::ProgressInfo& progress) { display.ApplyProgress(progress); },
                       [&](const ButtonsSet& b) { display.ApplyButtons(b.enabled); },
                       [&](const TaskbarSet& t) { display.SetTaskbarState(t.state); },
                       [&](const CheckerMoved& c) { display.SetCheckerPosition(c.position); },
                       [&](const RunEnd& e) { display.RunEnded(e.failed, e.tryAgain); },
                   },
                   p);
}

} // namespace vantorel::ui
