#pragma once
// The window's front end of an update run. The run's threads publish to it and go on at
// once: it keeps what they published (a ProgressLog) and wakes the window thread, once for
// any number of publications. There it hands all of it to the display (the foreground
// form) in the order it was published, at most once a frame: the window paints no more
// often than a screen shows, and the run never waits for a paint. The run's end is shown
// at once, and so is everything the run published before one of its boxes opens (catchUp).
#include "engine/run/UpdateFrontEnd.h"
#include "ui/ProgressLog.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <memory>

namespace vantorel::ui {

class WindowFrontEnd final : public engine::UpdateFrontEnd {
public:
    // Made and destroyed on the window thread, after the last run that publishes to it has
    // ended; `display` outlives it.
    explicit WindowFrontEnd(engine::UpdateFrontEnd& display,
                            std::chrono::milliseconds frame = std::chrono::milliseconds(16));
    ~WindowFrontEnd() override;
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    // From the run's threads.
    void SetStatusCode(int code) override;
    void ShowDetails(bool visible) override;
    void ApplyProgress(engine::ProgressInfo& progress) override;
    void ApplyButtons(bool enabled) override;
    void SetTaskbarState(engine::TaskbarState state) override;
    void SetCheckerPosition(std::int64_t position) override;
    void RunEnded(bool failed, bool tryAgain) override;
    // On the window thread, after everything the run published before.
    void ShowException(const std::string& message) override;
    void Terminate() override;

    // Window thread: hands the display everything published so far, now. Called before a
    // box of the run opens, so that no box comes before what the run showed ahead of it.
    void catchUp();

private:
    struct Shared;
    void publish(Publication publication);
    void woken();

    engine::UpdateFrontEnd& display_;
    const std::chrono::milliseconds frame_;
    std::shared_ptr<Shared> shared_;
    QTimer nextFrame_;
    QElapsedTimer sinceShown_;
    bool showing_ = false;
    bool showAgain_ = false;
};

} // namespace vantorel::ui
