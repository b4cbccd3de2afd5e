#pragma once
// A front end that keeps what a run showed, for tests, in the order the run published it.
// Publications arrive on the run's threads (the run and its checkers), under a lock here;
// the calls the run waits for arrive on the main thread, as the window would get them.
#include "engine/run/UpdateFrontEnd.h"
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <mutex>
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
    bool offMainThread = false;                   // ShowException or Terminate ran elsewhere

    void SetStatusCode(int code) override {
        std::lock_guard lock(mutex_);
        statusCodes.push_back(code);
    }
    void ShowDetails(bool visible) override {
        std::lock_guard lock(mutex_);
        detailsVisible = visible;
    }
    void ApplyProgress(engine::ProgressInfo& p) override {
        std::lock_guard lock(mutex_);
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
        std::lock_guard lock(mutex_);
        buttons.push_back(enabled);
    }
    void SetTaskbarState(engine::TaskbarState s) override {
        std::lock_guard lock(mutex_);
        taskbar.push_back(s);
    }
    void SetCheckerPosition(std::int64_t position) override {
        std::lock_guard lock(mutex_);
        checkerPositions.push_back(position);
    }
    void ShowException(const std::string& message) override {
        std::lock_guard lock(mutex_);
        checkMainThread();
        exceptions.push_back(message);
    }
    void Terminate() override {
        std::lock_guard lock(mutex_);
        checkMainThread();
        terminated = true;
    }
    void RunEnded(bool failed, bool tryAgain) override {
        std::lock_guard lock(mutex_);
        runsEnded.emplace_back(failed, tryAgain);
    }

    int lastStatus() const { return statusCodes.empty() ? 0 : statusCodes.back(); }
    std::u16string lastStatusText() const { return statusTexts.empty() ? u"" : statusTexts.back(); }

private:
    void checkMainThread() {
        if (!platform::MainThread::isCurrent())
            offMainThread = true;
    }
    // A recording is copied with its results once its run has ended; each copy has its own lock.
    struct Lock : std::mutex {
        Lock() = default;
        Lock(const Lock&) : std::mutex() {}
        Lock& operator=(const Lock&) { return *this; }
    };
    Lock mutex_;
};

} // namespace vantorel::test
