#include "ui/TransferLine.h"

#include <cmath>

namespace vantorel::ui {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

struct Unit {
    double size;
    const char* name;
};

// The unit a byte count is shown in: B below 1 KB, KB below 0.1 MB, MB below 1 GB, else GB.
Unit unitOf(std::int64_t bytes) {
    if (bytes < 1000)
        return {1, "B"};
    if (bytes < 100000)
        return {1e3, "KB"};
    if (bytes < 1000000000)
        return {1e6, "MB"};
    return {1e9, "GB"};
}

// One decimal below 10 MB or GB, none from 10 on; bytes and kilobytes always whole.
QString number(double value, const Unit& unit) {
    if (unit.size < 1e6 || value >= 9.95)
        return QString::number(std::llround(value));
    return QString::number(value, 'f', 1);
}

QString amount(std::int64_t bytes, const Unit& unit) { return number(static_cast<double>(bytes) / unit.size, unit); }

} // namespace

void TransferLine::restart() {
    samples_.clear();
    firstSeconds_ = -1;
    lastByteSeconds_ = -1;
}

QString TransferLine::update(double seconds, std::int64_t received, std::int64_t total, const QString& waiting) {
    if (!samples_.empty() && (seconds < samples_.back().seconds || received < samples_.back().bytes))
        restart(); // a new transfer, or a clock that went back
    if (firstSeconds_ < 0)
        firstSeconds_ = seconds;
    if (lastByteSeconds_ < 0 || samples_.empty() || received > samples_.back().bytes)
        lastByteSeconds_ = seconds;
    const bool stalled = !waiting.isEmpty() && seconds - lastByteSeconds_ >= kWaitingAfter;
    samples_.push_back({seconds, received});
    // Keep one sample at or before the window's start, so the window stays full.
    while (samples_.size() > 2 && samples_[1].seconds <= seconds - kWindow)
        samples_.pop_front();

    QString line = sizes(received, total);
    const double r = rate();
    if (r >= 0 || stalled)
        line += kSeparator + rateText(std::max(r, 0.0));
    if (stalled)
        line += kSeparator + waiting;
    else if (steady() && r > 0 && total > received)
        line += kSeparator + timeLeft(static_cast<double>(total - received) / r);
    return line;
}

double TransferLine::rate() const {
    if (samples_.size() < 2)
        return -1;
    const double span = samples_.back().seconds - samples_.front().seconds;
    if (span < kMinimumSpan)
        return -1;
    return static_cast<double>(samples_.back().bytes - samples_.front().bytes) / span;
}

bool TransferLine::steady() const {
    return !samples_.empty() && samples_.back().seconds - firstSeconds_ >= kSteadySpan &&
           samples_.back().seconds - samples_.front().seconds >= kSteadySpan;
}

QString TransferLine::sizes(std::int64_t received, std::int64_t total) {
    if (received < 0)
        received = 0;
    if (total <= 0)
        return amount(received, unitOf(received)) + ' ' + unitOf(received).name;
    const Unit of = unitOf(total);
    // Below a kilobyte, the start of a transfer reads in the total's unit ("0.0 of 33 MB").
    const Unit done = received < 1000 ? of : unitOf(std::min(received, total));
    const QString whole = amount(total, of) + ' ' + of.name;
    if (done.size == of.size || received >= total)
        return amount(std::min(received, total), of) + QStringLiteral(" of ") + whole;
    return amount(received, done) + ' ' + done.name + QStringLiteral(" of ") + whole;
}

QString TransferLine::rateText(double bytesPerSecond) {
    const auto bytes = static_cast<std::int64_t>(std::llround(std::max(0.0, bytesPerSecond)));
    const Unit unit = bytes < 1000 ? Unit{1, "B"} : bytes < 1000000 ? Unit{1e3, "KB"} : unitOf(bytes);
    return amount(bytes, unit) + ' ' + unit.name + QStringLiteral("/s");
}

QString TransferLine::timeLeft(double seconds) {
    if (seconds < 60) {
        // In steps of 5 seconds, never "about 0 s".
        const long long s = std::max(5LL, std::llround(seconds / 5) * 5);
        if (s < 60)
            return QStringLiteral("about %1 s left").arg(s);
        return QStringLiteral("about 1 min left");
    }
    if (seconds < 90 * 60)
        return QStringLiteral("about %1 min left").arg(std::max(1LL, std::llround(seconds / 60)));
    return QStringLiteral("about %1 h left").arg(std::llround(seconds / 3600));
}

} // namespace vantorel::ui
