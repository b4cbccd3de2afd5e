// The pieces of trying again, resuming and limiting that need no server: when to wait and
// how long, what an answer's head says, the resume record, the rate and the player's file.
#include "engine/delta/PatchResume.h"
#include "engine/settings/PlayerSettings.h"
#include "engine/transfer/KeyValueRecord.h"
#include "engine/transfer/RateLimit.h"
#include "engine/transfer/ResponseHeaders.h"
#include "engine/transfer/ResumeRecord.h"
#include "engine/transfer/RetryPolicy.h"
#include "engine/transfer/TransferFailure.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

using namespace vantorel::engine;
using namespace std::chrono_literals;

TEST(RetryPolicy, ThreeMoreTriesInARowAfterAboutOneTwoAndFourSeconds) {
    // The test hands in each time point itself, so waits are computed but never slept and the
    // results do not depend on the machine's speed.
    const auto t0 = RetryPolicy::Clock::time_point{} + 1h;
    RetryPolicy policy({}, t0);
    const std::int64_t expected[] = {1000, 2000, 4000};
    // The base doubles with each try and up to a quarter is added: 1000 to 1250 ms, then 2000 to
    // 2500, then 4000 to 5000. The fourth call gets no delay at all.
    for (const auto base : expected) {
        const auto d = policy.nextDelay(0, std::nullopt, t0);
        ASSERT_TRUE(d);
        EXPECT_GE(d->count(), base);
        EXPECT_LE(d->count(), base + base / 4); // a little jitter, never less
    }
    EXPECT_FALSE(policy.nextDelay(0, std::nullopt, t0)); // the tries in a row are used up
    policy.progress(t0);
    const auto d = policy.nextDelay(0, std::nullopt, t0);
    ASSERT_TRUE(d);
    EXPECT_LE(d->count(), 1250); // progress starts the back-off afresh
}

// Only an answer that says "come back later" may set the wait; a 200 that is then cut, or
// a 500, waits the usual back-off whatever its head says.
TEST(RetryPolicy, RetryAfterCountsOnlyOn429And503UpTo30Seconds) {
    struct Case {
        long status;
        std::int64_t retryAfter;
        std::int64_t least, most;
    };
    // The equal bounds show that a wait the server asked for is used without jitter: 7 s gives
    // 7000 ms, and 600 s is cut to 30000. A negative value is ignored even on a 503 and falls back
    // to the first back-off, 1000 to 1250 ms.
    const Case cases[] = {
        {503, 7, 7000, 7000},   {429, 7, 7000, 7000}, {503, 600, 30000, 30000}, {503, -5, 1000, 1250},
        {200, 600, 1000, 1250}, {500, 7, 1000, 1250}, {502, 20, 1000, 1250},    {408, 20, 1000, 1250},
    };
    const auto t0 = RetryPolicy::Clock::time_point{} + 1h;
    for (const auto& c : cases) {
        // A new policy for each row, so each asks for its first retry, and a limit of an hour, so
        // no row can be refused for lack of progress.
        RetryPolicy policy({.noProgressLimit = 1h}, t0);
        const auto d = policy.nextDelay(c.status, c.retryAfter, t0);
        ASSERT_TRUE(d) << c.status;
        EXPECT_GE(d->count(), c.least) << c.status << " asking " << c.retryAfter;
        EXPECT_LE(d->count(), c.most) << c.status << " asking " << c.retryAfter;
    }
}

// A server that lets a little through on every try cannot keep the run going: progress
// starts the tries in a row afresh, never the run's budget.
TEST(RetryPolicy, ProgressDoesNotGiveBackTheRunsBudget) {
    auto now = RetryPolicy::Clock::time_point{} + 1h;
    RetryPolicy policy({}, now);
    int retried = 0;
    // Each round reports progress before it asks, so the delay stays at the first step and the
    // tries in a row never run out. The bound of 50 is there to end the loop should the budget
    // fail to.
    for (int attempt = 0; attempt < 50; ++attempt) {
        now += 5s;
        policy.progress(now);
        const auto d = policy.nextDelay(0, std::nullopt, now);
        if (!d)
            break;
        ++retried;
        now += *d;
    }
    // Eight retries is the default budget for the run. The ninth request is refused although
    // progress was reported just before it.
    EXPECT_EQ(retried, 8);
    EXPECT_EQ(policy.retriesLeft(), 0);
}

// No try begins later than the limit after the last progress, and no wait ends past the
// caller's deadline: a server that accepts and never answers (each try ends at the 60 s
// stall limit) ends the run within 150 s.
TEST(RetryPolicy, NoTryBeginsLongAfterTheLastProgressNorPastTheDeadline) {
    const auto t0 = RetryPolicy::Clock::time_point{} + 1h;
    {
        RetryPolicy policy({}, t0);
        // Nothing has arrived since t0. The first wait of 1 to 1.25 s ends about 61 s after t0 and
        // is allowed; after the second stall about 121 s have passed and the next is refused,
        // inside the 150 s promised.
        auto now = t0 + 60s; // the first try stalled
        const auto first = policy.nextDelay(0, std::nullopt, now);
        ASSERT_TRUE(first);
        now += *first + 60s; // the second stalled too
        EXPECT_FALSE(policy.nextDelay(0, std::nullopt, now));
        EXPECT_LE(now - t0, 150s);
        // alive() restarts the no-progress clock without giving back tries, unlike progress(). One
        // try was used above and the refused call used none, so two of the three are left and the
        // third call below fails.
        policy.alive(now);
        EXPECT_TRUE(policy.nextDelay(0, std::nullopt, now)) << "bytes that arrive start the clock afresh";
        EXPECT_TRUE(policy.nextDelay(0, std::nullopt, now));
        EXPECT_FALSE(policy.nextDelay(0, std::nullopt, now)) << "but not the tries in a row";
    }
    {
        RetryPolicy policy({}, t0);
        // What counts is the moment the wait ends, not the moment of asking: 70 s plus 30 s is 100
        // s after the last progress and is refused, while 50 s plus 30 s is 80 s and passes.
        EXPECT_FALSE(policy.nextDelay(503, 30, t0 + 70s)) << "a wait that ends past the limit is not made";
        EXPECT_TRUE(policy.nextDelay(503, 30, t0 + 50s));
    }
    {
        RetryPolicy policy({}, t0);
        const auto deadline = t0 + 300s;
        // Progress is reported close to the deadline so that the no-progress limit cannot be the
        // reason for a refusal. With 500 ms left even the shortest wait of 1000 ms is too long;
        // with 5 s left the longest first wait of 1250 ms fits.
        policy.progress(deadline - 5s);
        EXPECT_FALSE(policy.nextDelay(0, std::nullopt, deadline - 500ms, deadline));
        EXPECT_TRUE(policy.nextDelay(0, std::nullopt, deadline - 5s, deadline));
    }
}

TEST(RetryPolicy, OnlyFailuresThatMayPassAreTriedAgain) {
    struct Case {
        long status;
        CURLcode code;
        bool retried;
    };
    // The status outranks the library's code when it tells of an error: a write error under a 500
    // comes from refusing the error page and is retried, under a 403 it is not. Under a 200 the
    // same code means that our own side could not take the data, which another try would not
    // change. A stop and a failed certificate check are final too.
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

// This test runs on the real clock. The short wait runs its course and returns true; the wait of
// an hour has to notice the stop and return false. The 5 s bound is wide so that a busy machine
// does not fail it.
TEST(RetryPolicy, AStopEndsTheWaitAtOnce) {
    bool stop = false;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUnlessStopped(30ms, [&] { return stop; }));
    stop = true;
    EXPECT_FALSE(waitUnlessStopped(1h, [&] { return stop; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ResponseHeaders, StatusLengthValidatorsRangeAndRetryAfter) {
    ResponseHeaders h;
    // The lines are fed one by one, line ends included, as libcurl hands them to a header
    // callback. The interim 100 answer has its own blank line, so a new status line must start the
    // head afresh: the 206 has to be what remains.
    for (const char* line :
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 206 Partial Content\r\n", "content-length: 500\r\n",
          "ETag: \"abc\"\r\n", "Last-Modified: Wed, 16 Dec 2026 10:00:00 GMT\r\n",
          "Content-Range: bytes 1000-1499/1500\r\n", "Retry-After: 12\r\n", "\r\n"})
        h.take(line);
    EXPECT_EQ(h.status, 206);
    // This is the length of the part sent, bytes 1000 to 1499, and not of the whole file; that one
    // is rangeTotal, 1500.
    EXPECT_EQ(h.contentLength, 500);
    EXPECT_EQ(h.etag, "\"abc\"");
    EXPECT_EQ(h.lastModified, "Wed, 16 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(h.rangeStart, 1000);
    EXPECT_EQ(h.rangeTotal, 1500);
    EXPECT_EQ(h.retryAfterSeconds, 12);
    EXPECT_TRUE(h.complete);

    // The current time is passed in, so the date form can be checked with fixed numbers: a date 40
    // s ahead gives 40, one an hour past gives 0 and not -3600, and text that is neither number
    // nor date gives nothing.
    const std::int64_t now = 1797415200; // Wed, 16 Dec 2026 10:00:00 GMT
    EXPECT_EQ(parseRetryAfter("Wed, 16 Dec 2026 10:00:40 GMT", now), 40);
    EXPECT_EQ(parseRetryAfter("Wed, 16 Dec 2026 09:00:00 GMT", now), 0);
    EXPECT_EQ(parseRetryAfter("soon", now), std::nullopt);
}

TEST(RateLimit, RatesWithSuffixes) {
    // The suffixes are binary: 5M is 5242880 and 500K is 512000. Spaces around the text are
    // ignored. Zero, a negative, an unknown suffix, a suffix alone and a fraction give no rate,
    // and so does the last row, whose product would not fit in 64 bits.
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
    // A made-up clock that moves forward by just the waits take() returns, so half a minute of
    // transfer is simulated without sleeping.
    auto now = std::chrono::steady_clock::time_point{};
    std::map<std::int64_t, std::int64_t> perSecond;
    for (int i = 0; i < 2000; ++i) {
        // A chunk is booked whole in the second in which it arrives, before its wait is added.
        // That is why the bound below allows one chunk of 16384 bytes on top of the rate and a
        // tenth.
        perSecond[std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()] += 16384;
        now += limit.take(16384, now);
    }
    // 2000 chunks of 16384 bytes are 32768000 bytes, or 31.25 s at 1 MiB per second. Fewer than 30
    // seconds on the clock would mean that the limit let too much through.
    ASSERT_GE(perSecond.size(), 30u);
    for (const auto& [second, bytes] : perSecond)
        EXPECT_LE(bytes, (1 << 20) + (1 << 20) / 10 + 16384) << "second " << second;
    const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    // The bound for single seconds would also accept a limit that is too slow or a steady tenth
    // too fast; the average must be within one percent.
    EXPECT_NEAR(2000.0 * 16384 / seconds, 1 << 20, (1 << 20) * 0.01);
}

TEST(ResumeRecord, ReadsBackWhatItWroteAndRefusesTheRest) {
    ResumeRecord r;
    r.path = "data\\big file.bin";
    r.hash = "0123456789abcdef0123456789abcdef";
    r.size = 12345678;
    r.staged = ".vantorel~part~Ab12Cd~big file.bin";
    r.length = 20000000;
    r.etag = "\"e\"";
    r.lastModified = "Wed, 16 Dec 2026 10:00:00 GMT";
    // In order: the bit to go on from, the level, the checksum and the bytes written so far. Bit
    // 123456789 lies in byte 15432098, within the length of 20000000.
    r.next = {123456789, 9, 0xDEADBEEF, 987654321};
    const auto back = ResumeRecord::fromText(r.text());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), r.text());
    EXPECT_EQ(back->next, r.next);
    std::string text = r.text();
    // Four ways to be refused: cut off in the middle, a first line naming another version, a key
    // the record does not know, and text that is no record at all.
    for (const std::string& broken :
         {text.substr(0, text.size() / 2), "vantorel resume 2\n" + text.substr(text.find('\n') + 1), text + "extra=1\n",
          std::string("nonsense")}) {
        EXPECT_FALSE(ResumeRecord::fromText(broken)) << broken;
    }
    ResumeRecord past = r;
    // 20000000 bytes hold the bits 0 to 159999999, so 160000000 is the first position outside.
    past.next.bit = static_cast<std::uint64_t>(r.length) * 8; // beyond the file
    EXPECT_FALSE(ResumeRecord::fromText(past.text()));
    // The directory of the target plays no part in the comparison, the file name after the second
    // "~" does. Another target's part, a name in a different pattern and the plain target itself
    // are all turned down.
    EXPECT_TRUE(isStagedNameOf("dir/big file.bin", ".vantorel~part~Ab12Cd~big file.bin"));
    EXPECT_FALSE(isStagedNameOf("dir/big file.bin", ".vantorel~part~Ab12Cd~other.bin"));
    EXPECT_FALSE(isStagedNameOf("dir/big file.bin", ".vantorel-Ab12Cd.big file.bin"));
    EXPECT_FALSE(isStagedNameOf("dir/big file.bin", "big file.bin"));
    // The way back from a staged name: marker and tag are taken off and the directory stays.
    EXPECT_EQ(stagedTarget("dir/.vantorel~part~Ab12Cd~big file.bin"), "dir/big file.bin");
}

// Records that launchers have written before are read, and written the same way again: a
// part kept by one launcher is taken up by the next.
TEST(ResumeRecord, RecordsLaunchersWroteBeforeReadBack) {
    // Written out by hand and not built with text(), so a change to a key, its spelling or the
    // order of the lines fails here even if reader and writer change together.
    const std::string resume = "vantorel resume 1\n"
                               "path=data\\big file.bin\n"
                               "hash=0123456789abcdef0123456789abcdef\n"
                               "size=12345678\n"
                               "staged=.vantorel~part~Ab12Cd~big file.bin\n"
                               "length=20000000\n"
                               "etag=\"e\"\n"
                               "last-modified=Wed, 16 Dec 2026 10:00:00 GMT\n"
                               "bit=123456789\n"
                               "level=9\n"
                               "crc=3735928559\n"
                               "written=987654321\n";
    const auto r = ResumeRecord::fromText(resume);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "data\\big file.bin");
    EXPECT_EQ(r->staged, ".vantorel~part~Ab12Cd~big file.bin");
    EXPECT_EQ(r->etag, "\"e\"");
    EXPECT_EQ(r->lastModified, "Wed, 16 Dec 2026 10:00:00 GMT");
    // The checksum stands in the file as a decimal number: 3735928559 is 0xDEADBEEF.
    EXPECT_EQ(r->next, (vantorel::bz2::ResumePoint{123456789, 9, 0xDEADBEEF, 987654321}));
    EXPECT_EQ(r->text(), resume);

    const std::string sha(64, 'a');
    const std::string patch = "vantorel patch part 1\n"
                              "staged=.vantorel~part~Xy34Zw~world.pak\n"
                              "patch=deltas/00112233445566778899aabbccddeeff/ffeeddccbbaa99887766554433221100.zst\n"
                              "size=5000\n"
                              "sha256=" +
                              sha + "\n";
    const auto p = PatchPartRecord::fromText(patch);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->staged, ".vantorel~part~Xy34Zw~world.pak");
    EXPECT_EQ(p->patch, "deltas/00112233445566778899aabbccddeeff/ffeeddccbbaa99887766554433221100.zst");
    EXPECT_EQ(p->size, 5000);
    EXPECT_EQ(p->sha256, sha);
    EXPECT_EQ(p->text(), patch);
    // The last line end may be missing; anything else amiss refuses the record.
    EXPECT_TRUE(PatchPartRecord::fromText(patch.substr(0, patch.size() - 1)));
    // A repeated key, an empty line at the end, the first line of the other kind of record, and a
    // record without its size.
    for (const std::string& broken :
         {patch + "size=5000\n", patch + "\n", "vantorel resume 1\n" + patch.substr(patch.find('\n') + 1),
          patch.substr(0, patch.find("size=")) + "sha256=" + sha + "\n"}) {
        EXPECT_FALSE(PatchPartRecord::fromText(broken)) << broken;
    }
}

TEST(KeyValueRecord, RefusesToWriteAValueOfMoreThanOneLine) {
    vantorel::test::TempDir dir("vantorel-record");
    const auto where = dir.path() / ".x.resume";
    KeyValueRecord record("kind 1");
    // Values are kept as text: the number goes in as "-7" and get() turns it back into an int.
    record.add("a", "b").add("n", -7);
    ASSERT_TRUE(writeKeyValueRecord(where, record));
    const auto back = readKeyValueRecord(where, "kind 1");
    ASSERT_TRUE(back);
    int n = 0;
    EXPECT_TRUE(back->get("n", n));
    EXPECT_EQ(n, -7);
    // The same file under another kind is refused, so one sort of record is never taken for
    // another.
    EXPECT_FALSE(readKeyValueRecord(where, "kind 2"));
    // Written as it stands, the first value would read back as "a=b" and a second entry "c=d" that
    // nobody added. A carriage return alone is refused as well.
    for (const char* value : {"b\nc=d", "b\r"}) {
        KeyValueRecord twoLines("kind 1");
        twoLines.add("a", value);
        EXPECT_FALSE(writeKeyValueRecord(where, twoLines)) << value;
    }
    // Also pins the format: the kind on the first line, then the entries in the order they were
    // added.
    EXPECT_EQ(readKeyValueRecord(where, "kind 1")->text(), "kind 1\na=b\nn=-7\n") << "the record is left as it was";
}

TEST(PlayerSettings, MaxRateFromTheFileAndItsPlace) {
    EXPECT_EQ(parsePlayerSettings("max-rate=5M\n").maxRate, 5 << 20);
    // Comments, unknown keys, Windows line ends and spaces around key and value do no harm; 300K
    // is 307200.
    EXPECT_EQ(parsePlayerSettings("# a note\r\ncolour=blue\r\n max-rate = 300K\r\n").maxRate, 300 << 10);
    // Zero stands for no limit set. A value that cannot be read, an empty text and a file that is
    // not there all end the same way, with no error raised.
    EXPECT_EQ(parsePlayerSettings("max-rate=fast\n").maxRate, 0);
    EXPECT_EQ(parsePlayerSettings("").maxRate, 0);
    EXPECT_EQ(readPlayerSettings("/nonexistent/launcher.ini").maxRate, 0);
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv runs, because the pointer getenv returned may no longer be good
    // afterwards. The pointer itself is then used just to tell a variable that was not set from
    // one that was empty.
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
    // The environment belongs to the whole process, so tests that run later would see the changed
    // value. A variable that was not set has to be removed, as an empty one is not the same.
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
