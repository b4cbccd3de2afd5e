// The size line under the bars: its sizes, its rate over the last seconds and its time left.
#include "ui/TransferLine.h"

#include <gtest/gtest.h>

using vantorel::ui::TransferLine;

TEST(TransferLine, SizesShareTheirUnitAndSmallOnesAreInKilobytes) {
    const struct {
        std::int64_t received, total;
        const char* text;
    } cases[] = {
        {3200000, 33000000, "3.2 of 33 MB"},
        {0, 5000, "0 of 5 KB"},
        {0, 33000000, "0.0 of 33 MB"},
        {2100, 5200, "2 of 5 KB"},
        {50000, 33000000, "50 KB of 33 MB"},
        {99999, 99999, "100 of 100 KB"},
        {160000, 300000, "0.2 of 0.3 MB"},
        {800, 900, "800 of 900 B"},
        {5000, -1, "5 KB"},
        {12000000, 0, "12 MB"},
        {1500000000, 3400000000, "1.5 of 3.4 GB"},
        {40000000, 3400000000, "40 MB of 3.4 GB"},
        {9960000, 12000000, "10 of 12 MB"},
        {-5, 100, "0 of 100 B"},
        {200, 100, "100 of 100 B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransferLine::sizes(c.received, c.total).toStdString(), c.text) << c.received << " of " << c.total;
}

TEST(TransferLine, RatesAndTimesLeftReadAsAPlayerSaysThem) {
    EXPECT_EQ(TransferLine::rateText(850).toStdString(), "850 B/s");
    EXPECT_EQ(TransferLine::rateText(390400).toStdString(), "390 KB/s");
    EXPECT_EQ(TransferLine::rateText(1240000).toStdString(), "1.2 MB/s");
    EXPECT_EQ(TransferLine::timeLeft(1).toStdString(), "about 5 s left");
    EXPECT_EQ(TransferLine::timeLeft(23).toStdString(), "about 25 s left");
    EXPECT_EQ(TransferLine::timeLeft(58).toStdString(), "about 1 min left");
    EXPECT_EQ(TransferLine::timeLeft(75).toStdString(), "about 1 min left");
    EXPECT_EQ(TransferLine::timeLeft(160).toStdString(), "about 3 min left");
    EXPECT_EQ(TransferLine::timeLeft(3 * 3600).toStdString(), "about 3 h left");
}

TEST(TransferLine, RateIsAveragedOverSecondsAndTimeLeftWaitsUntilItIsSteady) {
    TransferLine line;
    const std::int64_t total = 33000000;
    // 390 KB/s in bursts: a chunk of 195 KB every half second.
    EXPECT_EQ(line.update(0.0, 0, total).toStdString(), "0.0 of 33 MB");
    EXPECT_EQ(line.update(0.5, 195000, total).toStdString(), "0.2 of 33 MB"); // too soon for a rate
    EXPECT_EQ(line.update(1.0, 390000, total).toStdString(), "0.4 of 33 MB \u00B7 390 KB/s");
    EXPECT_EQ(line.update(2.5, 975000, total).toStdString(), "1.0 of 33 MB \u00B7 390 KB/s"); // not steady yet
    std::string text;
    for (int k = 6; k <= 16; ++k)
        text = line.update(k * 0.5, 195000 * k, total).toStdString();
    EXPECT_EQ(text, "3.1 of 33 MB \u00B7 390 KB/s \u00B7 about 1 min left");
    // A stall of a second hardly moves the average of five.
    text = line.update(9.0, 195000 * 16, total).toStdString();
    EXPECT_EQ(text, "3.1 of 33 MB \u00B7 312 KB/s \u00B7 about 2 min left");

    // A new transfer (fewer bytes than before) starts measuring again.
    EXPECT_EQ(line.update(9.5, 1000, total).toStdString(), "1 KB of 33 MB");
    EXPECT_LT(line.rate(), 0);
    EXPECT_FALSE(line.steady());
}

// Bytes stop: within two seconds the line says it waits for the server, and the rate falls
// to 0 as the seconds without bytes fill its window; bytes again bring the time left back.
TEST(TransferLine, AStallShowsTheRateFallingAndTheWait) {
    TransferLine line;
    const std::int64_t total = 15000000;
    const QString waiting = "waiting for the server";
    std::string text;
    for (int k = 0; k <= 12; ++k)
        text = line.update(k * 0.5, 500000 * k, total, waiting).toStdString();
    EXPECT_EQ(text, "6.0 of 15 MB \u00B7 1.0 MB/s \u00B7 about 10 s left");
    // Nothing more arrives.
    EXPECT_EQ(line.update(7.0, 6000000, total, waiting).toStdString(),
              "6.0 of 15 MB \u00B7 800 KB/s \u00B7 about 10 s left");
    EXPECT_EQ(line.update(8.0, 6000000, total, waiting).toStdString(),
              "6.0 of 15 MB \u00B7 600 KB/s \u00B7 waiting for the server");
    EXPECT_EQ(line.update(12.0, 6000000, total, waiting).toStdString(),
              "6.0 of 15 MB \u00B7 0 B/s \u00B7 waiting for the server");
    // Without the words the line keeps its old form.
    TransferLine plain;
    plain.update(0, 0, total);
    plain.update(1, 1000000, total);
    EXPECT_EQ(plain.update(5, 1000000, total).toStdString(), "1.0 of 15 MB \u00B7 200 KB/s \u00B7 about 1 min left");
    // Bytes again: no more waiting.
    text = line.update(12.5, 6100000, total, waiting).toStdString();
    EXPECT_EQ(text.find("waiting"), std::string::npos) << text;
}
