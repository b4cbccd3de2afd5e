#pragma once
// A front end that keeps what a run showed, for tests. Every call arrives on the main
// thread, as the window would get it.
#include "engine/UpdateFrontEnd.h"
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::test {

class RecordingFrontEnd : public engine::UpdateFrontEnd {
public:
    std::vector<int> statusCodes;
    std::vector<std::u16string> statusTexts;
    std::vector<bool> buttons;
    std::vector<engine::TaskbarState> taskbar;
    std::vector<std::string> exceptions;
    std::vector<std::int64_t> checkerPositions;
    std::vector<std::int64_t> filePositions; // every file bar position shown, in order
    std::int64_t filePosition = 0, fileMaximum = 100, totalPosition = 0, totalMaximum = 100;
    std::u16string sizeText, speedText;
    bool detailsVisible = false;
    bool terminated = false;
    std::vector<std::pair<bool, bool>> runsEnded; // failed, try again
    bool offMainThread = false;

    void SetStatusCode(int code) override {
        check();
        statusCodes.push_back(code);
    }
    void ShowDetails(bool visible) override {
        check();
        detailsVisible = visible;
    }
    void ApplyProgress(engine::ProgressInfo& p) override {
        check();
        p.filePosition.take([&](std::int64_t v) {
            filePosition = v;
            filePositions.push_back(v);
        });
        p.fileMaximum.take([&](std::int64_t v) { fileMaximum = v; });
        p.totalPosition.take([&](std::int64_t v) { totalPosition = v; });
        p.totalMaximum.take([&](std::int64_t v) { totalMaximum = v; });
        p.statusText.take([&](const std::u16string& v) { statusTexts.push_back(v); });
        p.sizeText.take([&](const std::u16string& v) { sizeText = v; });
        p.speedText.take([&](const std::u16string& v) { speedText = v; });
    }
    void ApplyButtons(bool enabled) override {
        check();
        buttons.push_back(enabled);
    }
    void SetTaskbarState(engine::TaskbarState s) override {
        check();
        taskbar.push_back(s);
    }
    void SetCheckerPosition(std::int64_t position) override {
        check();
        checkerPositions.push_back(position);
    }
    void ShowException(const std::string& message) override {
        check();
        exceptions.push_back(message);
    }
    void Terminate() override {
        check();
        terminated = true;
    }
    void RunEnded(bool failed, bool tryAgain) override {
        check();
        runsEnded.emplace_back(failed, tryAgain);
    }

    int lastStatus() const { return statusCodes.empty() ? 0 : statusCodes.back(); }
    std::u16string lastStatusText() const { return statusTexts.empty() ? u"" : statusTexts.back(); }

private:
    void check() {
        if (!platform::MainThread::isCurrent())
            offMainThread = true;
    }
};

} // namespace vantorel::test
