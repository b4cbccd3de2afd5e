// The built-in server's answers to requests that a plain HTTP client library never sends:
// oversized or malformed heads, bodies of unknown length, a client that waits for
// "100 Continue" before its body, many requests on one connection.
#include "tools/kitforge/common/RequestBounds.h"
#include "tools/kitforge/serve/BatchRequest.h"
#include "tools/kitforge/serve/ErrorPage.h"
#include "tools/kitforge/serve/FileServer.h"

#include "tests/kitforge/RawClient.h"
#include "tests/support/Files.h"
#include "tests/support/Http.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace kf = vantorel::kitforge;
namespace vt = vantorel::test;

namespace {

// Each is answered with its status and the connection ends after the answer. `ours`: the
// answer is the server's own error page (the others come from the HTTP library).
TEST(RawRequestTest, MalformedRequestsGetTheirStatusAndTheConnectionCloses) {
    vt::TempDir dir;
    vt::writeFile(dir / "files.xml", "<files/>");
    kf::FileServer server(kf::ServeOptions{dir.path(), "127.0.0.1", 0, {}});
    struct Case {
        const char* what;
        std::string request;
        int status;
        bool ours;
    };
    const std::size_t memory = kf::ServeOptions{}.limits.memoryPerConnection;
    const std::vector<Case> cases = {
        {"head over the connection's memory",
         "GET /files.xml HTTP/1.1\r\nHost: a\r\nX: " + std::string(memory, 'a') + "\r\n\r\n", 431, false},
        {"target over the limit", "GET /" + std::string(kf::kMaxRequestTargetBytes, 'a') + " HTTP/1.1\r\n\r\n", 414,
         true},
        {"other HTTP version", "GET /files.xml HTTP/3.0\r\n\r\n", 505, false},
        {"not HTTP", "GET / FTP/1.0\r\n\r\n", 400, false},
        {"garbage", "\x16\x03\x01 hello\r\n\r\n", 400, false},
        {"relative target", "GET files.xml HTTP/1.1\r\nHost: a\r\n\r\n", 400, true},
        {"space in the target", "GET /a b HTTP/1.1\r\nHost: a\r\n\r\n", 400, true},
        {"bad method", "G(T /files.xml HTTP/1.1\r\nHost: a\r\n\r\n", 400, true},
        {"header without colon", "GET /files.xml HTTP/1.1\r\nHost\r\n\r\n", 400, false},
        {"length not a number", "POST /download.php HTTP/1.1\r\nHost: a\r\nContent-Length: 1e3\r\n\r\n", 400, false},
        {"negative length", "POST /download.php HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400, false},
        {"two different lengths",
         "POST /download.php HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, true},
        {"body of unknown length",
         "POST /download.php HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfiles\r\n", 501, true},
        {"body over the limit",
         "POST /download.php HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(kf::kBatchMaxBodyBytes + 1) +
             "\r\n\r\n",
         413, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        vt::RawClient client(server.port());
        client.send(k.request);
        std::string bytes;
        EXPECT_TRUE(client.receiveAll(bytes)) << "the connection stayed open";
        const auto answers = vt::parseAnswers(bytes);
        ASSERT_GE(answers.size(), 1u) << bytes.substr(0, 300);
        EXPECT_EQ(answers[0].status, k.status);
        EXPECT_EQ(answers[0].header("Connection"), "close");
        if (k.ours) {
            EXPECT_EQ(answers[0].body, kf::errorPage(k.status));
            EXPECT_EQ(answers[0].header("Content-Type"), "text/html");
        }
    }
    // The server goes on serving.
    EXPECT_EQ(vt::httpGet(server.baseUrl() + "files.xml").body, "<files/>");
}

// Answers the client could have sent a next request after keep the connection open.
TEST(RawRequestTest, OtherMethodsAreRefusedAndTheConnectionGoesOn) {
    vt::TempDir dir;
    vt::writeFile(dir / "files.xml", "<files/>");
    kf::FileServer server(kf::ServeOptions{dir.path(), "127.0.0.1", 0, {}});
    vt::RawClient client(server.port());
    client.send("DELETE /files.xml HTTP/1.1\r\nHost: a\r\n\r\n"
                "POST /other.php HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc"
                "GET /files.xml HTTP/1.1\r\nHost: a\r\n\r\n");
    const auto answers = vt::parseAnswers(client.receive("<files/>"));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].status, 405);
    EXPECT_EQ(answers[0].body, kf::errorPage(405));
    EXPECT_EQ(answers[1].status, 404);
    EXPECT_EQ(answers[1].body, kf::errorPage(404));
    EXPECT_EQ(answers[2].status, 200);
    EXPECT_EQ(answers[2].body, "<files/>");
}

TEST(RawRequestTest, AClientThatWaitsForContinueGetsItThenItsAnswer) {
    vt::TempDir dir;
    const auto stream = vt::bzip("content");
    vt::writeFile(dir / "a.bin.bz2", stream);
    kf::FileServer server(kf::ServeOptions{dir.path(), "127.0.0.1", 0, {}});
    const auto body = vt::batchBody({"a.bin.bz2"});
    vt::RawClient client(server.port());
    client.send("POST /download.php HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Expect: 100-continue\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(client.receive("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send(body);
    const auto answer = client.receive(stream);
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + stream));
    // The connection stays open for the next request.
    client.send("GET /a.bin.bz2 HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(client.receive(stream).ends_with(stream));
}

// Many requests sent at once on one connection are all answered whole, in order, however
// many there are; the last, which asks to close, says so and the connection ends after it.
TEST(RawRequestTest, PipelinedRequestsAreAllAnsweredAndTheLastSaysClose) {
    vt::TempDir dir;
    const auto a = vt::sampleContent(300000, 3);
    vt::writeFile(dir / "a.bin.bz2", a);
    vt::writeFile(dir / "files.xml", "<files/>");
    kf::FileServer server(kf::ServeOptions{dir.path(), "127.0.0.1", 0, {}});
    const auto body = vt::batchBody({"a.bin.bz2", "none.bz2"});
    std::string requests;
    const int count = 150;
    for (int i = 0; i < count; ++i) {
        if (i % 3 == 0)
            requests += "GET /a.bin.bz2 HTTP/1.1\r\nHost: a\r\n";
        else if (i % 3 == 1)
            requests += "HEAD /files.xml HTTP/1.1\r\nHost: a\r\n";
        else
            requests += "POST /download.php HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n";
        requests += i + 1 == count ? "Connection: close\r\n\r\n" : "\r\n";
        if (i % 3 == 2)
            requests += body;
    }
    vt::RawClient client(server.port());
    client.send(requests);
    std::string bytes;
    EXPECT_TRUE(client.receiveAll(bytes));
    // HEAD answers carry no body: read them apart.
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const auto answers = vt::parseAnswers(bytes.substr(at), i % 3 == 1);
        ASSERT_FALSE(answers.empty());
        const auto& answer = answers[0];
        EXPECT_EQ(answer.status, 200);
        const std::size_t bodySize = i % 3 == 1 ? 0 : answer.body.size();
        at = bytes.find("\r\n\r\n", at) + 4 + bodySize;
        if (i % 3 == 0) {
            EXPECT_TRUE(answer.body == a);
        } else if (i % 3 == 2) {
            EXPECT_TRUE(answer.body == a + kf::errorPage(404));
        }
        EXPECT_EQ(answer.header("Connection").has_value(), i + 1 == count);
    }
    EXPECT_EQ(at, bytes.size());
}

} // namespace
