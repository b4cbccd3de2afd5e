/*
 * Moves request heads, bodies and answers over one socket, polling with a deadline wherever it has
 * to wait. Whatever readHead receives lands in buffered_; it cuts one head off the front, and
 * readBody drains what is left there before it turns to the socket. Both body directions share one
 * rate window: readBody opens its own, while send continues the one already open, so startRate has
 * to come before an answer. Breaking the idle or rate limit marks the socket for a reset, which
 * happens when the owner closes it.
 */
#include "tools/kitforge/serve/HttpConnection.h"

#include "tools/kitforge/serve/HttpRequestHead.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace vantorel::kitforge {

namespace {

constexpr std::size_t kReceiveBytes = 65536;

// Rounds up, so 0.3 ms left polls for 1 ms instead of spinning on a zero timeout. A passed
// deadline gives 0, and the 60000 cap keeps the value within int; wait simply loops for longer
// deadlines.
int millisecondsUntil(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// A connection ended for breaking a limit is reset when closed: what the system still holds
// for it is dropped at once instead of trickling out.
bool resetOnClose(int socket) {
    const linger reset{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    // False lets a caller return this result directly as its own failure.
    return false;
}

} // namespace

// windowStart_ copies lastActivity_, which works because the class declares lastActivity_ first;
// members are initialised in declaration order.
HttpConnection::HttpConnection(int socket, const ConnectionLimits& limits)
    : socket_(socket), limits_(limits), lastActivity_(Clock::now()), windowStart_(lastActivity_) {}

// The deadline is checked before each poll, so one that has passed yields TimedOut even with data
// waiting. Hang-up and error count as Ready: the recv or send that follows then reports them.
HttpConnection::Wait HttpConnection::wait(short events, Clock::time_point until) const {
    while (true) {
        if (Clock::now() >= until)
            return Wait::TimedOut;
        pollfd p{socket_, events, 0};
        const int n = ::poll(&p, 1, millisecondsUntil(until));
        if (n > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) ? Wait::Ready : Wait::Failed;
        if (n < 0 && errno != EINTR)
            return Wait::Failed;
    }
}

HttpConnection::HeadRead HttpConnection::readHead(std::string& head) {
    const auto deadline = Clock::now() + limits_.headerDeadline;
    lastActivity_ = Clock::now();
    std::size_t searched = 0;
    while (true) {
        const auto end = buffered_.find("\r\n\r\n", searched);
        // Reads come in chunks, so a complete head can arrive already past the limit; it is
        // refused just like an unfinished one.
        if (end != std::string::npos && end + 4 > kMaxRequestHeadBytes)
            return HeadRead::TooLarge;
        if (end != std::string::npos) {
            head = buffered_.substr(0, end + 4);
            buffered_.erase(0, end + 4);
            return HeadRead::Complete;
        }
        if (buffered_.size() > kMaxRequestHeadBytes)
            return HeadRead::TooLarge;
        // The blank line may be split between two reads, so the search steps back three bytes:
        // with 100 bytes buffered and ending in "\r\n\r", it resumes at 97 and finds the end once
        // "\n" arrives.
        searched = buffered_.size() < 3 ? 0 : buffered_.size() - 3;
        // Each received piece renews the idle limit but not the deadline, so a head trickling in
        // byte by byte still ends on time.
        const auto until = std::min(deadline, lastActivity_ + limits_.idleLimit);
        const auto waited = wait(POLLIN, until);
        // A client that began a head and stalled is reset; one that asked for nothing more
        // may still be reading the last answer, which a plain close lets it finish.
        if (waited == Wait::TimedOut && !buffered_.empty())
            resetOnClose(socket_);
        if (waited != Wait::Ready)
            return HeadRead::Ended;
        char chunk[4096];
        const auto got = ::recv(socket_, chunk, sizeof chunk, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return HeadRead::Ended;
        if (got > 0) {
            buffered_.append(chunk, static_cast<std::size_t>(got));
            lastActivity_ = Clock::now();
        }
    }
}

void HttpConnection::startRate() {
    windowStart_ = Clock::now();
    windowBytes_ = 0;
    lastActivity_ = windowStart_;
}

// The rate is judged once per window, not per piece: with a 10 s window and a 1000 byte minimum,
// 999 bytes at its end fail, while 1000 open a new window counting from zero. A surplus is not
// carried over.
bool HttpConnection::rateHeld(std::uint64_t moved, bool receiving) {
    windowBytes_ += moved;
    const auto now = Clock::now();
    if (moved > 0)
        lastActivity_ = now;
    if (receiving && now - lastActivity_ >= limits_.idleLimit)
        return resetOnClose(socket_);
    if (now - windowStart_ < limits_.rateWindow)
        return true;
    if (windowBytes_ < limits_.minRateBytes)
        return resetOnClose(socket_);
    windowStart_ = now;
    windowBytes_ = 0;
    return true;
}

// The earliest moment at which rateHeld could refuse, so a wait wakes up in time to ask it.
HttpConnection::Clock::time_point HttpConnection::rateDeadline(bool receiving) const {
    const auto windowEnd = windowStart_ + limits_.rateWindow;
    return receiving ? std::min(lastActivity_ + limits_.idleLimit, windowEnd) : windowEnd;
}

bool HttpConnection::readBody(std::uint64_t length, std::string& body) {
    body.clear();
    // Takes no more than the body: with a length of 10 and 25 bytes buffered, 15 stay for the next
    // readHead.
    const auto fromBuffer = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffered_.size()));
    body.append(buffered_, 0, fromBuffer);
    buffered_.erase(0, fromBuffer);
    startRate();
    std::string chunk(kReceiveBytes, '\0');
    while (body.size() < length) {
        // A timeout is not an error here: recv then finds nothing, and rateHeld decides with 0
        // bytes moved.
        if (wait(POLLIN, rateDeadline(true)) == Wait::Failed)
            return false;
        // Asking only for what is missing leaves the bytes of a following request in the socket.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReceiveBytes, length - body.size()));
        const auto got = ::recv(socket_, chunk.data(), want, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (got > 0)
            body.append(chunk.data(), static_cast<std::size_t>(got));
        if (!rateHeld(got > 0 ? static_cast<std::uint64_t>(got) : 0, true))
            return false;
    }
    return true;
}

bool HttpConnection::send(const char* data, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would by default end the whole process.
        const auto n = ::send(socket_, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const auto moved = n > 0 ? static_cast<std::size_t>(n) : 0;
        sent += moved;
        if (!rateHeld(moved, false))
            return false;
        // Polls only when nothing could be written; after a partial write it tries again at once.
        if (sent < length && moved == 0 && wait(POLLOUT, rateDeadline(false)) == Wait::Failed)
            return false;
    }
    return true;
}

void HttpConnection::closeGently() {
    ::shutdown(socket_, SHUT_WR);
    // Draining ends after two seconds, after 16 MiB or when the peer closes, whichever comes
    // first, so a client that keeps sending cannot hold the thread.
    const auto until = Clock::now() + std::chrono::seconds(2);
    std::uint64_t dropped = 0;
    char chunk[65536];
    while (dropped < (16u << 20) && wait(POLLIN, until) == Wait::Ready) {
        const auto got = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return;
        dropped += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    }
}

} // namespace vantorel::kitforge
