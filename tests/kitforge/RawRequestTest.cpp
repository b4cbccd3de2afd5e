// The built-in server's answers to requests that a plain HTTP client library never sends:
// oversized or malformed heads, bodies of unknown length, a client that waits for
// "100 Continue" before its body.
#include "tools/kitforge/serve/BatchRequest.h"
#include "tools/kitforge/serve/ErrorPage.h"
#include "tools/kitforge/serve/FileServer.h"
#include "tools/kitforge/serve/HttpRequestHead.h"

#include "tests/support/Files.h"
#include "tests/support/Http.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kf = vantorel::kitforge;
namespace vt = vantorel::test;

namespace {

// One connection to the server, sending and receiving raw bytes with a 5 s limit.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void send(const std::string& bytes) {
        [[maybe_unused]] const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // What arrives until `enough` is in it, the server closes, or 5 s pass.
    std::string receive(const std::string& enough = {}) {
        std::string got;
        while (enough.empty() || got.find(enough) == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                break;
            char buffer[65536];
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int fd_;
};

std::string answerWith(int status, const char* reason) {
    const auto page = kf::errorPage(status);
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\nConnection: close\r\n\r\n" + page;
}

TEST(RawRequestTest, MalformedRequestsGetTheirStatusAndTheConnectionCloses) {
    vt::TempDir dir;
    vt::writeFile(dir / "files.xml", "<files/>");
    kf::FileServer server(kf::ServeOptions{dir.path(), "127.0.0.1", 0, {}});
    struct Case {
        const char* what;
        std::string request;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"head over the limit",
         "GET /files.xml HTTP/1.1\r\nX: " + std::string(kf::kMaxRequestHeadBytes, 'a') + "\r\n\r\n",
         answerWith(431, "Request Header Fields Too Large")},
        {"other HTTP version", "GET /files.xml HTTP/3.0\r\n\r\n", answerWith(505, "HTTP Version Not Supported")},
        {"garbage", "\x16\x03\x01 hello\r\n\r\n", answerWith(400, "Bad Request")},
        {"body of unknown length", "POST /download.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfiles\r\n",
         answerWith(501, "Not Implemented")},
        {"body over the limit",
         "POST /download.php HTTP/1.1\r\nContent-Length: " + std::to_string(kf::kBatchMaxBodyBytes + 1) + "\r\n\r\n",
         answerWith(413, "Payload Too Large")},
        {"other method", "DELETE /files.xml HTTP/1.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/html\r\nContent-Length: " +
             std::to_string(kf::errorPage(405).size()) + "\r\n\r\n" + kf::errorPage(405)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        RawClient client(server.port());
        client.send(k.request);
        EXPECT_EQ(client.receive(k.answer.size() > 0 ? "</html>\n" : ""), k.answer);
    }
}

TEST(RawRequestTest, AClientThatWaitsForContinueGetsItThenItsAnswer) {
    vt::TempDir dir;
    const auto stream = vt::bzip("content");
    vt::writeFile(dir / "a.bin.bz2", stream);
    kf::FileServer server(kf::ServeOptions{dir.path(), "127.0.0.1", 0, {}});
    const auto body = vt::batchBody({"a.bin.bz2"});
    RawClient client(server.port());
    client.send("POST /download.php HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Expect: 100-continue\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(client.receive("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send(body);
    const auto answer = client.receive(stream);
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + stream));
    // The connection stays open for the next request.
    client.send("GET /a.bin.bz2 HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client.receive(stream).ends_with(stream));
}

} // namespace
