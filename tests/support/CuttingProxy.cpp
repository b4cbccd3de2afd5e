/*
 * Relays HTTP requests from a loopback port to an upstream server and, by rule, answers with an
 * error status, ignores a Range or cuts a body short. An accept thread starts a thread for each
 * connection, which serves one request and closes. The server is asked for the whole file and the
 * proxy cuts the range out itself. Rules and the request log are shared under mutex_; connections_
 * belongs to the accept thread until stop() has joined it.
 */
#include "tests/support/CuttingProxy.h"
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vantorel::test {

namespace {

// Loops because send may take just part of the data. MSG_NOSIGNAL makes a write to a closed
// connection return an error instead of raising SIGPIPE, which would end the test process.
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

bool sendText(int fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

// Reads until `in` holds "\r\n\r\n"; false when the peer went first (or 10 s passed).
bool readHead(int fd, std::string& in) {
    char buffer[16384];
    while (in.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // The 10 s start afresh with each wait, so a slow sender that keeps sending is not
        // dropped.
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        // May also bring in the first bytes of the body; serve() splits them off after the head.
        in.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::string lower(std::string s) {
    for (auto& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The first line and the fields in the order they came, duplicates included. value() ignores case
// and takes the first match; a missing field gives an empty string, just like an empty one.
struct Head {
    std::string firstLine;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string value(const std::string& name) const {
        for (const auto& [k, v] : fields)
            if (lower(k) == lower(name))
                return v;
        return {};
    }
};

Head parseHead(const std::string& text) {
    Head h;
    std::size_t at = text.find("\r\n");
    h.firstLine = text.substr(0, at);
    while (at != std::string::npos && at + 2 < text.size()) {
        const std::size_t next = text.find("\r\n", at + 2);
        // `at` stands on the line break before the line. In "A\r\nB: c\r\n\r\n" it is 1 and `next`
        // is 7, so the line is the 7 - 1 - 2 = 4 characters "B: c". The following round finds an
        // empty line, which ends the head.
        const std::string line = text.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        at = next;
        if (line.empty())
            break;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ')
            v.erase(0, 1);
        h.fields.emplace_back(line.substr(0, colon), v);
    }
    return h;
}

// Returns a connected socket that the caller must close, or -1. There is no name lookup: the host
// must be an IPv4 address or "localhost". Without a colon the port is 80.
int connectTo(const std::string& hostPort) {
    const auto colon = hostPort.rfind(':');
    const std::string host = hostPort.substr(0, colon);
    const int port = colon == std::string::npos ? 80 : std::stoi(hostPort.substr(colon + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

std::string statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

} // namespace

CuttingProxy::CuttingProxy(std::string upstream, std::vector<RelayRule> rules, bool validators)
    : upstream_(std::move(upstream)), validators_(validators), rules_(std::move(rules)) {
    const LoopbackListener listener = listenOnLoopback(64);
    listenFd_ = listener.fd;
    port_ = listener.port;
    // Started last, because acceptLoop() reads listenFd_ at once.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

CuttingProxy::~CuttingProxy() { stop(); }

// The order matters. Once the accept thread is joined, nothing polls listenFd_ or adds to
// connections_, so the socket can be closed and the list walked without a lock.
void CuttingProxy::stop() {
    // The exchange lets one call do the work; a later one, such as the destructor's after an
    // explicit stop(), returns at once.
    if (stopping_.exchange(true))
        return;
    acceptThread_.join();
    ::close(listenFd_);
    for (auto& t : connections_)
        t.join();
    connections_.clear();
}

// Replaces the rules together with what was left of their counts. A connection that has already
// taken a rule keeps its own copy.
void CuttingProxy::setRules(std::vector<RelayRule> rules) {
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
}

// Returns a copy, since connection threads may still be adding to the log.
std::vector<RelayedRequest> CuttingProxy::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Takes the first rule of this kind that fits and uses up one of its count: 0 means spent, a
// negative count never runs out. An empty path fits every path. `out` is a copy, so the caller can
// run its `then` without holding mutex_.
bool CuttingProxy::takeRule(const std::string& path, bool range, RelayRule::Kind kind, RelayRule& out) {
    std::lock_guard lock(mutex_);
    for (auto& r : rules_) {
        if (r.kind != kind || r.count == 0 || (!r.path.empty() && r.path != path) || (r.rangesOnly && !range))
            continue;
        if (r.count > 0)
            --r.count;
        out = r;
        return true;
    }
    return false;
}

void CuttingProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // Waits in steps of 20 ms so that stopping_ is noticed; a blocking accept would leave
        // stop() stuck in its join.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The new thread owns `fd` and closes it after serve(), whichever way that returns.
        connections_.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

// Takes one request from reading to the last byte of the answer: a Status rule first, then the
// fetch from the server, then either a plain relay or the range and cut handling. It closes the
// server socket itself but leaves `client` to its caller.
void CuttingProxy::serve(int client) {
    std::string in;
    if (!readHead(client, in))
        return;
    const auto headEnd = in.find("\r\n\r\n") + 4;
    const Head request = parseHead(in.substr(0, headEnd));
    std::string body = in.substr(headEnd);
    const std::string lengthText = request.value("Content-Length");
    const std::size_t want = lengthText.empty() ? 0 : std::stoul(lengthText);
    char buffer[65536];
    while (body.size() < want) {
        const auto n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        body.append(buffer, static_cast<std::size_t>(n));
    }

    RelayedRequest seen;
    const auto sp1 = request.firstLine.find(' ');
    const auto sp2 = request.firstLine.find(' ', sp1 + 1);
    seen.method = request.firstLine.substr(0, sp1);
    std::string target = request.firstLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string upstream = upstream_;
    if (target.starts_with("http://")) {
        seen.absoluteTarget = true;
        const auto slash = target.find('/', 7);
        upstream = target.substr(7, slash - 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    seen.path = target;
    const std::string range = request.value("Range");
    // Only an open-ended range counts: "bytes=100-" has 10 characters, so substr(6, 3) gives
    // "100". "bytes=0-99" is treated as a request for the whole file.
    if (range.starts_with("bytes=") && range.back() == '-')
        seen.rangeStart = std::stoll(range.substr(6, range.size() - 7));
    RelayRule rule;
    std::size_t index = 0;
    // Must run before count(), which adds to the entry at `index`. An index stays valid when
    // requests_ grows and moves its entries; a reference would not.
    auto record = [&](int status) {
        seen.status = status;
        std::lock_guard lock(mutex_);
        index = requests_.size();
        requests_.push_back(seen);
    };
    auto count = [&](std::uint64_t n) {
        bodyBytes_ += n;
        std::lock_guard lock(mutex_);
        requests_[index].bytes += n;
    };

    // Decided before connecting, so the server never sees a request answered by a Status rule.
    if (takeRule(target, seen.rangeStart >= 0, RelayRule::Kind::Status, rule)) {
        const std::string page = "<html><body>" + std::to_string(rule.status) + "</body></html>";
        std::string answer = "HTTP/1.1 " + std::to_string(rule.status) + " " + statusText(rule.status) +
                             "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) + "\r\n";
        if (!rule.retryAfter.empty())
            answer += "Retry-After: " + rule.retryAfter + "\r\n";
        // Logged before the answer goes out, so a client that has its answer will find the request
        // in requests().
        record(rule.status);
        sendText(client, answer + "Connection: close\r\n\r\n" + page);
        // Runs after the answer is sent and with mutex_ free, so it may call setRules().
        if (rule.then)
            rule.then();
        return;
    }

    const int server = connectTo(upstream);
    if (server < 0) {
        record(502);
        sendText(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    std::string forward = seen.method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [k, v] : request.fields) {
        const std::string name = lower(k);
        // Without Range the server sends the whole file, from which the part is cut below. The
        // connection fields give way to the "close" added after the loop, which lets the end of
        // the stream mark the end of the answer.
        if (name != "range" && name != "connection" && name != "proxy-connection")
            forward += k + ": " + v + "\r\n";
    }
    forward += "Connection: close\r\n\r\n" + body;
    std::string answer;
    // On failure the client sees the connection close without an answer, and the request is not
    // logged.
    if (!sendText(server, forward) || !readHead(server, answer)) {
        ::close(server);
        return;
    }
    const auto answerHeadEnd = answer.find("\r\n\r\n") + 4;
    const Head response = parseHead(answer.substr(0, answerHeadEnd));
    std::string pending = answer.substr(answerHeadEnd);
    // Reads the three characters after the first space, "200" in "HTTP/1.1 200 OK".
    const int status = std::stoi(response.firstLine.substr(response.firstLine.find(' ') + 1, 3));
    const std::string total = response.value("Content-Length");
    const bool chunked = lower(response.value("Transfer-Encoding")).find("chunked") != std::string::npos;

    // Without a known length no range or cut can be worked out, so head and body go through
    // unchanged until the server closes.
    if (chunked || total.empty()) {
        // Passed on as it comes (a batch answer).
        record(status);
        sendAll(client, answer.data(), answer.size());
        for (;;) {
            const auto n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0 || !sendAll(client, buffer, static_cast<std::size_t>(n)))
                break;
            count(static_cast<std::uint64_t>(n));
        }
        ::close(server);
        return;
    }

    const std::uint64_t length = std::stoull(total);
    std::string etag;
    if (validators_ && status == 200) {
        // The tag belongs in the head, which goes out before the body, so the whole body has to be
        // collected first.
        while (pending.size() < length) {
            const auto n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        // Hashes the body byte by byte, so equal content gets an equal tag. It covers the whole
        // file even for a partial answer, so both kinds of answer carry the same tag.
        std::uint64_t h = 1469598103934665603ull;
        for (const char ch : pending)
            h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
        etag = "\"" + std::to_string(h) + "\"";
    }
    std::uint64_t start = 0;
    RelayRule ignore;
    // takeRule stands last in the condition, so an IgnoreRange rule is used up only by a request
    // that would otherwise get a partial answer.
    const bool partial = status == 200 && seen.rangeStart >= 0 &&
                         !takeRule(target, seen.rangeStart >= 0, RelayRule::Kind::IgnoreRange, ignore);
    if (partial) {
        start = static_cast<std::uint64_t>(seen.rangeStart);
        // With a length of 100, a start of 99 still sends one byte while 100 is refused. An empty
        // file refuses even a start of 0.
        if (start >= length) {
            record(416);
            sendText(client, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(length) +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            ::close(server);
            return;
        }
    }
    std::string head =
        "HTTP/1.1 " + std::to_string(partial ? 206 : status) + " " + statusText(partial ? 206 : status) + "\r\n";
    for (const auto& [k, v] : response.fields) {
        const std::string name = lower(k);
        // These fields describe the server's whole answer; the ones that fit this answer are added
        // below.
        if (name != "content-length" && name != "connection" && name != "content-range")
            head += k + ": " + v + "\r\n";
    }
    if (!etag.empty())
        head += "ETag: " + etag + "\r\n";
    if (partial)
        head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(length - 1) + "/" +
                std::to_string(length) + "\r\n";
    // For a length of 100 and a start of 40 the range reads "bytes 40-99/100" and the length is
    // 60. A whole answer has start 0 and announces all 100. A cut is not reflected here, so the
    // client can tell that bytes are missing.
    head += "Content-Length: " + std::to_string(length - start) + "\r\nConnection: close\r\n\r\n";
    record(partial ? 206 : status);
    if (!sendText(client, head)) {
        ::close(server);
        return;
    }
    // The largest value stands for no cut. Otherwise the offset counts from the start of the file,
    // not from the start of the range.
    std::uint64_t cutAt = UINT64_MAX;
    if (status == 200 && takeRule(target, seen.rangeStart >= 0, RelayRule::Kind::CutAt, rule))
        cutAt = rule.offset;
    // `at`: the file offset of the next byte from the server.
    std::uint64_t at = 0;
    // Sends the piece of a block that lies between `start` and `cutAt`, and returns false once the
    // client is gone or the cut is reached. With start 40, cutAt 70 and a block of 64 bytes at 32,
    // it sends the 30 bytes from data + 8, moves `at` to 96 and returns false. Blocks wholly
    // before `start` just move `at`.
    auto pass = [&](const char* data, std::size_t n) {
        const std::uint64_t from = std::max(at, start);
        const std::uint64_t to = std::min(at + n, cutAt);
        bool ok = true;
        if (to > from) {
            ok = sendAll(client, data + (from - at), static_cast<std::size_t>(to - from));
            if (ok)
                count(to - from);
        }
        at += n;
        return ok && at < cutAt;
    };
    // Holds the body bytes that came with the head, or the whole body if it was read for the tag;
    // in that case the loop below has nothing left to do.
    bool going = pending.empty() || pass(pending.data(), pending.size());
    while (going && at < length && !stopping_) {
        pollfd p{server, POLLIN, 0};
        // A silent server brings the loop back here every 100 ms, so stopping_ is checked and
        // stop() can join this thread.
        if (::poll(&p, 1, 100) == 0)
            continue;
        const auto n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        going = pass(buffer, static_cast<std::size_t>(n));
    }
    ::close(server);
    if (at >= cutAt) {
        // Runs before the shutdown, so its effect is in place by the time the client sees the
        // stream end.
        if (rule.then)
            rule.then();
        // The connection ends before the announced length. (A reset instead would make the
        // client lose what it had not read yet, so the cut would fall anywhere before.)
        ::shutdown(client, SHUT_WR);
    }
}

} // namespace vantorel::test
