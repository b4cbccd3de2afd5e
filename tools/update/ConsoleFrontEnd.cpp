/*
 * Keeps the latest state reported by an update run and turns it into terminal output. The methods
 * called from outside take the mutex, store what they are given and, where the change can be seen,
 * call draw, which decides whether to print now. draw and finishLocked expect the mutex to be held
 * already and must not lock it again, because std::mutex is not recursive.
 */
#include "tools/update/ConsoleFrontEnd.h"

#include "platform/Process.h"
#include "platform/Text.h"
#include "tools/update/TerminalText.h"

namespace vantorel::update {

ConsoleFrontEnd::ConsoleFrontEnd(const engine::MessageTable& messages, std::FILE* out, bool interactive)
    : messages_(messages), out_(out), interactive_(interactive) {
    // Message 1 is the status shown until the run reports its own.
    if (messages_.size() > 1)
        status_ = messages_.text(1);
}

void ConsoleFrontEnd::SetStatusCode(int code) {
    std::lock_guard lock(mutex_);
    statusCode_ = code;
}

void ConsoleFrontEnd::ShowDetails(bool visible) {
    std::lock_guard lock(mutex_);
    detailsVisible_ = visible;
}

void ConsoleFrontEnd::Terminate() {
    std::lock_guard lock(mutex_);
    terminated_ = true;
}

int ConsoleFrontEnd::statusCode() const {
    std::lock_guard lock(mutex_);
    return statusCode_;
}

bool ConsoleFrontEnd::terminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
}

void ConsoleFrontEnd::ApplyProgress(engine::ProgressInfo& p) {
    std::lock_guard lock(mutex_);
    p.filePosition.take([&](std::int64_t v) { file_.position = v; });
    p.fileMaximum.take([&](std::int64_t v) { file_.maximum = v; });
    p.totalPosition.take([&](std::int64_t v) { total_.position = v; });
    p.totalMaximum.take([&](std::int64_t v) { total_.maximum = v; });
    bool statusChanged = false;
    p.statusText.take([&](const std::u16string& v) {
        statusChanged = v != status_;
        status_ = v;
    });
    p.sizeText.take([&](const std::u16string& v) { size_ = v; });
    p.speedText.take([&](const std::u16string& v) { speed_ = v; });
    // A new status text is drawn at once. Changes to the bars, size or speed alone may be held
    // back by draw, but they are stored and appear with the next redraw.
    draw(statusChanged);
}

void ConsoleFrontEnd::ApplyButtons(bool enabled) {
    std::lock_guard lock(mutex_);
    if (enabled)
        draw(true);
}

void ConsoleFrontEnd::SetCheckerPosition(std::int64_t position) {
    std::lock_guard lock(mutex_);
    // The same field that totalPosition sets in ApplyProgress, so whichever came last is shown.
    total_.position = position;
    draw(false);
}

void ConsoleFrontEnd::ShowException(const std::string& message) {
    std::lock_guard lock(mutex_);
    // Ends the current block first, so the error stands below the bars and a later draw does not
    // move up over it.
    finishLocked();
    std::fprintf(stderr, "error: %s\n", printableText(std::string_view(message)).c_str());
    std::fflush(stderr);
}

std::string ConsoleFrontEnd::barText(const Bar& bar) const {
    constexpr int kWidth = 40;
    // A maximum of zero or less counts as 1, which keeps the divisions below valid. Position 50 of
    // 200 gives 10 of the 40 cells and 25%.
    const std::int64_t span = bar.maximum > 0 ? bar.maximum : 1;
    std::int64_t pos = bar.position < 0 ? 0 : (bar.position > span ? span : bar.position);
    const auto filled = static_cast<int>(pos * kWidth / span);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " +
           std::to_string(static_cast<int>(pos * 100 / span)) + "%";
}

void ConsoleFrontEnd::draw(bool force) {
    if (!interactive_) {
        // Plain output: one line per new status text.
        if (!status_.empty() && status_ != printedStatus_) {
            std::fprintf(out_, "%s\n", printableText(status_).c_str());
            std::fflush(out_);
            printedStatus_ = status_;
        }
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // At most ten unforced redraws a second; a forced one restarts the wait too.
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    // Moves up over the previous block. Zero is skipped because terminals take a count of 0 as 1.
    if (drawnLines_ > 0)
        std::fprintf(out_, "\x1b[%dA", drawnLines_);
    std::string details = detailsVisible_ ? "  " + printableText(size_) + "  " + printableText(speed_) : "";
    // Each line is erased before it is written, so a shorter text leaves no remains. The last
    // newline puts the cursor below the block, where the next move up by three expects it.
    std::fprintf(out_, "\r\x1b[2K%s\n\x1b[2Kfile  %s\n\x1b[2Ktotal %s%s\n", printableText(status_).c_str(),
                 barText(file_).c_str(), barText(total_).c_str(), details.c_str());
    std::fflush(out_);
    drawnLines_ = 3;
}

void ConsoleFrontEnd::finish() {
    std::lock_guard lock(mutex_);
    finishLocked();
}

void ConsoleFrontEnd::finishLocked() {
    if (interactive_)
        draw(true);
    // The next draw starts a new block below instead of overwriting this one.
    drawnLines_ = 0;
}

} // namespace vantorel::update
