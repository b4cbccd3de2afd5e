/*
 * Plays scripted replies to real sockets. One thread accepts connections and gives each its own
 * thread, which reads a single request, looks its path up in replies_ and sends the reply before
 * the socket is closed. The connection threads only read replies_, so they share it without a
 * lock. stopping_ ends the accept loop and the scripted waits, and stop joins the threads.
 */
#include "tests/support/ScriptedServer.h"
#include "tests/support/LoopbackListener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vantorel::test {

namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a peer that has gone away
// into a false result instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const auto n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads the request head and any body its Content-Length announces; returns the path.
std::string readRequest(int fd) {
    std::string in;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t want = 0;
    while (true) {
        if (headEnd == std::string::npos) {
            headEnd = in.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const auto at = in.find("Content-Length:");
                // 15 is the length of "Content-Length:"; stoul skips the space after it.
                if (at != std::string::npos && at < headEnd)
                    want = std::stoul(in.substr(at + 15));
            }
        }
        // The 4 is the blank line's "\r\n\r\n": with headEnd 100 and a body of 20, reading goes on
        // until 124 bytes are in.
        if (headEnd != std::string::npos && in.size() >= headEnd + 4 + want)
            break;
        pollfd p{fd, POLLIN, 0};
        // Five seconds of silence end the reading, and whatever has arrived is used.
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    // The path stands between the first two spaces, as in "GET /files.xml HTTP/1.1". A request
    // line without both gives an empty path.
    const auto space = in.find(' ');
    const auto end = in.find(' ', space + 1);
    return space == std::string::npos || end == std::string::npos ? std::string()
                                                                  : in.substr(space + 1, end - space - 1);
}

} // namespace

ScriptedReply ScriptedReply::ok(const std::string& body) {
    ScriptedReply r;
    r.bytes =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // Needed because the member's default was computed while bytes was still empty, which left it
    // at 0.
    r.sendAtOnce = r.bytes.size();
    return r;
}

ScriptedReply ScriptedReply::status(int code, const std::string& reason, const std::string& body) {
    ScriptedReply r;
    r.bytes = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + body;
    r.sendAtOnce = r.bytes.size();
    return r;
}

ScriptedReply ScriptedReply::untilClose(const std::string& body) {
    ScriptedReply r;
    r.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    r.sendAtOnce = r.bytes.size();
    return r;
}

ScriptedServer::ScriptedServer(std::map<std::string, ScriptedReply> replies) : replies_(std::move(replies)) {
    const LoopbackListener listener = listenOnLoopback(16);
    listenFd_ = listener.fd;
    port_ = listener.port;
    // Started last, since the loop uses the socket set just above.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() { stop(); }

void ScriptedServer::stop() {
    // A later call, such as the destructor's after an explicit stop, returns here and joins
    // nothing twice.
    if (stopping_.exchange(true))
        return;
    // The accept thread must end first: it polls the listening socket and adds to connections_.
    acceptThread_.join();
    ::close(listenFd_);
    std::lock_guard lock(mutex_);
    for (auto& t : connections_)
        t.join();
    connections_.clear();
}

// Sleeps in slices of at most 20 ms so that a stop is noticed soon; 50 ms becomes about 20, 20 and
// 10. True means the whole duration has passed, false that the server is stopping.
bool ScriptedServer::sleepUnlessStopped(std::chrono::milliseconds duration) const {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
    return false;
}

void ScriptedServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The short timeout lets the loop look at stopping_ again when nobody connects.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before the request is read, so a client that sends nothing counts too.
        ++accepted_;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

void ScriptedServer::serve(int fd) {
    const std::string path = readRequest(fd);
    const auto found = replies_.find(path);
    if (found == replies_.end()) {
        const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(fd, notFound.data(), notFound.size());
        return;
    }
    const ScriptedReply& reply = found->second;
    if (reply.delay.count() > 0 && !sleepUnlessStopped(reply.delay))
        return;
    // sendAtOnce may be larger than the reply, which must not be read past its end.
    const std::size_t first = std::min(reply.sendAtOnce, reply.bytes.size());
    if (!sendAll(fd, reply.bytes.data(), first))
        return;
    // Without a trickle the rest is never sent: 100 bytes with sendAtOnce 40 end after 40.
    if (reply.trickle.count() > 0) {
        // A step of 0 would never advance. With 100 bytes, 40 sent and a step of 25, the pieces
        // are 25, 25 and 10.
        const std::size_t step = std::max<std::size_t>(reply.trickleBytes, 1);
        for (std::size_t i = first; i < reply.bytes.size(); i += step)
            if (!sleepUnlessStopped(reply.trickle) ||
                !sendAll(fd, reply.bytes.data() + i, std::min(step, reply.bytes.size() - i)))
                return;
    }
    // In practice this holds the connection until stop; the caller closes the socket afterwards.
    if (reply.stall)
        sleepUnlessStopped(std::chrono::hours(1));
}

} // namespace vantorel::test
