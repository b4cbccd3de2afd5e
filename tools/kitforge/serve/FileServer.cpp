#include "tools/kitforge/serve/FileServer.h"

#include "platform/Exception.h"
#include "tools/kitforge/common/PathRules.h"
#include "tools/kitforge/serve/BatchRequest.h"
#include "tools/kitforge/serve/ErrorPage.h"
#include "tools/kitforge/serve/FaultPlan.h"
#include "tools/kitforge/serve/HttpConnection.h"
#include "tools/kitforge/serve/HttpRequestHead.h"
#include "tools/kitforge/serve/ServedFile.h"
#include "tools/kitforge/serve/StreamedBody.h"
#include "tools/kitforge/serve/WorkerPool.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vantorel::kitforge {

namespace {

constexpr const char* kBinaryType = "application/octet-stream";

std::string contentTypeOf(std::string_view name) {
    if (name.ends_with(".xml"))
        return "application/xml";
    return kBinaryType;
}

const char* reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

// An answer: its status, its type and the body it promises. The body may hold less than
// `length` (the "cut" fault): the connection then ends where the body runs out.
struct Answer {
    int status = 200;
    std::string type;
    std::unique_ptr<StreamedBody> body = std::make_unique<StreamedBody>();
    std::uint64_t length = 0;
};

Answer errorAnswer(int status) {
    Answer answer;
    answer.status = status;
    answer.type = "text/html";
    auto page = errorPage(status);
    answer.length = page.size();
    answer.body->addBytes(std::move(page));
    return answer;
}

Answer bodyAnswer(std::unique_ptr<StreamedBody> body, std::uint64_t length, std::string type) {
    Answer answer;
    answer.type = std::move(type);
    answer.body = std::move(body);
    answer.length = length;
    return answer;
}

// Sends the answer; false when the connection must end (a failed write, or a body that
// holds less than it promised).
bool sendAnswer(HttpConnection& connection, Answer& answer, bool withBody, bool keepAlive) {
    connection.startRate();
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) +
                       "\r\nContent-Type: " + answer.type + "\r\nContent-Length: " + std::to_string(answer.length) +
                       "\r\n" + (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
    if (!connection.send(head))
        return false;
    if (!withBody)
        return true;
    std::uint64_t offset = 0;
    while (offset < answer.length) {
        const bool sent = answer.body->send(offset, [&](const char* data, std::size_t n) {
            if (!connection.send(data, n))
                return false;
            offset += n;
            return true;
        });
        if (!sent)
            return false;
    }
    return true;
}

// A listening socket for `host`:`port` (0 picks a free port); -1 when none can be had.
int listenOn(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (auto* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1024) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

int portOf(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

} // namespace

class FileServer::Impl {
public:
    explicit Impl(ServeOptions options)
        : options_(std::move(options)), faults_(options_.faults), workers_(options_.limits.maxConnections) {}
    ~Impl() { stop(); }

    void start();
    void stop();
    int port() const { return port_; }
    const ServeOptions& options() const { return options_; }
    std::vector<RequestRecord> requests() const {
        std::lock_guard lock(logMutex_);
        return log_;
    }
    std::size_t requestsNotLogged() const {
        std::lock_guard lock(logMutex_);
        return notLogged_;
    }

private:
    void log(const std::string& method, const std::string& path, const std::vector<std::string>& names = {}) {
        if (!options_.log)
            return;
        std::lock_guard lock(logMutex_);
        if (log_.size() >= options_.log->records || names.size() > options_.log->names - loggedNames_) {
            ++notLogged_;
            return;
        }
        loggedNames_ += names.size();
        log_.push_back({method, path, names});
    }
    void acceptLoop();
    void serveConnection(int fd);
    // Answers one request; false when the connection must end after it.
    bool serveRequest(HttpConnection& connection, const std::string& headText);
    Answer handleGet(const HttpRequestHead& head);
    Answer handleBatch(const HttpRequestHead& head, const std::string& body);
    std::optional<ServedFile> find(std::string_view name) const { return findServedFile(root_, name); }

    ServeOptions options_;
    std::filesystem::path root_;
    FaultPlan faults_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    int port_ = 0;
    WorkerPool workers_;
    std::mutex connectionsMutex_;
    std::set<int> connections_; // open client sockets, ended by stop()
    bool stopping_ = false;
    mutable std::mutex logMutex_;
    std::vector<RequestRecord> log_;
    std::size_t loggedNames_ = 0;
    std::size_t notLogged_ = 0;
};

void FileServer::Impl::start() {
    std::error_code ec;
    root_ = std::filesystem::canonical(options_.root, ec);
    if (ec || !std::filesystem::is_directory(root_))
        throw platform::Exception("not a folder: " + options_.root.string());
    listener_ = listenOn(options_.bind, options_.port);
    if (listener_ < 0)
        throw platform::Exception(options_.port == 0
                                      ? "cannot listen on " + options_.bind
                                      : "cannot listen on " + options_.bind + ":" + std::to_string(options_.port));
    port_ = portOf(listener_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(listener_);
        throw platform::Exception("cannot start the server");
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

void FileServer::Impl::stop() {
    if (!acceptor_.joinable())
        return;
    {
        std::lock_guard lock(connectionsMutex_);
        stopping_ = true;
        for (const int fd : connections_)
            ::shutdown(fd, SHUT_RDWR);
    }
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_[1], &wake, 1);
    acceptor_.join();
    workers_.shutdown();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void FileServer::Impl::acceptLoop() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) // wait for connections to end
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        {
            std::lock_guard lock(connectionsMutex_);
            if (stopping_ || connections_.size() >= options_.limits.maxConnections) {
                ::close(fd);
                continue;
            }
            connections_.insert(fd);
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes); // no wait for delayed ACKs
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &options_.limits.sendBufferBytes, sizeof(int));
        workers_.run([this, fd] { serveConnection(fd); });
    }
}

void FileServer::Impl::serveConnection(int fd) {
    HttpConnection connection(fd, options_.limits);
    for (std::size_t served = 0; served < options_.limits.maxRequestsPerConnection; ++served) {
        std::string head;
        const auto read = connection.readHead(head);
        if (read == HttpConnection::HeadRead::TooLarge) {
            auto answer = errorAnswer(431);
            sendAnswer(connection, answer, true, false);
            connection.closeGently();
            break;
        }
        if (read != HttpConnection::HeadRead::Complete || !serveRequest(connection, head))
            break;
    }
    std::lock_guard lock(connectionsMutex_);
    connections_.erase(fd);
    ::close(fd);
}

bool FileServer::Impl::serveRequest(HttpConnection& connection, const std::string& headText) {
    const auto parsed = parseRequestHead(headText);
    const auto& head = parsed.head;
    auto refuse = [&connection](int status) {
        auto answer = errorAnswer(status);
        sendAnswer(connection, answer, true, false);
        connection.closeGently();
        return false;
    };
    if (parsed.status != 200)
        return refuse(parsed.status);
    if (head.transferEncoding)
        return refuse(501);
    const std::uint64_t bodyLength = head.contentLength.value_or(0);
    const bool batch = head.method == "POST" && head.path == "/download.php";
    if (bodyLength > kBatchMaxBodyBytes) {
        if (batch)
            log(head.method, head.path);
        return refuse(413);
    }
    std::string body;
    if (bodyLength > 0) {
        if (head.expectContinue && !connection.send(std::string("HTTP/1.1 100 Continue\r\n\r\n")))
            return false;
        if (!connection.readBody(bodyLength, body))
            return false;
    }

    Answer answer;
    if (batch)
        answer = handleBatch(head, body);
    else if (head.method == "GET" || head.method == "HEAD")
        answer = handleGet(head);
    else if (head.method == "POST")
        answer = errorAnswer(404);
    else
        answer = errorAnswer(405);
    return sendAnswer(connection, answer, head.method != "HEAD", head.keepAlive) && head.keepAlive;
}

Answer FileServer::Impl::handleGet(const HttpRequestHead& head) {
    log(head.method, head.path);
    const std::string name = head.path.size() > 1 ? head.path.substr(1) : std::string();
    const auto fault = faults_.take(name);
    auto file = find(name);
    if (fault && fault->kind == FaultKind::Swap)
        file = find(fault->other);
    if (!file || (fault && fault->kind == FaultKind::Error))
        return errorAnswer(404);

    auto body = std::make_unique<StreamedBody>();
    const auto type = contentTypeOf(name);
    if (!fault || fault->kind == FaultKind::Swap) {
        body->addFile(file->path, file->size);
        return bodyAnswer(std::move(body), file->size, type);
    }
    switch (fault->kind) {
    case FaultKind::Empty:
        return bodyAnswer(std::move(body), 0, type);
    case FaultKind::Cut:
        body->addFile(file->path, file->size / 2);
        return bodyAnswer(std::move(body), file->size, type);
    case FaultKind::Short:
        body->addFile(file->path, file->size / 2);
        return bodyAnswer(std::move(body), file->size / 2, type);
    default:
        return errorAnswer(404);
    }
}

Answer FileServer::Impl::handleBatch(const HttpRequestHead& head, const std::string& body) {
    auto batch = parseBatchRequest(head.contentType, body);
    log(head.method, head.path, batch.names);
    if (batch.status != 200)
        return errorAnswer(batch.status);

    auto answer = std::make_unique<StreamedBody>();
    std::optional<std::uint64_t> promised; // set when a fault ends the answer early
    for (const auto& sent : batch.names) {
        const auto name = toSlashes(sent);
        auto fault = faults_.take(name);
        auto file = name.ends_with(".bz2") ? find(name) : std::nullopt;
        if (fault && fault->kind == FaultKind::Swap)
            file = find(fault->other);
        if (!file || (fault && fault->kind == FaultKind::Error)) {
            answer->addBytes(errorPage(404));
        } else if (!fault || fault->kind == FaultKind::Swap) {
            answer->addFile(file->path, file->size);
        } else if (fault->kind != FaultKind::Empty) {
            const auto before = answer->partsLength();
            answer->addFile(file->path, file->size / 2);
            promised = fault->kind == FaultKind::Cut ? before + file->size : answer->partsLength();
            break;
        }
        if (answer->partsLength() > kBatchMaxAnswerBytes)
            return errorAnswer(413);
    }
    const auto length = promised.value_or(answer->partsLength());
    return bodyAnswer(std::move(answer), length, kBinaryType);
}

FileServer::FileServer(ServeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->start(); }

FileServer::~FileServer() { impl_->stop(); }

int FileServer::port() const { return impl_->port(); }

std::string FileServer::baseUrl() const {
    const auto& host = impl_->options().bind;
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port()) + "/";
}

void FileServer::stop() { impl_->stop(); }

std::vector<RequestRecord> FileServer::requests() const { return impl_->requests(); }

std::size_t FileServer::requestsNotLogged() const { return impl_->requestsNotLogged(); }

} // namespace vantorel::kitforge
