#include "tools/kitforge/serve/FileServer.h"

#include "platform/Exception.h"
#include "platform/ParallelFor.h"
#include "tools/kitforge/common/PathRules.h"
#include "tools/kitforge/common/RequestBounds.h"
#include "tools/kitforge/serve/BatchAnswer.h"
#include "tools/kitforge/serve/BatchRequest.h"
#include "tools/kitforge/serve/ClientAddress.h"
#include "tools/kitforge/serve/ErrorPage.h"
#include "tools/kitforge/serve/FaultPlan.h"
#include "tools/kitforge/serve/FileRange.h"
#include "tools/kitforge/serve/MemoryBudget.h"
#include "tools/kitforge/serve/RateFloor.h"
#include "tools/kitforge/serve/ServedFile.h"

#include <linux/openat2.h>
#include <microhttpd.h>
#include <sys/syscall.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <strings.h>

namespace vantorel::kitforge {

namespace {

constexpr const char* kBinaryType = "application/octet-stream";
constexpr std::size_t kBatchBlockBytes = 64 * 1024; // what one write of a batch answer holds

std::string contentTypeOf(std::string_view name) {
    if (name.ends_with(".xml"))
        return "application/xml";
    return kBinaryType;
}

// A listening socket for `host`:`port` (0 picks a free port) whose accepted connections
// inherit `sendBuffer`; -1 when none can be had.
int listenOn(const std::string& host, int port, int sendBuffer) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (auto* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (sendBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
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

// True when a write to a closed connection cannot kill the process: SIGPIPE is ignored or
// blocked in the thread that starts the server (its threads inherit the mask).
bool sigpipeHandled() {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        return true;
    sigset_t mask;
    return ::pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGPIPE) == 1;
}

unsigned descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1u << 20;
    return static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20));
}

// Opens `name` under the folder `root` in one call, the kernel refusing any path that
// would lead out of it. -1 with errno: EXDEV/ELOOP for a path it will not judge (an
// absolute link), ENOSYS where the call is missing; the caller then takes the long way.
int openBeneath(int root, const std::string& name) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK; // a FIFO must not block the open
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, root, name.c_str(), &how, sizeof how));
}

// What one request carries from its first call to its end.
struct Request {
    bool started = false;
    bool targetTooLong = false;
    bool badTarget = false;  // not a path, or with white space in it
    bool escapedNul = false; // the path held "%00", which no name may contain
    bool batch = false;
    bool overBudget = false; // the rest of its body is read and dropped, then 503
    std::string address;     // the client's, as its share of the budget is counted
    std::string body;
    BudgetShare share;
    std::optional<RateFloor> bodyFloor; // a batch's body
};

// Owned by the response that sends it.
struct StreamedBatch {
    StreamedBatch(BudgetShare held, const RateFloor& floor, int fd) : share(std::move(held)), pace(floor), socket(fd) {}
    std::unique_ptr<BatchAnswer> answer;
    BudgetShare share;
    RateFloor pace;
    std::uint64_t counted = 0; // bytes given before the last call, as counted by `pace`
    int socket;                // the connection's, to reset it when the reader is too slow

    long read(std::uint64_t offset, char* buffer, std::size_t max) {
        if (!pace.keep(static_cast<std::size_t>(offset - counted), RateFloor::Clock::now())) {
            // Ended for reading too slowly: reset, so the system drops what it still holds
            // for the client at once.
            const linger reset{1, 0};
            if (socket >= 0)
                ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            return -1;
        }
        counted = offset;
        try {
            return answer->read(offset, buffer, max);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
};

// 503 without taking any memory of ours: what is left when an allocation failed.
MHD_Result queueOutOfMemory(MHD_Connection* connection) {
    static constexpr char kPage[] = "<!DOCTYPE html>\n<html><head><title>503 Error</title></head>"
                                    "<body><h1>503 Error</h1></body></html>\n"; // errorPage(503)
    auto* response =
        MHD_create_response_from_buffer(sizeof kPage - 1, const_cast<char*>(kPage), MHD_RESPMEM_PERSISTENT);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html");
    MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, "5");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const auto queued = MHD_queue_response(connection, MHD_HTTP_SERVICE_UNAVAILABLE, response);
    MHD_destroy_response(response);
    return queued;
}

// Half of a file under a promise of all of it: the "cut" fault.
struct CutFile {
    CutFile(int file, std::uint64_t bytes) : fd(file), available(bytes) {}
    ~CutFile() { ::close(fd); }
    CutFile(const CutFile&) = delete;
    CutFile& operator=(const CutFile&) = delete;
    int fd;
    std::uint64_t available;
};

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
    });
}

// False when the head names two different body lengths: which one a proxy in front
// believed cannot be known, so the request is not served.
bool oneContentLength(MHD_Connection* connection) {
    struct Seen {
        const char* first = nullptr;
        bool differ = false;
    } seen;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            auto& s = *static_cast<Seen*>(cls);
            if (::strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) != 0)
                return MHD_YES;
            if (!s.first)
                s.first = value;
            else if (std::strcmp(s.first, value) != 0)
                s.differ = true;
            return MHD_YES;
        },
        &seen);
    return !seen.differ;
}

using ResponsePtr = std::unique_ptr<MHD_Response, decltype(&MHD_destroy_response)>;

ResponsePtr noResponse() { return ResponsePtr(nullptr, &MHD_destroy_response); }

ResponsePtr bytesResponse(const std::string& bytes, const char* type) {
    ResponsePtr response(
        MHD_create_response_from_buffer(bytes.size(), const_cast<char*>(bytes.data()), MHD_RESPMEM_MUST_COPY),
        &MHD_destroy_response);
    if (response)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, type);
    return response;
}

MHD_Result queue(MHD_Connection* connection, unsigned status, ResponsePtr response) {
    if (!response)
        return MHD_NO;
    return MHD_queue_response(connection, status, response.get());
}

} // namespace

class FileServer::Impl {
public:
    explicit Impl(ServeOptions options)
        : options_(std::move(options)), faults_(options_.faults),
          budget_(options_.limits.batchMemoryBytes,
                  options_.limits.batchSharesPerBudget
                      ? options_.limits.batchMemoryBytes / options_.limits.batchSharesPerBudget
                      : 0) {}
    ~Impl() {
        stop();
        if (rootFd_ >= 0)
            ::close(rootFd_);
    }

    void start();
    void stop();
    int port() const { return port_; }
    unsigned connectionLimit() const { return connectionLimit_; }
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
    static void* onRequestLine(void* self, const char* uri, MHD_Connection* connection);
    static void onCompleted(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode why);
    static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* upload, std::size_t* uploadSize, void** context);

    MHD_Result answer(MHD_Connection* connection, Request& request, std::string_view url, std::string_view method);
    // False when the connection is to end: a batch body that arrives too slowly.
    bool takeBody(Request& request, const char* data, std::size_t size);
    RateFloor batchFloor() const {
        return RateFloor(options_.limits.batchFloorBytesPerSecond,
                         std::chrono::seconds(options_.limits.batchGraceSeconds), RateFloor::Clock::now());
    }
    MHD_Result begin(MHD_Connection* connection, Request& request, std::string_view url, std::string_view method);
    MHD_Result answerFile(MHD_Connection* connection, const Request& request, std::string_view url,
                          std::string_view method);
    // An open regular file of the served folder, or -1 (errno EMFILE or ENFILE when the
    // process is out of descriptors).
    int openServed(const std::string& name) const;
    MHD_Result answerBatch(MHD_Connection* connection, Request& request, std::string_view url, std::string_view method);
    // An error page; `close` ends the connection after it (a request body left unread).
    MHD_Result refuse(MHD_Connection* connection, unsigned status, bool close = false);

    void log(std::string_view method, std::string_view path, std::vector<std::string> names = {}) {
        if (!options_.log)
            return;
        std::lock_guard lock(logMutex_);
        if (log_.size() >= options_.log->records || names.size() > options_.log->names - loggedNames_) {
            ++notLogged_;
            return;
        }
        loggedNames_ += names.size();
        log_.push_back({std::string(method), std::string(path), std::move(names)});
    }

    void logTooLarge() {
        std::lock_guard lock(logMutex_);
        ++notLogged_;
    }

    ServeOptions options_;
    std::filesystem::path root_;
    FaultPlan faults_;
    MemoryBudget budget_;
    MHD_Daemon* daemon_ = nullptr;
    int rootFd_ = -1;
    int port_ = 0;
    unsigned connectionLimit_ = 0;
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
    rootFd_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto& limits = options_.limits;
    const int listener = listenOn(options_.bind, options_.port, limits.sendBufferBytes);
    if (listener < 0)
        throw platform::Exception(options_.port == 0
                                      ? "cannot listen on " + options_.bind
                                      : "cannot listen on " + options_.bind + ":" + std::to_string(options_.port));
    port_ = portOf(listener);
    connectionLimit_ = limits.maxConnections ? limits.maxConnections : connectionLimitFor(descriptorLimit());
    const unsigned threads = limits.threads ? limits.threads : platform::usableCores();
    // A pool of one thread is no pool: the daemon's own thread serves alone.
    const unsigned pool = threads > 1 ? threads : 0;
    daemon_ = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &Impl::onRequest, this, MHD_OPTION_LISTEN_SOCKET, listener,
        MHD_OPTION_THREAD_POOL_SIZE, pool, MHD_OPTION_CONNECTION_LIMIT, connectionLimit_,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
        limits.connectionTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.memoryPerConnection,
        MHD_OPTION_URI_LOG_CALLBACK, &Impl::onRequestLine, this, MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, this,
        MHD_OPTION_SIGPIPE_HANDLED_BY_APP, sigpipeHandled() ? 1 : 0, MHD_OPTION_END);
    if (!daemon_) {
        ::close(listener);
        throw platform::Exception("cannot start the server");
    }
}

void FileServer::Impl::stop() {
    if (!daemon_)
        return;
    MHD_stop_daemon(daemon_); // closes the listening socket too
    daemon_ = nullptr;
}

void* FileServer::Impl::onRequestLine(void*, const char* uri, MHD_Connection* connection) try {
    auto request = std::make_unique<Request>();
    if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        request->address = clientAddressKey(info->client_addr);
    const std::string_view target(uri);
    request->targetTooLong = target.size() > kMaxRequestTargetBytes;
    request->badTarget =
        target.empty() || target.front() != '/' || target.find_first_of(" \t") != std::string_view::npos;
    const auto path = target.substr(0, target.find('?'));
    for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1))
        if (path.substr(at + 1, 2) == "00")
            request->escapedNul = true;
    return request.release(); // ended by onCompleted
} catch (const std::bad_alloc&) {
    return nullptr; // answered 503 by onRequest
}

void FileServer::Impl::onCompleted(void*, MHD_Connection* connection, void** context, MHD_RequestTerminationCode why) {
    // A connection ended for standing still is reset, not closed: what the system still
    // holds to send to a client that stopped reading is dropped at once instead of waiting
    // behind a closed window.
    if (why == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED) {
        if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
            const linger reset{1, 0};
            ::setsockopt(info->connect_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
    }
    std::unique_ptr<Request>(static_cast<Request*>(*context)).reset();
    *context = nullptr;
}

MHD_Result FileServer::Impl::onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                       const char*, const char* upload, std::size_t* uploadSize, void** context) {
    // No allocation that fails ends the server: the request is answered 503 instead.
    try {
        auto& impl = *static_cast<Impl*>(self);
        if (!*context) // every request passes onRequestLine first; this is a safety net
            *context = onRequestLine(self, url, connection);
        if (!*context)
            return queueOutOfMemory(connection);
        auto& request = *static_cast<Request*>(*context);
        if (!request.started) {
            request.started = true;
            return impl.begin(connection, request, url, method);
        }
        if (*uploadSize > 0) {
            const auto size = *uploadSize;
            *uploadSize = 0;
            return impl.takeBody(request, upload, size) ? MHD_YES : MHD_NO;
        }
        if (request.overBudget)
            return impl.refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE);
        return impl.answer(connection, request, url, method);
    } catch (const std::bad_alloc&) {
        if (auto* request = static_cast<Request*>(*context)) {
            request->share.release();
            std::string().swap(request->body);
        }
        return queueOutOfMemory(connection);
    }
}

MHD_Result FileServer::Impl::refuse(MHD_Connection* connection, unsigned status, bool close) {
    auto response = bytesResponse(errorPage(static_cast<int>(status)), "text/html");
    if (response && close)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
    if (response && status == MHD_HTTP_SERVICE_UNAVAILABLE)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_RETRY_AFTER, "5");
    return queue(connection, status, std::move(response));
}

MHD_Result FileServer::Impl::begin(MHD_Connection* connection, Request& request, std::string_view url,
                                   std::string_view method) {
    if (request.targetTooLong)
        return refuse(connection, MHD_HTTP_URI_TOO_LONG, true);
    if (request.badTarget || !isToken(method) || !oneContentLength(connection))
        return refuse(connection, MHD_HTTP_BAD_REQUEST, true);
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
        return refuse(connection, MHD_HTTP_NOT_IMPLEMENTED, true); // no bodies of unknown length
    request.batch = method == "POST" && url == "/download.php";
    std::uint64_t length = 0;
    if (const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH))
        length = std::strtoull(value, nullptr, 10); // the library has refused malformed ones
    if (length > kBatchMaxBodyBytes) {
        if (request.batch)
            log(method, url);
        return refuse(connection, 413, true);
    }
    if (!request.batch)
        return MHD_YES; // a body other than a batch's is read and dropped
    // Memory is taken as the body arrives, never on the length a head announces; but a
    // body that could not fit in what the client's share has left is refused at once.
    if (length > budget_.leftFor(request.address)) {
        log(method, url);
        return refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, true);
    }
    request.share = BudgetShare(budget_, request.address);
    request.bodyFloor = batchFloor();
    return MHD_YES;
}

bool FileServer::Impl::takeBody(Request& request, const char* data, std::size_t size) {
    if (!request.batch || !request.bodyFloor) // not a batch, or one refused by its head
        return true;
    if (!request.bodyFloor->keep(size, RateFloor::Clock::now()))
        return false;
    if (request.overBudget)
        return true;
    // The share counts the memory of what has arrived, so a client that announces a large
    // body and sends it slowly holds only what it sent. Never more than its Content-Length
    // arrives, at most kBatchMaxBodyBytes.
    const auto needed = request.body.size() + size;
    auto capacity = request.body.capacity();
    if (needed > capacity)
        capacity = std::max(needed, std::min(2 * capacity, kBatchMaxBodyBytes));
    try {
        if (request.share.resize(capacity)) {
            request.body.reserve(capacity);
            request.body.append(data, size);
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    request.overBudget = true; // the rest is read and dropped, then 503
    request.share.release();
    std::string().swap(request.body);
    return true;
}

MHD_Result FileServer::Impl::answer(MHD_Connection* connection, Request& request, std::string_view url,
                                    std::string_view method) {
    if (request.batch)
        return answerBatch(connection, request, url, method);
    if (method == "GET" || method == "HEAD")
        return answerFile(connection, request, url, method);
    return refuse(connection, method == "POST" ? MHD_HTTP_NOT_FOUND : MHD_HTTP_METHOD_NOT_ALLOWED);
}

MHD_Result FileServer::Impl::answerFile(MHD_Connection* connection, const Request& request, std::string_view url,
                                        std::string_view method) {
    log(method, url);
    const std::string name(url.size() > 1 ? url.substr(1) : std::string_view());
    const auto fault = faults_.take(name);
    const auto& served = fault && fault->kind == FaultKind::Swap ? fault->other : name;
    // Opened before the head goes out: a server out of descriptors says so with 503 instead
    // of promising a file it then cannot send.
    errno = ENOENT;
    const int fd = request.escapedNul || (fault && fault->kind == FaultKind::Error) ? -1 : openServed(served);
    if (fd < 0)
        return (errno == EMFILE || errno == ENFILE) ? refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, true)
                                                    : refuse(connection, MHD_HTTP_NOT_FOUND);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return refuse(connection, MHD_HTTP_NOT_FOUND);
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const auto type = contentTypeOf(name);
    auto response = noResponse();
    unsigned code = MHD_HTTP_OK;
    if (fault && fault->kind == FaultKind::Empty) {
        ::close(fd);
        response = bytesResponse({}, type.c_str());
    } else if (fault && fault->kind == FaultKind::Short) {
        response.reset(MHD_create_response_from_fd_at_offset64(size / 2, fd, 0));
    } else if (fault && fault->kind == FaultKind::Cut) {
        auto cut = std::make_unique<CutFile>(fd, size / 2);
        response.reset(MHD_create_response_from_callback(
            size, kBatchBlockBytes,
            [](void* cls, std::uint64_t offset, char* buffer, std::size_t max) -> ssize_t {
                const auto& half = *static_cast<CutFile*>(cls);
                if (offset >= half.available)
                    return MHD_CONTENT_READER_END_WITH_ERROR;
                const auto want = std::min<std::uint64_t>(max, half.available - offset);
                const auto got = ::pread(half.fd, buffer, want, static_cast<off_t>(offset));
                return got > 0 ? got : MHD_CONTENT_READER_END_WITH_ERROR;
            },
            cut.get(), [](void* cls) { std::unique_ptr<CutFile>(static_cast<CutFile*>(cls)).reset(); }));
        if (!response)
            return MHD_NO; // `cut` closes the file
        cut.release();     // the response owns it now
    } else {
        const auto validators = fileValidators(status);
        const auto range = selectRange(
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE),
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_RANGE), validators, size);
        if (range.kind == RangeAnswer::Unsatisfiable) {
            ::close(fd);
            response = bytesResponse(errorPage(416), "text/html");
            code = MHD_HTTP_RANGE_NOT_SATISFIABLE;
        } else if (range.kind == RangeAnswer::Part) {
            response.reset(MHD_create_response_from_fd_at_offset64(range.length, fd, range.first));
            code = MHD_HTTP_PARTIAL_CONTENT;
        } else {
            response.reset(MHD_create_response_from_fd64(size, fd));
        }
        if (response) {
            if (range.kind != RangeAnswer::Whole)
                MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_RANGE, range.contentRange.c_str());
            MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
            MHD_add_response_header(response.get(), MHD_HTTP_HEADER_LAST_MODIFIED, validators.lastModified.c_str());
            MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ETAG, validators.etag.c_str());
        }
        if (range.kind == RangeAnswer::Unsatisfiable)
            return queue(connection, code, std::move(response));
    }
    if (!response) {
        ::close(fd);
        return MHD_NO;
    }
    if (code != MHD_HTTP_RANGE_NOT_SATISFIABLE)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    return queue(connection, code, std::move(response));
}

int FileServer::Impl::openServed(const std::string& name) const {
    errno = ENOENT;
    if (refusalOfName(name))
        return -1;
    int fd = rootFd_ >= 0 ? openBeneath(rootFd_, name) : -1;
    if (fd < 0 && (rootFd_ < 0 || errno == EXDEV || errno == ELOOP || errno == ENOSYS || errno == EAGAIN)) {
        const auto file = findServedFile(root_, name);
        errno = ENOENT;
        fd = file ? ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    }
    struct stat status {};
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

MHD_Result FileServer::Impl::answerBatch(MHD_Connection* connection, Request& request, std::string_view url,
                                         std::string_view method) {
    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    // The body, its decoded field and the list as it grows are all counted.
    auto parsed = parseBatchList(type ? type : "", request.body, [&](std::size_t bytes) {
        return request.share.resize(request.body.capacity() + bytes);
    });
    std::string().swap(request.body);
    if (options_.log) {
        const auto names = parsed.status == 200 ? std::count(parsed.list.begin(), parsed.list.end(), '*') + 1 : 0;
        if (static_cast<std::size_t>(names) <= options_.log->names)
            log(method, url, parsed.status == 200 ? splitBatchList(parsed.list) : std::vector<std::string>{});
        else
            logTooLarge();
    }
    if (parsed.status != 200) {
        request.share.release();
        return refuse(connection, static_cast<unsigned>(parsed.status));
    }
    request.share.resize(parsed.list.capacity()); // smaller: always fits
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    auto batch = std::make_unique<StreamedBatch>(std::move(request.share), batchFloor(), info ? info->connect_fd : -1);
    batch->answer = std::make_unique<BatchAnswer>(root_, std::move(parsed.list), faults_);
    if (batch->answer->status() != 200)
        return refuse(connection, static_cast<unsigned>(batch->answer->status()));
    // Held until the answer is sent, or its connection ends.
    if (!batch->share.resize(batch->answer->heldBytes()))
        return refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, true);
    ResponsePtr response(
        MHD_create_response_from_callback(
            batch->answer->length(), kBatchBlockBytes,
            [](void* cls, std::uint64_t offset, char* buffer, std::size_t max) -> ssize_t {
                const auto got = static_cast<StreamedBatch*>(cls)->read(offset, buffer, max);
                return got > 0 ? got : MHD_CONTENT_READER_END_WITH_ERROR;
            },
            batch.get(), [](void* cls) { std::unique_ptr<StreamedBatch>(static_cast<StreamedBatch*>(cls)).reset(); }),
        &MHD_destroy_response);
    if (!response)
        return MHD_NO;
    batch.release(); // the response owns it now
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, kBinaryType);
    return queue(connection, MHD_HTTP_OK, std::move(response));
}

FileServer::FileServer(ServeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->start(); }

FileServer::~FileServer() { impl_->stop(); }

int FileServer::port() const { return impl_->port(); }

unsigned FileServer::connectionLimit() const { return impl_->connectionLimit(); }

std::string FileServer::baseUrl() const {
    const auto& host = impl_->options().bind;
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port()) + "/";
}

void FileServer::stop() { impl_->stop(); }

std::vector<RequestRecord> FileServer::requests() const { return impl_->requests(); }

std::size_t FileServer::requestsNotLogged() const { return impl_->requestsNotLogged(); }

} // namespace vantorel::kitforge
