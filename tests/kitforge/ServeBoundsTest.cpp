// What one client may hold of the built-in server: a fair share of the batch memory, a
// bounded number of connections, a batch only as long as it moves at a floor pace; and
// memory that runs out is a 503, never the end of the server.
#include "tools/kitforge/serve/FileServer.h"

#include "tests/kitforge/RawClient.h"
#include "tests/kitforge/ServeProcess.h"
#include "tests/support/Files.h"
#include "tests/support/Http.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace kf = vantorel::kitforge;
namespace vt = vantorel::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A connection to 127.0.0.1:`port` from the loopback address `from` (any of 127.0.0.0/8),
// so one test can play several clients; a small receive buffer makes a slow reader slow.
int connectFrom(const char* from, int port, int receiveBuffer = 4096) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0) << from;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string batchRequest(const std::string& body, bool close = false) {
    return "POST /download.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           std::string(close ? "Connection: close\r\n" : "") + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Whether the server has closed or reset the connection (what it sent is left unread).
bool closedByServer(int fd) {
    char c;
    const auto n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The head of the answer on `fd`, read in small pieces so that little of the body is taken
// with it; empty when the server closed first or 5 s passed.
std::string readHead(int fd) {
    std::string got;
    const auto until = Clock::now() + 5s;
    while (got.find("\r\n\r\n") == std::string::npos && Clock::now() < until) {
        char c[256];
        const auto n = ::recv(fd, c, sizeof c, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return {};
        if (n > 0)
            got.append(c, static_cast<std::size_t>(n));
        else
            std::this_thread::sleep_for(5ms);
    }
    return got.substr(0, got.find("\r\n\r\n") + 4);
}

// Reads `pace` bytes every 100 ms until the server ends the connection (true) or `limit`
// passes; `got` counts what arrived.
bool readAtPace(int fd, std::size_t pace, std::chrono::seconds limit, std::size_t& got) {
    const auto until = Clock::now() + limit;
    std::string buffer(pace, '\0');
    while (Clock::now() < until) {
        const auto n = ::recv(fd, buffer.data(), pace, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return true;
        if (n > 0)
            got += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// A list of `count` names of files that are not in the release, about 44 bytes each.
std::string missingNames(std::size_t count) {
    std::string list;
    char name[64];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%smissing\\%08zu-abcdefghijklmnopqrstuvwxy.bz2", i ? "*" : "", i);
        list += name;
    }
    return list;
}

class ServeBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vt::writeFile(root() / "files.xml", "<files><head timestamp=\"0\"/></files>\n");
        small = vt::bzip("small file");
        vt::writeFile(root() / "small.bin.bz2", small);
        large = vt::sampleContent(1u << 20, 3);
        vt::writeFile(root() / "large.bin.bz2", large);
    }
    std::filesystem::path root() const { return dir / "release"; }

    vt::TempDir dir;
    std::string small, large;
};

// One address that posts batches of missing names and reads nothing holds at most its
// share of the batch memory; the rest is refused with 503 and Retry-After, and a player
// at another address is served meanwhile. Closing its connections gives the share back.
TEST_F(ServeBoundsTest, OneAddressCannotTakeTheBatchMemoryFromOthers) {
    kf::ServeOptions options;
    options.root = root();
    options.limits.batchMemoryBytes = 4u << 20; // 512 KiB an address
    options.limits.sendBufferBytes = 16384;
    kf::FileServer server(options);
    const auto hostile = batchRequest(vt::batchBodyOfList(missingNames(5000))); // about 240 KB held
    std::vector<int> held;
    int served = 0, refused = 0;
    for (int i = 0; i < 24; ++i) {
        const int fd = connectFrom("127.0.0.2", server.port());
        sendAll(fd, hostile);
        const auto head = vt::parseAnswers(readHead(fd), true);
        ASSERT_EQ(head.size(), 1u) << i;
        if (head[0].status == 200) {
            ++served;
        } else {
            ++refused;
            EXPECT_EQ(head[0].status, 503);
            EXPECT_TRUE(head[0].header("Retry-After").has_value());
        }
        held.push_back(fd); // reads no more
    }
    EXPECT_GE(served, 1);
    EXPECT_LE(served, 2);
    EXPECT_EQ(refused, 24 - served);

    const auto player = vt::httpPost(server.baseUrl() + "download.php", vt::batchBody({"small.bin.bz2"}));
    EXPECT_EQ(player.status, 200);
    EXPECT_EQ(player.body, small);

    for (const int fd : held)
        ::close(fd);
    int status = 0;
    for (const auto until = Clock::now() + 5s; status != 200 && Clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        const int fd = connectFrom("127.0.0.2", server.port());
        sendAll(fd, hostile);
        const auto head = vt::parseAnswers(readHead(fd), true);
        status = head.empty() ? 0 : head[0].status;
        ::close(fd);
    }
    EXPECT_EQ(status, 200);
}

// A batch that moves slower than the floor for longer than the grace time ends its
// connection, as a body that arrives or as an answer that is read; one that keeps the pace
// is served whole.
TEST_F(ServeBoundsTest, BatchesSlowerThanTheFloorAreEnded) {
    struct Case {
        const char* what;
        bool slowUpload;
        std::size_t readPace; // bytes every 100 ms
        bool whole;
    };
    const std::vector<Case> cases = {
        {"answer read at 8 KB/s", false, 800, false},
        {"body sent at 10 KB/s", true, 0, false},
        {"answer read at 500 KB/s", false, 50000, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        kf::ServeOptions options;
        options.root = root();
        options.limits.sendBufferBytes = 16384;
        options.limits.batchFloorBytesPerSecond = 64 * 1024;
        options.limits.batchGraceSeconds = 1;
        kf::FileServer server(options);
        const int fd = connectFrom("127.0.0.2", server.port(), k.whole ? 1 << 20 : 4096);
        const auto started = Clock::now();
        std::size_t got = 0;
        bool ended = false;
        if (k.slowUpload) {
            sendAll(fd, "POST /download.php HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: 300000\r\n\r\nfiles=");
            for (int i = 0; i < 150 && !ended; ++i) { // 15 s at most
                sendAll(fd, std::string(1000, 'A'));
                std::this_thread::sleep_for(100ms);
                ended = closedByServer(fd);
            }
        } else {
            sendAll(fd, batchRequest(vt::batchBody({"large.bin.bz2"}), true));
            ended = readAtPace(fd, k.readPace, 15s, got);
        }
        const auto took = Clock::now() - started;
        ::close(fd);
        EXPECT_TRUE(ended);
        EXPECT_LT(took, 8s) << std::chrono::duration<double>(took).count() << " s";
        if (k.whole)
            EXPECT_GT(got, large.size());
        else
            EXPECT_LT(got, large.size());
        EXPECT_EQ(vt::httpPost(server.baseUrl() + "download.php", vt::batchBody({"small.bin.bz2"})).body, small);
    }
}

// Connections one address may hold are bounded; more are closed as they arrive, while
// other addresses are served.
TEST_F(ServeBoundsTest, ConnectionsOfOneAddressAreBounded) {
    kf::ServeOptions options;
    options.root = root();
    options.limits.connectionsPerAddress = 4;
    kf::FileServer server(options);
    std::vector<int> heads;
    for (int i = 0; i < 4; ++i) {
        heads.push_back(connectFrom("127.0.0.2", server.port()));
        sendAll(heads.back(), "GET /files.xml HTTP/1.1\r\n");
    }
    std::this_thread::sleep_for(200ms);
    const auto askSmall = [&] {
        const int fd = connectFrom("127.0.0.2", server.port());
        sendAll(fd, "GET /small.bin.bz2 HTTP/1.1\r\nHost: a\r\n\r\n");
        const auto head = vt::parseAnswers(readHead(fd), true);
        ::close(fd);
        return head.empty() ? 0 : head[0].status;
    };
    EXPECT_EQ(askSmall(), 0); // closed unanswered
    EXPECT_EQ(vt::httpGet(server.baseUrl() + "small.bin.bz2").body, small);
    ::close(heads.front()); // one ended: the address may connect again
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(askSmall(), 200);
    for (std::size_t i = 1; i < heads.size(); ++i)
        ::close(heads[i]);
}

// Servers started while it lives have one malloc arena, so that every allocation they make
// counts against an address-space limit at once (the arenas of other threads reserve space
// ahead, which later allocations would take without asking for more).
struct OneArena {
    OneArena() { ::setenv("MALLOC_ARENA_MAX", "1", 1); }
    ~OneArena() { ::unsetenv("MALLOC_ARENA_MAX"); }
};

// Sets the soft address-space limit of process `pid` to `bytes` (RLIM_INFINITY: none), as
// an operator's LimitAS= or ulimit -v would.
void limitAddressSpace(pid_t pid, rlim_t bytes) {
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, nullptr, &limit), 0);
    limit.rlim_cur = bytes == RLIM_INFINITY ? limit.rlim_max : std::min(bytes, limit.rlim_max);
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
}

// Heads of batches that announce the largest body and send none take no memory: under an
// address-space limit 300 of them leave the real command serving.
TEST_F(ServeBoundsTest, AnnouncedBodiesReserveNothing) {
    const OneArena arena;
    vt::ServeProcess serve(root());
    const auto port = std::stoi(serve.baseUrl().substr(serve.baseUrl().rfind(':') + 1));
    EXPECT_EQ(vt::httpGet(serve.baseUrl() + "small.bin.bz2").body, small);
    limitAddressSpace(serve.pid(), static_cast<rlim_t>(serve.addressSpaceKiB() + 256 * 1024) * 1024);
    std::vector<int> heads;
    for (int i = 0; i < 300; ++i) { // 30 from each of ten addresses
        const auto from = "127.0.0." + std::to_string(2 + i % 10);
        heads.push_back(connectFrom(from.c_str(), port));
        sendAll(heads.back(), "POST /download.php HTTP/1.1\r\nHost: a\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: 4194304\r\n\r\n");
    }
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(serve.running());
    EXPECT_EQ(vt::httpGet(serve.baseUrl() + "small.bin.bz2").body, small);
    EXPECT_EQ(vt::httpPost(serve.baseUrl() + "download.php", vt::batchBody({"small.bin.bz2"})).body, small);
    for (const int fd : heads)
        ::close(fd);
}

// An allocation that fails while a batch is read is answered 503 with Retry-After, where
// the list's decoder takes its tables or where the list grows; the server goes on, and
// serves the same batch once memory is there again.
TEST_F(ServeBoundsTest, MemoryThatRunsOutIsA503NotTheEnd) {
    const auto body = vt::batchBodyOfList(missingNames(80000)); // a list of 3.5 MB
    struct Case {
        const char* what;
        long headroomKiB; // address space left to the server
    };
    const std::vector<Case> cases = {
        {"no room for the decoder's tables (3.6 MB)", 1024},
        {"room for the tables, not for the list", 6 * 1024},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const OneArena arena;
        vt::ServeProcess serve(root());
        const auto port = std::stoi(serve.baseUrl().substr(serve.baseUrl().rfind(':') + 1));
        EXPECT_EQ(vt::httpPost(serve.baseUrl() + "download.php", vt::batchBody({"small.bin.bz2"})).body, small);
        limitAddressSpace(serve.pid(), static_cast<rlim_t>(serve.addressSpaceKiB() + k.headroomKiB) * 1024);
        const int fd = connectFrom("127.0.0.1", port);
        sendAll(fd, batchRequest(body, true));
        const auto starved = vt::parseAnswers(readHead(fd), true);
        ::close(fd);
        ASSERT_EQ(starved.size(), 1u);
        EXPECT_EQ(starved[0].status, 503);
        EXPECT_TRUE(starved[0].header("Retry-After").has_value());
        EXPECT_TRUE(serve.running());
        limitAddressSpace(serve.pid(), RLIM_INFINITY);
        const auto fed = vt::httpPost(serve.baseUrl() + "download.php", body);
        EXPECT_EQ(fed.status, 200);
        EXPECT_GT(fed.body.size(), 80000u * 100);
        EXPECT_TRUE(serve.running());
    }
}

} // namespace
