/*
 * Turns each display call into one text line, so a test can compare a run's calls as plain
 * strings. The overrides format their arguments and pass the line to note, which checks the thread
 * and appends to calls; saw then searches that list.
 */
#pragma once
// A display of update runs that writes down every call it gets, in order, one line each
// ("code -4", "progress file 5 text Downloading a", "end 0 0", ...), and whether any came
// off the main thread.
#include "engine/run/UpdateFrontEnd.h"
#include "platform/MainThread.h"
#include "platform/Text.h"

#include <string>
#include <vector>

namespace vantorel::test {

class DisplayLog : public engine::UpdateFrontEnd {
public:
    std::vector<std::string> calls;
    bool offMainThread = false;

    void SetStatusCode(int code) override { note("code " + std::to_string(code)); }
    void ShowDetails(bool visible) override { note(std::string("details ") + (visible ? "1" : "0")); }
    void ApplyProgress(engine::ProgressInfo& p) override {
        std::string line = "progress";
        const auto number = [&](const char* name) {
            // The returned lambda outlives this one's parameter, so name is copied; line belongs
            // to ApplyProgress and can be held by reference.
            return [&line, name](std::int64_t v) { line += std::string(" ") + name + " " + std::to_string(v); };
        };
        const auto text = [&](const char* name) {
            return [&line, name](const std::u16string& v) {
                line += std::string(" ") + name + " " + platform::utf16ToUtf8(v);
            };
        };
        // The order of these takes fixes the order within the line. A field that does not call
        // back adds nothing, and with none the line is just "progress".
        p.filePosition.take(number("file"));
        p.fileMaximum.take(number("fileMax"));
        p.totalPosition.take(number("total"));
        p.totalMaximum.take(number("totalMax"));
        p.statusText.take(text("text"));
        p.sizeText.take(text("size"));
        p.speedText.take(text("speed"));
        note(line);
    }
    void ApplyButtons(bool enabled) override { note(std::string("buttons ") + (enabled ? "1" : "0")); }
    void SetTaskbarState(engine::TaskbarState state) override {
        note("taskbar " + std::to_string(static_cast<int>(state)));
    }
    void SetCheckerPosition(std::int64_t position) override { note("checker " + std::to_string(position)); }
    void ShowException(const std::string& message) override { note("exception " + message); }
    void Terminate() override { note("terminate"); }
    void RunEnded(bool failed, bool tryAgain) override {
        // The failure flag comes first: a failed run without another try gives "end 1 0".
        note(std::string("end ") + (failed ? "1" : "0") + (tryAgain ? " 1" : " 0"));
    }

    void note(std::string line) {
        // Once set, the flag stays set, so one call from another thread is enough.
        if (!platform::MainThread::isCurrent())
            offMainThread = true;
        calls.push_back(std::move(line));
    }
    // Compares whole lines: "progress" does not match "progress file 5".
    bool saw(const std::string& line) const {
        for (const auto& c : calls)
            if (c == line)
                return true;
        return false;
    }
};

} // namespace vantorel::test
