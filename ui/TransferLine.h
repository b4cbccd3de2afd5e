#pragma once
// The line under the bars while something is fetched, as a player reads it:
// "3.2 of 33 MB · 390 KB/s · about 1 min left". The rate is averaged over the last few
// seconds; the time left appears only once the rate has been measured long enough to be
// steady. Sizes and rates use decimal units (1 KB = 1000 bytes).
#include <QString>

#include <cstdint>
#include <deque>

namespace vantorel::ui {

class TransferLine {
public:
    // Forgets the rate: the next transfer starts measuring afresh.
    void restart();
    // The line for `received` of `total` bytes (total <= 0: not known) at `seconds` on a
    // steady clock. Once no byte has come for kWaitingAfter seconds, `waiting` ("waiting for
    // the server") stands where the time left stood.
    QString update(double seconds, std::int64_t received, std::int64_t total, const QString& waiting = {});

    // Bytes per second over the last window, or a negative value while fewer than
    // kMinimumSpan seconds have been seen.
    double rate() const;
    // Whether the rate has been seen for long enough to estimate the time left.
    bool steady() const;

    // "850 B", "5 KB", "3.2 of 33 MB", "850 KB of 1.2 GB": one unit when both share it.
    static QString sizes(std::int64_t received, std::int64_t total);
    // "850 B/s", "390 KB/s", "1.2 MB/s".
    static QString rateText(double bytesPerSecond);
    // "about 25 s left", "about 3 min left", "about 2 h left".
    static QString timeLeft(double seconds);

    static constexpr double kWindow = 5;         // seconds the rate is averaged over
    static constexpr double kMinimumSpan = 1;    // seconds before any rate is shown
    static constexpr double kSteadySpan = 3;     // seconds before the time left is shown
    static constexpr double kWaitingAfter = 1.5; // seconds without a byte before the line says it waits

private:
    struct Sample {
        double seconds;
        std::int64_t bytes;
    };
    std::deque<Sample> samples_;
    double firstSeconds_ = -1;
    double lastByteSeconds_ = -1; // when the count last grew
};

} // namespace vantorel::ui
