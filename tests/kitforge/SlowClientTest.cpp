// Slow and stalled clients cannot keep the built-in server from serving others, and the
// connection timeout ends those on which nothing moves.
#include "tools/kitforge/serve/FileServer.h"

#include "platform/ParallelFor.h"
#include "tests/kitforge/ServeProcess.h"
#include "tests/support/Files.h"
#include "tests/support/Http.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kf = vantorel::kitforge;
namespace vt = vantorel::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A client socket to 127.0.0.1:`port`, from the loopback address `from` when given; a
// small receive buffer makes a slow reader slow.
int connectTo(int port, int receiveBuffer = 0, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0) << from;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

void sendText(int fd, const std::string& text) {
    [[maybe_unused]] const auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Reads at most `bytes` without waiting; -1 once the server has closed or reset the
// connection (with `bytes` 0, only a reset is seen).
long readSome(int fd, std::size_t bytes) {
    if (bytes == 0) {
        pollfd p{fd, 0, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) ? -1 : 0;
    }
    std::string buffer(bytes, '\0');
    const auto got = ::recv(fd, buffer.data(), bytes, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        return -1;
    return got < 0 ? 0 : got;
}

class SlowClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        vt::writeFile(root() / "files.xml", "<files><head timestamp=\"0\"/></files>\n");
        big = vt::sampleContent(4u << 20, 7);
        vt::writeFile(root() / "big.bin.bz2", big);
        small = vt::bzip("small file");
        vt::writeFile(root() / "small.bin.bz2", small);
    }
    std::filesystem::path root() const { return dir / "release"; }

    vt::TempDir dir;
    std::string big, small;
};

// 100 clients that send one header line every 5 s and 100 that read a large file at
// 64 KB/s: a normal client is still served at once, again and again.
TEST_F(SlowClientTest, TwoHundredSlowClientsDoNotDelayANormalOne) {
    kf::ServeOptions options{root(), "127.0.0.1", 0, {}};
    options.limits.connectionsPerAddress = 0; // all from one address here
    kf::FileServer server(options);
    std::vector<int> loris, readers;
    for (int i = 0; i < 100; ++i) {
        loris.push_back(connectTo(server.port()));
        sendText(loris.back(), "GET /files.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        readers.push_back(connectTo(server.port(), 16384));
        sendText(readers.back(), "GET /big.bin.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    std::atomic<bool> done{false};
    std::thread slow([&] {
        auto nextLine = Clock::now() + 5s;
        while (!done) {
            std::this_thread::sleep_for(100ms);
            for (const int fd : readers)
                readSome(fd, 6400); // 64 KB/s
            if (Clock::now() >= nextLine) {
                for (const int fd : loris)
                    sendText(fd, "X-Slow: 1\r\n");
                nextLine += 5s;
            }
        }
    });

    const auto manifest = vt::readFile(root() / "files.xml");
    const auto batch = vt::batchBody({"small.bin.bz2", "small.bin.bz2"});
    std::this_thread::sleep_for(500ms);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        auto started = Clock::now();
        const auto get = vt::httpGet(server.baseUrl() + "files.xml");
        const auto getTook = Clock::now() - started;
        started = Clock::now();
        const auto post = vt::httpPost(server.baseUrl() + "download.php", batch);
        const auto postTook = Clock::now() - started;
        EXPECT_EQ(get.body, manifest);
        EXPECT_EQ(post.body, small + small);
        EXPECT_LT(getTook, 1s) << std::chrono::duration<double>(getTook).count() << " s";
        EXPECT_LT(postTook, 1s) << std::chrono::duration<double>(postTook).count() << " s";
        std::this_thread::sleep_for(1s);
    }
    // The slow readers were served all along, not shut out.
    int open = 0;
    for (const int fd : readers)
        open += readSome(fd, 1) >= 0;
    EXPECT_EQ(open, 100);
    done = true;
    slow.join();
    for (const int fd : loris)
        ::close(fd);
    for (const int fd : readers)
        ::close(fd);
}

// The real command under 1,100 half-sent heads from 20 addresses: the clients cost it no
// threads, and a normal client is still served.
TEST_F(SlowClientTest, HalfSentHeadsTakeNoThreads) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 1200)
        GTEST_SKIP() << "needs 1,200 descriptors";
    const auto soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    vt::ServeProcess serve(root());
    const auto port = std::stoi(serve.baseUrl().substr(serve.baseUrl().rfind(':') + 1));
    std::vector<int> heads;
    for (int i = 0; i < 1100; ++i) {
        const auto from = "127.0.0." + std::to_string(2 + i % 20); // 55 each, within the bound
        heads.push_back(connectTo(port, 0, from.c_str()));
        sendText(heads.back(), "GET /files.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    std::this_thread::sleep_for(500ms);
    const auto cores = static_cast<long>(vantorel::platform::usableCores());
    EXPECT_LE(serve.threads(), 2 * cores + 4);
    EXPECT_EQ(vt::httpGet(serve.baseUrl() + "small.bin.bz2").body, small);
    for (const int fd : heads)
        ::close(fd);
    limit.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The connection timeout ends a connection on which nothing moves, soon after it passes;
// one that stalls while an answer waits to be sent is reset, so the system drops what it
// still held for it.
TEST_F(SlowClientTest, TheTimeoutEndsStalledConnections) {
    struct Case {
        const char* what;
        std::function<void(int)> client; // runs until the connection ends or it gives up
    };
    // Sends `first`, then waits until the server closes the connection (or 10 s pass).
    auto stall = [](std::string first) {
        return [=](int fd) {
            sendText(fd, first);
            const auto until = Clock::now() + 10s;
            while (Clock::now() < until && readSome(fd, 4096) >= 0)
                std::this_thread::sleep_for(50ms);
        };
    };
    // Asks for the large file and reads nothing.
    auto readNothing = [](int fd) {
        sendText(fd, "GET /big.bin.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until && readSome(fd, 0) >= 0)
            std::this_thread::sleep_for(50ms);
    };
    const std::vector<Case> cases = {
        {"head that stops half-way", stall("GET /files.xml HTTP/1.1\r\n")},
        {"kept-alive connection with nothing more to ask", stall("GET /files.xml HTTP/1.1\r\nHost: a\r\n\r\n")},
        {"body that stops half-way",
         stall("POST /download.php HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: 100000\r\n\r\nfiles=")},
        {"reader that reads nothing", readNothing},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        kf::ServeOptions options{root(), "127.0.0.1", 0, {}};
        options.limits.connectionTimeoutSeconds = 1;
        options.limits.sendBufferBytes = 16384;
        kf::FileServer server(options);
        const int fd = connectTo(server.port(), 16384);
        const auto started = Clock::now();
        k.client(fd);
        const auto took = Clock::now() - started;
        EXPECT_LT(took, 4s) << std::chrono::duration<double>(took).count() << " s";
        ::close(fd);
        // The server goes on serving.
        EXPECT_EQ(vt::httpGet(server.baseUrl() + "small.bin.bz2").body, small);
    }
}

// A client that reads slowly but steadily is never taken for a stalled one: its pauses
// are much shorter than the timeout, though the system lets the server write only after
// the client has drained a good part of the send buffer.
TEST_F(SlowClientTest, ASlowSteadyReaderGetsEverything) {
    kf::ServeOptions options{root(), "127.0.0.1", 0, {}};
    options.limits.connectionTimeoutSeconds = 2;
    options.limits.sendBufferBytes = 16384;
    const auto part = big.substr(0, 150000);
    vt::writeFile(root() / "part.bin.bz2", part);
    kf::FileServer server(options);
    const int fd = connectTo(server.port(), 4096);
    sendText(fd, "GET /part.bin.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::string got;
    const auto until = Clock::now() + 30s;
    while (Clock::now() < until) { // 25 KB/s: about 6 s in all
        std::string buffer(2500, '\0');
        const auto n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        if (n > 0)
            got.append(buffer.data(), static_cast<std::size_t>(n));
        std::this_thread::sleep_for(100ms);
    }
    ::close(fd);
    const auto bodyAt = got.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    EXPECT_TRUE(got.substr(bodyAt + 4) == part) << got.size() - bodyAt - 4 << " of " << part.size() << " bytes";
}

} // namespace
