// The built-in file server: what it serves, what it refuses, and its fault mode.
#include "tools/kitforge/serve/FileServer.h"
#include "tools/kitforge/serve/BatchRequest.h"
#include "tools/kitforge/serve/ErrorPage.h"

#include "tests/kitforge/RawClient.h"
#include "tests/kitforge/ServeProcess.h"
#include "tests/support/Files.h"
#include "tests/support/Http.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

namespace kf = vantorel::kitforge;
namespace vt = vantorel::test;

namespace {

// Runs the file server against a temporary release folder and checks its answers byte by byte over
// real connections. The fixture writes the folder and keeps the compressed contents, so expected
// bodies are built from the same strings the server reads from disk. Most tests start their own
// server on port 0, ask it for its address, and send requests through the curl helpers, or through
// a raw client where the exact request and answer headers matter. Tables of cases cover paths,
// ranges, batches and fault rules; later tests cover threads, stopping, the request log and the
// memory of the serve command run as its own process.
const std::string kNonAscii = "m\xC3\xBAsica/can\xC3\xA7\xC3\xA3o.bz2";

// A release folder with a few .bz2 files, and a secret next to it that must never leak.
class FileServerTest : public ::testing::Test {
protected:
    // The secret is written under both names, with and without .bz2, so a traversal that got
    // through would find a real file and answer 200. If it did not exist, the 404 cases would pass
    // for the wrong reason.
    void SetUp() override {
        a = vt::bzip(vt::sampleContent(70000, 1));
        b = vt::bzip(vt::sampleContent(3000, 2));
        c = vt::bzip("ol\xC3\xA1");
        vt::writeFile(root() / "files.xml", "<files><head timestamp=\"0\"/></files>\n");
        vt::writeFile(root() / "data/a.bin.bz2", a);
        vt::writeFile(root() / "data/b.bin.bz2", b);
        vt::writeFile(root() / kNonAscii, c);
        vt::writeFile(dir / "secret.txt.bz2", "secret");
        vt::writeFile(dir / "secret.txt", "secret");
        // The two links differ only in where they lead: this one leaves the root and must answer
        // 404, the next stays inside and must be served. Together they show that the target
        // decides, not the fact of being a link.
        std::filesystem::create_symlink(dir / "secret.txt.bz2", root() / "link.bz2");
        std::filesystem::create_symlink(root() / "data/b.bin.bz2", root() / "inside.bz2");
        // A name with a plus and one with broken percent escapes exist literally on disk, so a
        // server that turned the plus into a space or dropped the stray percent signs would miss
        // them.
        vt::writeFile(root() / "a+b.bz2", b);
        vt::writeFile(root() / "bad%zz%4.bz2", c);
    }

    std::filesystem::path root() const { return dir / "release"; }

    // Port 0 lets the system choose a free port, so tests can run side by side; callers must take
    // the address from baseUrl() or port(). The request log keeps its default setting here, which
    // the batch test relies on when it reads requests().
    std::unique_ptr<kf::FileServer> start(std::vector<kf::FaultRule> faults = {}) {
        return std::make_unique<kf::FileServer>(kf::ServeOptions{root(), "127.0.0.1", 0, std::move(faults)});
    }

    vt::TempDir dir;
    // Compressed bytes as they lie on disk. Served bodies are compared with these directly;
    // nothing is decompressed.
    std::string a, b, c;
};

TEST_F(FileServerTest, GetServesFilesUnderTheRootAndNothingElse) {
    const auto server = start();
    struct Case {
        const char* what;
        std::string path;
        long status;
        std::string body;
    };
    // Refusals and plain misses must give the same page, so an answer does not reveal whether a
    // file exists outside the root.
    const std::string notFound = kf::errorPage(404);
    // Escapes are decoded before the path is checked, so %2F works as a folder separator in a good
    // path and must not help a bad one: data%2F..%2F..%2Fsecret.txt becomes data/../../secret.txt,
    // which climbs out of the root. A folder and the root itself answer 404 too, not a listing.
    const std::vector<Case> cases = {
        {"manifest", "files.xml", 200, vt::readFile(root() / "files.xml")},
        {"nested file", "data/a.bin.bz2", 200, a},
        {"non-ASCII name, percent-encoded", vt::percentEncode(kNonAscii), 200, c},
        {"folder separator sent as %2F", "data%2Fb.bin.bz2", 200, b},
        {"link that stays inside", "inside.bz2", 200, b},
        {"plus stays a plus", "a+b.bz2", 200, b},
        {"percent without two hex digits stays", "bad%zz%4.bz2", 200, c},
        {"query ignored", "files.xml?x=1&y", 200, vt::readFile(root() / "files.xml")},
        {"missing file", "data/none.bz2", 404, notFound},
        {"folder", "data", 404, notFound},
        {"root", "", 404, notFound},
        {"dot-dot", "../secret.txt.bz2", 404, notFound},
        {"encoded dot-dot", "%2e%2e/secret.txt.bz2", 404, notFound},
        {"dot-dot after a folder", "data/../../secret.txt", 404, notFound},
        {"encoded slash dot-dot", "data%2F..%2F..%2Fsecret.txt", 404, notFound},
        {"absolute path", "/etc/passwd", 404, notFound},
        {"backslash dot-dot", "..%5Csecret.txt", 404, notFound},
        {"NUL in the name", "files.xml%00.bz2", 404, notFound},
        {"link that leads out", "link.bz2", 404, notFound},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // baseUrl() ends in a slash, so the absolute path case goes out as //etc/passwd.
        const auto answer = vt::httpGet(server->baseUrl() + k.path);
        EXPECT_EQ(answer.curlCode, 0);
        EXPECT_EQ(answer.status, k.status);
        EXPECT_EQ(answer.body, k.body);
        // Stops the test before the optional is read on the next line; a missing length would
        // otherwise be undefined behaviour.
        ASSERT_TRUE(answer.contentLength.has_value());
        EXPECT_EQ(*answer.contentLength, static_cast<long long>(answer.body.size()));
    }
}

// Single byte ranges of a file, for clients that resume: 206 with Content-Range, 416 with
// the file's length when the range lies outside it, the whole file for what is not one
// range. Every file answer names its validators.
TEST_F(FileServerTest, RangesOfAFileAreAnsweredAlone) {
    const auto server = start();
    const auto len = std::to_string(a.size());
    struct Case {
        const char* what;
        std::string range; // the Range header's value
        int status;
        std::string body;
        std::string contentRange; // empty: none
    };
    // The cases need a compressed file longer than 1000 bytes, since substr(1000) throws on a
    // shorter string. Keep that in mind when changing the sample size in SetUp.
    const auto n = a.size();
    // Both ends of a range are inclusive, so bytes=0-9 is ten bytes and the last valid position is
    // n - 1. A suffix such as bytes=-10 starts at n - 10, and one larger than the file is clamped
    // to the whole file but still answers 206. A start at or past n, or a suffix of zero, selects
    // nothing and gives 416. A header that is not one well-formed byte range is ignored, which
    // gives 200 and no Content-Range.
    const std::vector<Case> cases = {
        {"first bytes", "bytes=0-9", 206, a.substr(0, 10), "bytes 0-9/" + len},
        {"middle", "bytes=100-199", 206, a.substr(100, 100), "bytes 100-199/" + len},
        {"open end", "bytes=1000-", 206, a.substr(1000), "bytes 1000-" + std::to_string(n - 1) + "/" + len},
        {"end past the file", "bytes=1000-99999999", 206, a.substr(1000),
         "bytes 1000-" + std::to_string(n - 1) + "/" + len},
        {"last bytes", "bytes=-10", 206, a.substr(n - 10),
         "bytes " + std::to_string(n - 10) + "-" + std::to_string(n - 1) + "/" + len},
        {"more last bytes than the file", "bytes=-99999999", 206, a, "bytes 0-" + std::to_string(n - 1) + "/" + len},
        {"last byte", "bytes=" + std::to_string(n - 1) + "-", 206, a.substr(n - 1),
         "bytes " + std::to_string(n - 1) + "-" + std::to_string(n - 1) + "/" + len},
        {"start at the end", "bytes=" + len + "-", 416, kf::errorPage(416), "bytes */" + len},
        {"start past the end", "bytes=" + std::to_string(n + 5) + "-" + std::to_string(n + 9), 416, kf::errorPage(416),
         "bytes */" + len},
        {"no last bytes", "bytes=-0", 416, kf::errorPage(416), "bytes */" + len},
        {"several ranges", "bytes=0-9,20-29", 200, a, ""},
        {"backwards", "bytes=9-0", 200, a, ""},
        {"other unit", "items=0-9", 200, a, ""},
        {"not numbers", "bytes=a-b", 200, a, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new connection for each case, with Connection: close in the request, so the bytes
        // received belong to this one answer.
        vt::RawClient client(server->port());
        client.send("GET /data/a.bin.bz2 HTTP/1.1\r\nHost: a\r\nRange: " + k.range + "\r\nConnection: close\r\n\r\n");
        std::string bytes;
        client.receiveAll(bytes);
        const auto answers = vt::parseAnswers(bytes);
        // Exactly one answer also shows that no stray bytes after the body were read as a second
        // one.
        ASSERT_EQ(answers.size(), 1u);
        const auto& answer = answers[0];
        EXPECT_EQ(answer.status, k.status);
        // Compared inside EXPECT_TRUE so that a failure prints a size and not kilobytes of binary
        // data.
        EXPECT_TRUE(answer.body == k.body) << answer.body.size() << " bytes";
        // A missing header reads as the empty string, which is how the table marks that none may
        // be sent.
        EXPECT_EQ(answer.header("Content-Range").value_or(""), k.contentRange);
        // A 416 carries an error page and not the file, so the file's validators are not asked of
        // it.
        if (k.status != 416) {
            EXPECT_EQ(answer.header("Accept-Ranges"), "bytes");
            EXPECT_TRUE(answer.header("ETag").has_value());
            EXPECT_TRUE(answer.header("Last-Modified").has_value());
        }
    }
}

// The validators change when the file does, and a range asked "if still the same" is
// answered whole once it is not.
TEST_F(FileServerTest, ValidatorsFollowTheFileAndIfRangeChecksThem) {
    const auto server = start();
    // Each extra header must bring its own line end, because the final CRLF added here is the
    // blank line that closes the head. With no parsed answer the result is a default RawAnswer, so
    // the checks fail on its values and not on an index out of range.
    const auto head = [&](const std::string& extra) {
        vt::RawClient client(server->port());
        client.send("GET /data/b.bin.bz2 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + extra + "\r\n");
        std::string bytes;
        client.receiveAll(bytes);
        const auto answers = vt::parseAnswers(bytes);
        return answers.empty() ? vt::RawAnswer{} : answers[0];
    };
    const auto before = head("");
    const auto etag = before.header("ETag").value_or("");
    const auto date = before.header("Last-Modified").value_or("");
    // Without a tag the If-Range headers below would be sent empty and the later results would say
    // nothing about validators.
    ASSERT_FALSE(etag.empty());
    // If-Range takes either validator: the tag or the date as the server sent it. A match honours
    // the range with 206; a tag that does not match turns the request into a plain 200.
    EXPECT_EQ(head("Range: bytes=0-4\r\nIf-Range: " + etag + "\r\n").status, 206);
    EXPECT_EQ(head("Range: bytes=0-4\r\nIf-Range: " + date + "\r\n").status, 206);
    EXPECT_EQ(head("Range: bytes=0-4\r\nIf-Range: \"other\"\r\n").status, 200);
    vt::writeFile(root() / "data/b.bin.bz2", b + "x"); // same second, one byte longer
    // The old tag must no longer match. Last-Modified counts whole seconds and may be the same
    // after such a quick rewrite, so the tag has to reflect more than that date; here the length
    // differs by one.
    const auto after = head("Range: bytes=0-4\r\nIf-Range: " + etag + "\r\n");
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(after.header("ETag"), etag);
    EXPECT_TRUE(after.body == b + "x");
}

// A batch answer is the files' bytes joined with nothing between them, so a client can only split
// it by knowing the order it asked in. The request order b, c, a differs from the alphabetical
// one, which would expose any sorting.
TEST_F(FileServerTest, BatchAnswersStreamsBackToBackInRequestOrder) {
    const auto server = start();
    const auto answer =
        vt::httpPost(server->baseUrl() + "download.php",
                     vt::batchBody({"data\\b.bin.bz2", "m\xC3\xBAsica\\can\xC3\xA7\xC3\xA3o.bz2", "data\\a.bin.bz2"}));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, b + c + a);
    EXPECT_EQ(answer.contentLength, static_cast<long long>((b + c + a).size()));
    const auto log = server->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/download.php");
    // The log keeps names as the client sent them, with backslashes, and not the paths they were
    // resolved to.
    EXPECT_EQ(log[0].names, (std::vector<std::string>{"data\\b.bin.bz2", "m\xC3\xBAsica\\can\xC3\xA7\xC3\xA3o.bz2",
                                                      "data\\a.bin.bz2"}));
}

// Hostile or broken batch requests, and what each must answer. The server must still
// serve normally after all of them.
struct BatchCase {
    const char* what;
    std::string body;
    // Sent as the Content-Type header; anything but the form type is refused even when the body
    // itself is good.
    std::string contentType;
    long status;
    std::string expected; // the body; empty means the error page of `status`
};

// Builds the table from the fixture's compressed files. A readable list answers 200, with a 404
// page standing in the place of each name that cannot be served, so the other files keep their
// positions. A body that yields no list answers 400, and one that passes a limit answers 413 as a
// whole.
std::vector<BatchCase> hostileBatches(const std::string& a, const std::string& b) {
    const std::string form = "application/x-www-form-urlencoded";
    const auto page = kf::errorPage(404);
    const auto listOf = [](std::size_t bytes, char c) { return std::string(bytes, c); };
    std::string manyNames;
    // The loop runs one past the limit: with a limit of 3 it would build x*x*x*x, which is four
    // names. The star separates names in a list.
    for (std::size_t i = 0; i <= kf::kBatchMaxNames; ++i)
        manyNames += i ? "*x" : "x";
    // A valid compressed list with one name. The cases below cut it short, append a byte or double
    // it, so the damage is the only reason for the refusal.
    const auto good = vt::bzip("data\\a.bin.bz2");
    // A form far longer than small form bodies usually are.
    std::vector<std::string> longList;
    std::string longExpected;
    // The multiplier shares no factor with the prime 10007, so the 5000 numbers are distinct and
    // out of order: 0, 7919, 5831 and so on. The digests compress badly, which keeps the body long
    // after bzip2.
    for (int i = 0; i < 5000; ++i) {
        longList.push_back("missing\\" + std::to_string(i * 7919 % 10007) + vt::md5Hex(std::to_string(i)) + ".bz2");
        longExpected += page;
    }
    // A real file at the very end proves that the server worked through all the missing names
    // before it and kept the order.
    longList.push_back("data\\b.bin.bz2");
    longExpected += b;
    // 475 bytes that would ask for one file 99,999 times.
    const std::vector<std::string> sameFile(99999, "data\\a.bin.bz2");
    // Sizes matter in several rows. The NUL case gives its length of 16 explicitly, since a plain
    // literal would end at the NUL after 14 characters. The body over the limit passes it by the 6
    // characters of files=, the list over the limit by one byte. In the last row the first files
    // field is not bzip2, so reading that one would give 400.
    return {
        {"long list", vt::batchBody(longList), form, 200, longExpected},
        {"missing file in the middle", vt::batchBody({"data\\a.bin.bz2", "data\\none.bz2", "data\\b.bin.bz2"}), form,
         200, a + page + b},
        {"traversal", vt::batchBody({"..\\secret.txt.bz2", "data\\b.bin.bz2"}), form, 200, page + b},
        {"traversal with slashes", vt::batchBody({"data/../../secret.txt.bz2"}), form, 200, page},
        {"absolute name", vt::batchBody({"\\etc\\passwd.bz2"}), form, 200, page},
        {"drive name", vt::batchBody({"C:\\secret.txt.bz2"}), form, 200, page},
        {"link that leads out", vt::batchBody({"link.bz2"}), form, 200, page},
        {"not a .bz2", vt::batchBody({"files.xml"}), form, 200, page},
        {"empty name between two", vt::batchBody({"data\\a.bin.bz2", "", "data\\b.bin.bz2"}), form, 200, a + page + b},
        {"NUL in a name", vt::batchBodyOfList(std::string("data\\a.bin.bz2\0x", 16)), form, 200, page},
        {"no files field", "other=1", form, 400, ""},
        {"empty body", "", form, 400, ""},
        {"empty files field", "files=", form, 400, ""},
        {"not a form", vt::batchBody({"data\\a.bin.bz2"}), "text/plain", 400, ""},
        {"not bzip2", "files=hello", form, 400, ""},
        {"cut-off bzip2", "files=" + vt::percentEncode(good.substr(0, good.size() / 2)), form, 400, ""},
        {"data after the stream", "files=" + vt::percentEncode(good + "x"), form, 400, ""},
        {"two streams", "files=" + vt::percentEncode(good + good), form, 400, ""},
        {"empty list", vt::batchBodyOfList(""), form, 400, ""},
        {"list over the size limit", vt::batchBodyOfList(listOf(kf::kBatchMaxListBytes + 1, 'a')), form, 413, ""},
        {"too many names", vt::batchBodyOfList(manyNames), form, 413, ""},
        {"body over the limit", "files=" + std::string(kf::kBatchMaxBodyBytes, 'a'), form, 413, ""},
        {"answer over the limit", vt::batchBody(sameFile), form, 413, ""},
        {"last files field wins", "files=junk&" + vt::batchBody({"data\\b.bin.bz2"}), form, 200, b},
    };
}

TEST_F(FileServerTest, HostileBatchesGetTheirAnswerAndTheServerGoesOn) {
    const auto server = start();
    for (const auto& k : hostileBatches(a, b)) {
        SCOPED_TRACE(k.what);
        const auto answer = vt::httpPost(server->baseUrl() + "download.php", k.body, k.contentType);
        EXPECT_EQ(answer.status, k.status);
        // The two branches make a temporary string, a copy in the second case, and the const
        // reference keeps it alive to the end of the loop body.
        const auto& expected = k.expected.empty() ? kf::errorPage(static_cast<int>(k.status)) : k.expected;
        EXPECT_TRUE(answer.body == expected)
            << "answered " << answer.body.size() << " bytes: " << answer.body.substr(0, 200);
        // A normal download after each case pins a broken server to the request that caused it.
        EXPECT_EQ(vt::httpGet(server->baseUrl() + "data/a.bin.bz2").body, a);
    }
}

// Batch bodies and lists held at once share one bound: a batch that would pass it is
// refused with 503 before anything is sent, and what a batch held is given back when its
// answer ends.
TEST_F(FileServerTest, BatchesBeyondTheSharedMemoryAreRefusedUntilItIsFree) {
    auto options = kf::ServeOptions{root(), "127.0.0.1", 0, {}};
    // Room for 65,536 bytes across the batches in progress, set low so that a single list can pass
    // it.
    options.limits.batchMemoryBytes = 64 * 1024;
    kf::FileServer server(options);
    std::vector<std::string> names;
    // Each name is 44 characters, so 3000 of them come to more than twice the bound.
    for (int i = 0; i < 3000; ++i)
        names.push_back("missing\\" + vt::md5Hex(std::to_string(i)) + ".bz2"); // a list of about 120 KB
    const auto refused = vt::httpPost(server.baseUrl() + "download.php", vt::batchBody(names));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, kf::errorPage(503));
    const auto small = vt::batchBody({"data\\a.bin.bz2", "data\\b.bin.bz2"});
    // At 20 KiB each, three requests fit into 64 KiB and a fourth would not, so memory that was
    // not returned would soon turn an answer into a 503.
    for (int i = 0; i < 50; ++i) // 50 x 20 KiB held in turn: each is given back
        ASSERT_EQ(vt::httpPost(server.baseUrl() + "download.php", small).body, a + b) << i;
}

// A rule reads name=kind, with the replacement file for swap and an optional count after colons.
// Rule names use forward slashes yet also match batch names sent with backslashes.
TEST_F(FileServerTest, FaultRulesMisbehaveAsToldAndThenServeNormally) {
    struct Case {
        const char* what;
        std::string rule;
        bool batch;
        // True when curl itself must report an error, which separates cut from short: both deliver
        // half the file, but only cut breaks the transfer.
        bool transferFails;
        long status;
        std::string body;
    };
    const auto page = kf::errorPage(404);
    // In a batch, error, empty and swap change only the file's own part, and the third file still
    // follows. Cut and short end the whole answer in the middle of the second file, so the last b
    // is absent. A batch error keeps status 200 because one status covers the three files.
    const std::vector<Case> cases = {
        {"GET error", "data/a.bin.bz2=error:1", false, false, 404, page},
        {"GET cut", "data/a.bin.bz2=cut:1", false, true, 200, a.substr(0, a.size() / 2)},
        {"GET short", "data/a.bin.bz2=short:1", false, false, 200, a.substr(0, a.size() / 2)},
        {"GET empty", "data/a.bin.bz2=empty:1", false, false, 200, ""},
        {"GET swap", "data/a.bin.bz2=swap:data/b.bin.bz2:1", false, false, 200, b},
        {"batch error", "data/a.bin.bz2=error:1", true, false, 200, b + page + b},
        {"batch cut", "data/a.bin.bz2=cut:1", true, true, 200, b + a.substr(0, a.size() / 2)},
        {"batch short", "data/a.bin.bz2=short:1", true, false, 200, b + a.substr(0, a.size() / 2)},
        {"batch empty", "data/a.bin.bz2=empty:1", true, false, 200, b + b},
        {"batch swap", "data/a.bin.bz2=swap:data/b.bin.bz2:1", true, false, 200, b + b + b},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new server for each case, so a rule's count starts unspent.
        const auto server = start({kf::parseFaultRule(k.rule)});
        const auto url = server->baseUrl() + (k.batch ? "download.php" : "data/a.bin.bz2");
        const auto body = vt::batchBody({"data\\b.bin.bz2", "data\\a.bin.bz2", "data\\b.bin.bz2"});
        const auto request = [&] { return k.batch ? vt::httpPost(url, body) : vt::httpGet(url); };
        const auto faulty = request();
        EXPECT_EQ(faulty.curlCode != 0, k.transferFails);
        EXPECT_EQ(faulty.status, k.status);
        EXPECT_EQ(faulty.body, k.body);
        // With a count of 1 the first request used up the rule, so the same request must now get
        // the true bytes.
        const auto normal = request(); // the count is spent
        EXPECT_EQ(normal.curlCode, 0);
        EXPECT_EQ(normal.body, k.batch ? b + a + b : a);
    }
}

// The two rules for files.xml fire in the order written, one per request: first the error, then
// the empty body, and the third request gets the manifest. The rule for b has no count and does
// not run out.
TEST_F(FileServerTest, RuleWithoutCountAlwaysFiresAndRulesForOneFileTakeTurns) {
    const auto server = start(kf::parseFaultRules("files.xml=error:1;files.xml=empty:1;data/b.bin.bz2=error"));
    const auto manifest = vt::readFile(root() / "files.xml");
    EXPECT_EQ(vt::httpGet(server->baseUrl() + "files.xml").status, 404);
    EXPECT_EQ(vt::httpGet(server->baseUrl() + "files.xml").body, "");
    EXPECT_EQ(vt::httpGet(server->baseUrl() + "files.xml").body, manifest);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(vt::httpGet(server->baseUrl() + "data/b.bin.bz2").status, 404);
}

TEST(FaultRuleTest, ParsesRulesAndRefusesMalformedOnes) {
    // The doubled semicolon leaves an empty piece, which is skipped, so three rules come out and
    // not four.
    const auto rules = kf::parseFaultRules("a.bz2=cut:2;;x/y.bz2=swap:z.bz2;files.xml=empty");
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].kind, kf::FaultKind::Cut);
    EXPECT_EQ(rules[0].count, 2u);
    EXPECT_EQ(rules[1].kind, kf::FaultKind::Swap);
    EXPECT_EQ(rules[1].other, "z.bz2");
    EXPECT_FALSE(rules[1].count.has_value());
    EXPECT_EQ(rules[2].name, "files.xml");
    // In order: no equals sign, no name, an unknown kind, swap without a target, swap with an
    // empty one, a count that is not a number, a negative count, and a part too many.
    for (const char* bad : {"a.bz2", "=error", "a=boom", "a=swap", "a=swap:", "a=error:x", "a=cut:-1", "a=error:1:2"})
        EXPECT_ANY_THROW(kf::parseFaultRule(bad)) << bad;
}

TEST_F(FileServerTest, ServesConcurrentClients) {
    const auto server = start();
    std::vector<std::thread> clients;
    // The threads only count correct answers, and the check is made once after they have joined.
    // It must be atomic because twelve threads raise it.
    std::atomic<int> good{0};
    for (int t = 0; t < 12; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (vt::httpPost(server->baseUrl() + "download.php",
                                 vt::batchBody({"data\\a.bin.bz2", "data\\b.bin.bz2"}))
                        .body == a + b)
                    ++good;
        });
    // Joining must come before the test ends: the threads use locals by reference, and destroying
    // a joinable std::thread terminates the process.
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(good, 120);
}

TEST_F(FileServerTest, StopsAndRefusesConnectionsAfterwards) {
    auto server = start();
    const auto url = server->baseUrl() + "files.xml";
    EXPECT_EQ(vt::httpGet(url).status, 200);
    server->stop();
    // A second stop must do no harm; the server's destructor still runs after it as well.
    server->stop();
    // A curl error, not an HTTP status, is expected: nobody may be listening on the port any more.
    EXPECT_NE(vt::httpGet(url).curlCode, 0);
}

TEST_F(FileServerTest, RequestLogIsKeptOnlyWhenAskedForAndBounded) {
    const auto batch = vt::batchBody({"data\\a.bin.bz2", "data\\b.bin.bz2"});
    {
        auto options = kf::ServeOptions{root(), "127.0.0.1", 0, {}};
        // An empty optional turns the log off, while requests are still served as usual.
        options.log.reset();
        kf::FileServer server(options);
        EXPECT_EQ(vt::httpGet(server.baseUrl() + "files.xml").status, 200);
        EXPECT_EQ(vt::httpPost(server.baseUrl() + "download.php", batch).status, 200);
        EXPECT_TRUE(server.requests().empty());
    }
    auto options = kf::ServeOptions{root(), "127.0.0.1", 0, {}};
    // At most 3 records and 3 names in all. The second batch would bring the names to 4 and is
    // left out whole, but later requests are still logged while they fit. A plain GET adds no
    // names, so both GETs fit before the record bound stops the last one.
    options.log = kf::RequestLogBounds{3, 3};
    kf::FileServer server(options);
    EXPECT_EQ(vt::httpPost(server.baseUrl() + "download.php", batch).status, 200); // logged: 2 names
    EXPECT_EQ(vt::httpPost(server.baseUrl() + "download.php", batch).status, 200); // 4 names: not logged
    EXPECT_EQ(vt::httpGet(server.baseUrl() + "files.xml").status, 200);            // logged
    EXPECT_EQ(vt::httpGet(server.baseUrl() + "data/a.bin.bz2").status, 200);       // logged
    EXPECT_EQ(vt::httpGet(server.baseUrl() + "files.xml").status, 200);            // 4 records: not logged
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].names.size(), 2u);
    EXPECT_EQ(log[1].path, "/files.xml");
    EXPECT_EQ(log[2].path, "/data/a.bin.bz2");
    // The second batch and the last GET. Requests that did not fit are counted, so a full log can
    // be told from a quiet server.
    EXPECT_EQ(server.requestsNotLogged(), 2u);
}

// The real command under many large batches: its memory must not grow with them.
TEST_F(FileServerTest, ServeCommandKeepsNoRequestLog) {
    vt::ServeProcess serve(root());
    std::vector<std::string> names;
    for (int i = 0; i < 80000; ++i)
        names.push_back("missing\\a-rather-long-folder-name\\" + std::to_string(i) + ".bin"); // not looked up
    const auto body = vt::batchBody(names);
    // An ASSERT leaves only this lambda, so after a failure the loops below go on and the test is
    // still marked as failed.
    const auto post = [&] {
        const auto answer = vt::httpPost(serve.baseUrl() + "download.php", body);
        ASSERT_EQ(answer.status, 200);
        ASSERT_EQ(answer.body.size(), names.size() * kf::errorPage(404).size());
    };
    for (int i = 0; i < 5; ++i) // the allocator's pools settle
        post();
    // Measured after the warm-up, so memory the process takes once and keeps does not count as
    // growth.
    const long before = serve.residentKiB();
    for (int i = 0; i < 30; ++i)
        post();
    // A log of these names would take about 6 MiB per request, 180 MiB in all; without one,
    // what grows is the allocator's pools of the workers.
    EXPECT_LT(serve.residentKiB() - before, 100 * 1024) << "before: " << before << " KiB";
}

TEST(FileServerStartTest, RefusesAMissingFolder) {
    vt::TempDir dir;
    // The folder is checked when the server is constructed, so a wrong path fails at once and not
    // as a 404 on each request.
    EXPECT_ANY_THROW(kf::FileServer(kf::ServeOptions{dir / "none", "127.0.0.1", 0, {}}));
}

} // namespace
