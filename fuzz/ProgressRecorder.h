#pragma once
// A front end that keeps what an update run last showed on the two bars and ignores the
// rest.
#include "engine/UpdateFrontEnd.h"

#include <cstdint>
#include <optional>

class ProgressRecorder : public vantorel::engine::UpdateFrontEnd {
public:
    struct Bars {
        std::optional<std::int64_t> filePosition, fileMaximum, totalPosition, totalMaximum;
    };

    // What was applied since the last reset.
    const Bars& applied() const { return bars_; }
    void reset() { bars_ = {}; }

    void SetStatusCode(int) override {}
    void ShowDetails(bool) override {}
    void ApplyProgress(vantorel::engine::ProgressInfo& progress) override;
    void ApplyButtons(bool) override {}
    void SetTaskbarState(vantorel::engine::TaskbarState) override {}
    void SetCheckerPosition(std::int64_t) override {}
    void ShowException(const std::string&) override {}
    void Terminate() override {}
    void EndAfterFailedDownload() override {}

private:
    Bars bars_;
};
