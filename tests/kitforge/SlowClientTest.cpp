// Slow and stalled clients cannot keep the built-in server from serving others, and the
// connection limits end them.
#include "tools/kitforge/serve/FileServer.h"

#include "tests/support/Files.h"
#include "tests/support/Http.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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

// A client socket to 127.0.0.1:`port`; a small receive buffer makes a slow reader slow.
int connectTo(int port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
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
    kf::FileServer server(kf::ServeOptions{root(), "127.0.0.1", 0, {}});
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

// Each limit ends the connection of a client that breaks it, soon after it is broken.
TEST_F(SlowClientTest, LimitsEndSlowConnections) {
    struct Case {
        const char* what;
        kf::ConnectionLimits limits;
        std::function<void(int)> client; // runs until the connection ends or it gives up
        std::chrono::milliseconds endsWithin;
    };
    auto limits = [](std::chrono::milliseconds header, std::chrono::milliseconds idle, std::uint64_t minBytes,
                     std::chrono::milliseconds window) {
        kf::ConnectionLimits l;
        l.headerDeadline = header;
        l.idleLimit = idle;
        l.minRateBytes = minBytes;
        l.rateWindow = window;
        return l;
    };
    // Sends `line` every `every` until the server closes the connection (or 10 s pass).
    auto trickleHead = [](std::string first, std::string line, std::chrono::milliseconds every) {
        return [=](int fd) {
            sendText(fd, first);
            const auto until = Clock::now() + 10s;
            while (Clock::now() < until && readSome(fd, 4096) >= 0) {
                std::this_thread::sleep_for(every);
                sendText(fd, line);
            }
        };
    };
    // Asks for the large file and reads `perTick` bytes every 100 ms until the end.
    auto slowRead = [](std::size_t perTick) {
        return [=](int fd) {
            sendText(fd, "GET /big.bin.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            const auto until = Clock::now() + 10s;
            while (Clock::now() < until && readSome(fd, perTick) >= 0)
                std::this_thread::sleep_for(100ms);
        };
    };
    const std::vector<Case> cases = {
        {"head that never ends, a line every 200 ms", limits(1000ms, 5000ms, 32768, 10000ms),
         trickleHead("GET /files.xml HTTP/1.1\r\n", "X-Slow: 1\r\n", 200ms), 3000ms},
        {"head that stops half-way", limits(5000ms, 1000ms, 32768, 10000ms),
         trickleHead("GET /files.xml HTTP/1.1\r\n", "", 100ms), 3000ms},
        {"kept-alive connection with nothing more to ask", limits(5000ms, 1000ms, 32768, 10000ms),
         trickleHead("GET /files.xml HTTP/1.1\r\n\r\n", "", 100ms), 3000ms},
        {"body that trickles", limits(5000ms, 5000ms, 32768, 1000ms),
         trickleHead("POST /download.php HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: 100000\r\n\r\nfiles=",
                     "a", 100ms),
         4000ms},
        {"reader at 10 KB/s", limits(5000ms, 5000ms, 65536, 1000ms), slowRead(1000), 4000ms},
        {"reader that reads nothing", limits(5000ms, 5000ms, 32768, 1000ms), slowRead(0), 4000ms},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        kf::ServeOptions options{root(), "127.0.0.1", 0, {}};
        options.limits = k.limits;
        kf::FileServer server(options);
        const int fd = connectTo(server.port(), 16384);
        const auto started = Clock::now();
        k.client(fd);
        const auto took = Clock::now() - started;
        EXPECT_LT(took, k.endsWithin) << std::chrono::duration<double>(took).count() << " s";
        ::close(fd);
        // The server goes on serving.
        EXPECT_EQ(vt::httpGet(server.baseUrl() + "small.bin.bz2").body, small);
    }
}

// A reader at a normal pace gets the whole file under the same limits.
TEST_F(SlowClientTest, AReaderAboveTheMinimumRateGetsEverything) {
    kf::ServeOptions options{root(), "127.0.0.1", 0, {}};
    options.limits.minRateBytes = 65536;
    options.limits.rateWindow = 1000ms;
    kf::FileServer server(options);
    const auto answer = vt::httpGet(server.baseUrl() + "big.bin.bz2");
    EXPECT_EQ(answer.curlCode, 0);
    EXPECT_TRUE(answer.body == big);
}

} // namespace
