// Request heads as the built-in server reads them: what it takes and what it refuses.
#include "tools/kitforge/serve/HttpRequestHead.h"

#include <gtest/gtest.h>

namespace kf = vantorel::kitforge;

namespace {

// Parses complete request heads given as strings, with no socket involved. The parser returns a
// status and a head: 200 means the head was accepted and its fields can be read, any other value
// is the error to answer with. The tests go from one head that uses many fields, through path
// decoding and connection defaults, to a table of malformed heads and their statuses.
TEST(HttpRequestHeadTest, ReadsWhatTheServerNeeds) {
    // Header names come in mixed case and the length has spaces around it, so the checks below
    // need case-blind names and trimmed values. The close in the Connection list wins over the
    // keep-alive before it.
    const auto parsed =
        kf::parseRequestHead("POST /download.php?x=1 HTTP/1.1\r\nHost: a\r\n"
                             "content-length:  42 \r\nCONTENT-TYPE: application/x-www-form-urlencoded\r\n"
                             "Expect: 100-Continue\r\nConnection: keep-alive, Close\r\n\r\n");
    ASSERT_EQ(parsed.status, 200);
    EXPECT_EQ(parsed.head.method, "POST");
    EXPECT_EQ(parsed.head.path, "/download.php");
    EXPECT_EQ(parsed.head.contentLength, 42u);
    EXPECT_EQ(parsed.head.contentType, "application/x-www-form-urlencoded");
    EXPECT_TRUE(parsed.head.expectContinue);
    EXPECT_FALSE(parsed.head.keepAlive);
    EXPECT_FALSE(parsed.head.transferEncoding);
}

TEST(HttpRequestHeadTest, PathsAreDecodedButNotTidied) {
    struct Case {
        std::string target, path;
    };
    // Decoding happens once and resolves nothing: %2e%2e comes out as a real dot-dot, so whoever
    // opens the file must refuse it. The NUL case states 15 bytes because the literal would
    // otherwise end at the NUL. Escapes without two hex digits stay as written.
    const std::vector<Case> cases = {
        {"/data/a+b.bz2", "/data/a+b.bz2"}, {"/m%C3%BAsica%2Fx.bz2", "/m\xC3\xBAsica/x.bz2"},
        {"/%2e%2e/secret", "/../secret"},   {"/files.xml%00.bz2", std::string("/files.xml\0.bz2", 15)},
        {"/bad%zz%4", "/bad%zz%4"},
    };
    for (const auto& k : cases) {
        const auto parsed = kf::parseRequestHead("GET " + k.target + " HTTP/1.1\r\n\r\n");
        ASSERT_EQ(parsed.status, 200) << k.target;
        EXPECT_EQ(parsed.head.path, k.path) << k.target;
        EXPECT_TRUE(parsed.head.keepAlive);
    }
    // The default depends on the version: HTTP/1.0 closes unless keep-alive is asked for, HTTP/1.1
    // stays open unless told to close.
    EXPECT_FALSE(kf::parseRequestHead("GET / HTTP/1.0\r\n\r\n").head.keepAlive);
    EXPECT_TRUE(kf::parseRequestHead("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n").head.keepAlive);
    EXPECT_TRUE(kf::parseRequestHead("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n").head.transferEncoding);
}

TEST(HttpRequestHeadTest, RefusesMalformedHeads) {
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    // The long target is one byte over the limit, counting its leading slash. Another HTTP version
    // gives 505, another protocol just 400. The huge length has twenty nines, more than 64 bits
    // can hold, and must not wrap to a small number.
    const std::vector<Case> cases = {
        {"no blank line", "GET / HTTP/1.1\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"relative target", "GET files.xml HTTP/1.1\r\n\r\n", 400},
        {"space in the target", "GET /a b HTTP/1.1\r\n\r\n", 400},
        {"bad method", "G(T / HTTP/1.1\r\n\r\n", 400},
        {"target too long", "GET /" + std::string(kf::kMaxRequestTargetBytes, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"other version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"not HTTP", "GET / FTP/1.0\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", 400},
        {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
        {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
    };
    for (const auto& k : cases)
        EXPECT_EQ(kf::parseRequestHead(k.head).status, k.status) << k.what;
    // Repeated lengths that agree leave no doubt where the body ends, so they are accepted.
    EXPECT_EQ(kf::parseRequestHead("POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n").status, 200);
}

} // namespace
