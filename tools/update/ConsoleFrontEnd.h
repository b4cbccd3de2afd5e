#pragma once
// Shows an update run in a terminal: the status line, two bars, the size and speed texts.
// On a terminal the three lines are redrawn in place; otherwise each new status is
// printed as a plain line. The run's threads call it directly and it prints at once, under a
// lock of its own: what it prints comes in the order the run published it.
#include "engine/run/UpdateFrontEnd.h"
#include "engine/settings/MessageTable.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace vantorel::update {

class ConsoleFrontEnd : public engine::UpdateFrontEnd {
public:
    ConsoleFrontEnd(const engine::MessageTable& messages, std::FILE* out, bool interactive);

    void SetStatusCode(int code) override;
    void ShowDetails(bool visible) override;
    void ApplyProgress(engine::ProgressInfo& progress) override;
    void ApplyButtons(bool enabled) override;
    void SetTaskbarState(engine::TaskbarState) override {}
    void SetCheckerPosition(std::int64_t position) override;
    void ShowException(const std::string& message) override;
    void Terminate() override;

    int statusCode() const;
    bool terminated() const;
    // Leaves the cursor below the drawn lines.
    void finish();

private:
    struct Bar {
        std::int64_t position = 0;
        std::int64_t maximum = 100;
    };
    void draw(bool force);
    void finishLocked();
    std::string barText(const Bar& bar) const;

    mutable std::mutex mutex_;
    const engine::MessageTable& messages_;
    std::FILE* out_;
    bool interactive_;
    int statusCode_ = 1;
    bool detailsVisible_ = false;
    bool terminated_ = false;
    Bar file_, total_;
    std::u16string status_, size_, speed_, printedStatus_;
    int drawnLines_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace vantorel::update
