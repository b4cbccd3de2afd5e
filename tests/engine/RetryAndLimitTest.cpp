// The pieces of trying again, resuming and limiting that need no server: when to wait and
// how long, what an answer's head says, the resume record, the rate and the player's file.
#include "engine/PlayerSettings.h"
#include "engine/RateLimit.h"
#include "engine/ResponseHeaders.h"
#include "engine/ResumeRecord.h"
#include "engine/RetryPolicy.h"
#include "engine/TransferFailure.h"

#include <gtest/gtest.h>

#include <map>

using namespace vantorel::engine;
using namespace std::chrono_literals;

// The bounds allow up to a quarter of jitter on top of the base: 1000 to 1250 ms, then 2000 to
// 2500, then 4000 to 5000.
TEST(RetryPolicy, ThreeMoreTriesAfterAboutOneTwoAndFourSecondsOrWhatTheServerAsks) {
    RetryPolicy policy({});
    const std::int64_t expected[] = {1000, 2000, 4000};
    for (const auto base : expected) {
        const auto d = policy.nextDelay(std::nullopt);
        ASSERT_TRUE(d);
        EXPECT_GE(d->count(), base);
        EXPECT_LE(d->count(), base + base / 4); // a little jitter, never less
    }
    EXPECT_FALSE(policy.nextDelay(std::nullopt)); // the tries are used up
    policy.reset();
    // After reset() the back-off is at most 1250 ms again, so the server's 7 s wins and is used
    // exactly, without jitter. 600 s is cut to 30000 ms.
    EXPECT_EQ(policy.nextDelay(7)->count(), 7000);    // Retry-After above the back-off
    EXPECT_EQ(policy.nextDelay(600)->count(), 30000); // honoured up to 30 s
}

TEST(RetryPolicy, OnlyFailuresThatMayPassAreTriedAgain) {
    struct Case {
        long status;
        CURLcode code;
        bool retried;
    };
    // Status and curl code decide together: CURLE_WRITE_ERROR is tried again under a 500, but not
    // under a 403 or a 200, where the answer itself gives no reason to expect a change.
    const Case cases[] = {
        {0, CURLE_COULDNT_CONNECT, true},
        {0, CURLE_RECV_ERROR, true},
        {0, CURLE_OPERATION_TIMEDOUT, true},
        {200, CURLE_PARTIAL_FILE, true},
        {503, CURLE_OK, true},
        {500, CURLE_WRITE_ERROR, true},
        {429, CURLE_OK, true},
        {404, CURLE_OK, false},
        {403, CURLE_WRITE_ERROR, false},
        {200, CURLE_WRITE_ERROR, false},
        {200, CURLE_ABORTED_BY_CALLBACK, false},
        {0, CURLE_PEER_FAILED_VERIFICATION, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mayPass(classifyTransfer(c.status, c.code), c.status), c.retried)
            << c.status << " " << curl_easy_strerror(c.code);
}

TEST(RetryPolicy, AStopEndsTheWaitAtOnce) {
    bool stop = false;
    const auto started = std::chrono::steady_clock::now();
    // True means the whole wait passed, false that the stop cut it short. The one-hour wait below
    // can only meet the 5 s bound if the stop is noticed early.
    EXPECT_TRUE(waitUnlessStopped(30ms, [&] { return stop; }));
    stop = true;
    EXPECT_FALSE(waitUnlessStopped(1h, [&] { return stop; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ResponseHeaders, StatusLengthValidatorsRangeAndRetryAfter) {
    ResponseHeaders h;
    // An interim 100 answer with its own blank line comes first, so the checks below hold only if
    // the later status line takes over. The lower-case content-length shows that names match in
    // any case, and the last blank line is what completes the head.
    for (const char* line :
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 206 Partial Content\r\n", "content-length: 500\r\n",
          "ETag: \"abc\"\r\n", "Last-Modified: Wed, 16 Dec 2026 10:00:00 GMT\r\n",
          "Content-Range: bytes 1000-1499/1500\r\n", "Retry-After: 12\r\n", "\r\n"})
        h.take(line);
    EXPECT_EQ(h.status, 206);
    EXPECT_EQ(h.contentLength, 500);
    EXPECT_EQ(h.etag, "\"abc\"");
    EXPECT_EQ(h.lastModified, "Wed, 16 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(h.rangeStart, 1000);
    EXPECT_EQ(h.rangeTotal, 1500);
    EXPECT_EQ(h.retryAfterSeconds, 12);
    EXPECT_TRUE(h.complete);

    const std::int64_t now = 1797415200; // Wed, 16 Dec 2026 10:00:00 GMT
    // A date becomes the seconds from now until then: 10:00:40 less 10:00:00 is 40. A date already
    // past gives 0, not a negative wait, and text that is neither number nor date gives nothing.
    EXPECT_EQ(parseRetryAfter("Wed, 16 Dec 2026 10:00:40 GMT", now), 40);
    EXPECT_EQ(parseRetryAfter("Wed, 16 Dec 2026 09:00:00 GMT", now), 0);
    EXPECT_EQ(parseRetryAfter("soon", now), std::nullopt);
}

TEST(RateLimit, RatesWithSuffixes) {
    // K and M are powers of 1024 in either case, so 500K is 512000, and outer spaces are ignored.
    // Zero, negative, fractional and unknown-suffix rates give nothing, as does 99999999999999M,
    // whose product of about 1.05e20 does not fit in 64 bits.
    const std::map<std::string, std::optional<std::int64_t>> cases = {
        {"5M", 5 << 20},     {"500K", 500 << 10}, {"500k", 500 << 10},    {"64000", 64000},
        {" 2M ", 2 << 20},   {"0", std::nullopt}, {"-5M", std::nullopt},  {"5G", std::nullopt},
        {"M", std::nullopt}, {"", std::nullopt},  {"1.5M", std::nullopt}, {"99999999999999M", std::nullopt},
    };
    for (const auto& [text, rate] : cases)
        EXPECT_EQ(parseRate(text), rate) << "\"" << text << "\"";
}

TEST(RateLimit, NoSecondTakesMuchMoreThanTheRate) {
    // Chunks arrive as fast as they can; the waits the limit asks for set the clock.
    RateLimit limit(1 << 20);
    // The clock is simulated and moves only by the waits that take() returns, so the test needs no
    // real time and gives the same result on each run.
    auto now = std::chrono::steady_clock::time_point{};
    std::map<std::int64_t, std::int64_t> perSecond;
    for (int i = 0; i < 2000; ++i) {
        perSecond[std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()] += 16384;
        now += limit.take(16384, now);
    }
    // 2000 chunks of 16384 bytes are 32768000 bytes, which at 1048576 a second last 31.25 s, so at
    // least 30 different seconds must have been seen.
    ASSERT_GE(perSecond.size(), 30u);
    // One second may hold the rate, a tenth more and one chunk that straddles its end: 1048576 +
    // 104857 + 16384 = 1169817 bytes. The average over the whole run must be within 1 % of the
    // rate, so the slack cannot add up.
    for (const auto& [second, bytes] : perSecond)
        EXPECT_LE(bytes, (1 << 20) + (1 << 20) / 10 + 16384) << "second " << second;
    const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    EXPECT_NEAR(2000.0 * 16384 / seconds, 1 << 20, (1 << 20) * 0.01);
}

TEST(ResumeRecord, ReadsBackWhatItWroteAndRefusesTheRest) {
    ResumeRecord r;
    r.path = "data\\big file.bin";
    r.hash = "0123456789abcdef0123456789abcdef";
    r.size = 12345678;
    r.staged = ".vantorel-Ab12Cd.big file.bin";
    r.length = 20000000;
    r.etag = "\"e\"";
    r.lastModified = "Wed, 16 Dec 2026 10:00:00 GMT";
    r.next = {123456789, 9, 0xDEADBEEF, 987654321};
    // Comparing the text of the record read back covers each field that text() writes, without
    // listing them here. The path and the staged name contain a space, and the path a backslash,
    // so these must survive as well.
    const auto back = ResumeRecord::fromText(r.text());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), r.text());
    EXPECT_EQ(back->next, r.next);
    std::string text = r.text();
    // The four damaged texts are one cut in half, one with another first line, one with an unknown
    // extra line and one that is no record at all. Each is refused whole instead of being read in
    // part.
    for (const std::string& broken :
         {text.substr(0, text.size() / 2), "vantorel resume 2\n" + text.substr(text.find('\n') + 1), text + "extra=1\n",
          std::string("nonsense")}) {
        EXPECT_FALSE(ResumeRecord::fromText(broken)) << broken;
    }
    ResumeRecord past = r;
    // Bits count from 0, so a length of 20000000 bytes ends at bit 159999999, and 160000000 is the
    // first position outside.
    past.next.bit = static_cast<std::uint64_t>(r.length) * 8; // beyond the file
    EXPECT_FALSE(ResumeRecord::fromText(past.text()));
    // A staged name belongs to a target when the target's file name follows the prefix. Another
    // file's name or a missing prefix is refused, and stagedTarget() goes the other way, keeping
    // the folder.
    EXPECT_TRUE(isStagedNameOf("dir/big file.bin", ".vantorel-Ab12Cd.big file.bin"));
    EXPECT_FALSE(isStagedNameOf("dir/big file.bin", ".vantorel-Ab12Cd.other.bin"));
    EXPECT_FALSE(isStagedNameOf("dir/big file.bin", "big file.bin"));
    EXPECT_EQ(stagedTarget("dir/.vantorel-Ab12Cd.big file.bin"), "dir/big file.bin");
}

TEST(PlayerSettings, MaxRateFromTheFileAndItsPlace) {
    EXPECT_EQ(parsePlayerSettings("max-rate=5M\n").maxRate, 5 << 20);
    // Comment lines, unknown keys, CRLF ends and spaces around the key and the equals sign do not
    // get in the way; 300K is 307200.
    EXPECT_EQ(parsePlayerSettings("# a note\r\ncolour=blue\r\n max-rate = 300K\r\n").maxRate, 300 << 10);
    // Zero stands for no limit set: a value that is no rate, an empty text and a file that does
    // not exist all end there without an error.
    EXPECT_EQ(parsePlayerSettings("max-rate=fast\n").maxRate, 0);
    EXPECT_EQ(parsePlayerSettings("").maxRate, 0);
    EXPECT_EQ(readPlayerSettings("/nonexistent/launcher.ini").maxRate, 0);
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // The values are copied because setenv may invalidate the pointers getenv returned.
    const std::string saved = oldConfig ? oldConfig : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere", 1);
    EXPECT_EQ(playerSettingsPath(), "/somewhere/vantorel/launcher.ini");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored, as the standard says
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(playerSettingsPath(), "/home/player/.config/vantorel/launcher.ini");
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    // The environment is shared by the whole process, so later tests would see these values. A
    // variable that was unset is removed again, since set but empty is a different state.
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
