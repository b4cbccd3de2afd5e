#include "ui/WindowFrontEnd.h"

#include "platform/MainThread.h"

#include <atomic>

namespace vantorel::ui {

// What the run's threads and the calls they post share with the front end.
struct WindowFrontEnd::Shared {
    ProgressLog log;
    std::atomic<bool> ended{false};  // the run's end waits to be shown
    WindowFrontEnd* owner = nullptr; // window thread only; null once the front end is gone
};

WindowFrontEnd::WindowFrontEnd(engine::UpdateFrontEnd& display, std::chrono::milliseconds frame)
    : display_(display), frame_(frame), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    nextFrame_.setSingleShot(true);
    QObject::connect(&nextFrame_, &QTimer::timeout, &nextFrame_, [this] { catchUp(); });
}

WindowFrontEnd::~WindowFrontEnd() { shared_->owner = nullptr; }

void WindowFrontEnd::publish(Publication publication) {
    const bool end = std::holds_alternative<RunEnd>(publication);
    if (end)
        shared_->ended = true;
    // One wake-up for everything added until the window takes it; the end needs its own.
    if (shared_->log.add(std::move(publication)) || end)
        platform::MainThread::post([shared = shared_] {
            if (shared->owner != nullptr)
                shared->owner->woken();
        });
}

void WindowFrontEnd::SetStatusCode(int code) { publish(StatusCodeSet{code}); }
void WindowFrontEnd::ShowDetails(bool visible) { publish(DetailsShown{visible}); }

void WindowFrontEnd::ApplyProgress(engine::ProgressInfo& progress) {
    engine::ProgressInfo raised;
    progress.handTo(raised);
    publish(std::move(raised));
}

void WindowFrontEnd::ApplyButtons(bool enabled) { publish(ButtonsSet{enabled}); }
void WindowFrontEnd::SetTaskbarState(engine::TaskbarState state) { publish(TaskbarSet{state}); }
void WindowFrontEnd::SetCheckerPosition(std::int64_t position) { publish(CheckerMoved{position}); }
void WindowFrontEnd::RunEnded(bool failed, bool tryAgain) { publish(RunEnd{failed, tryAgain}); }

void WindowFrontEnd::ShowException(const std::string& message) {
    catchUp();
    display_.ShowException(message);
}

void WindowFrontEnd::Terminate() {
    catchUp();
    display_.Terminate();
}

void WindowFrontEnd::woken() {
    const auto shownAgo = std::chrono::milliseconds(sinceShown_.isValid() ? sinceShown_.elapsed() : frame_.count());
    if (shownAgo >= frame_ || shared_->ended) {
        catchUp();
        return;
    }
    // Shown less than a frame ago: the rest of the frame gathers more.
    if (!nextFrame_.isActive())
        nextFrame_.start(frame_ - shownAgo);
}

void WindowFrontEnd::catchUp() {
    if (showing_) {
        // A box of the display's own opened while it was being handed the last lot.
        showAgain_ = true;
        return;
    }
    showing_ = true;
    do {
        showAgain_ = false;
        nextFrame_.stop();
        sinceShown_.start();
        shared_->ended = false;
        auto publications = shared_->log.take();
        ProgressLog::replay(publications, display_);
    } while (showAgain_);
    showing_ = false;
}

} // namespace vantorel::ui
