#include "tools/kitforge/serve/FileServer.h"

#include "platform/Exception.h"
#include "tools/kitforge/common/PathRules.h"
#include "tools/kitforge/serve/BatchRequest.h"
#include "tools/kitforge/serve/ErrorPage.h"
#include "tools/kitforge/serve/FaultPlan.h"
#include "tools/kitforge/serve/ServedFile.h"
#include "tools/kitforge/serve/StreamedBody.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace vantorel::kitforge {

namespace {

constexpr std::size_t kWorkerThreads = 8;
constexpr const char* kBinaryType = "application/octet-stream";

std::string contentTypeOf(std::string_view name) {
    if (name.ends_with(".xml"))
        return "application/xml";
    return kBinaryType;
}

void sendError(httplib::Response& res, int status) {
    res.status = status;
    res.set_content(errorPage(status), "text/html");
}

// Sends `body`, promising `length` bytes (at least what the body holds).
void sendBody(httplib::Response& res, std::shared_ptr<StreamedBody> body, std::uint64_t length,
              const std::string& type) {
    res.status = 200;
    if (length == 0) {
        res.set_content(std::string(), type.c_str());
        return;
    }
    res.set_content_provider(static_cast<std::size_t>(length), type.c_str(),
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return body->send(
                                     offset, [&sink](const char* data, std::size_t n) { return sink.write(data, n); });
                             });
}

} // namespace

class FileServer::Impl {
public:
    explicit Impl(ServeOptions options) : options_(std::move(options)), faults_(options_.faults) {}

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
    void handleGet(const httplib::Request& req, httplib::Response& res);
    void handleBatch(const httplib::Request& req, const std::string& body, httplib::Response& res);
    std::optional<ServedFile> find(std::string_view name) const { return findServedFile(root_, name); }

    ServeOptions options_;
    std::filesystem::path root_;
    FaultPlan faults_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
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

    server_.new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(kWorkerThreads).release(); };
    server_.set_payload_max_length(kBatchMaxBodyBytes);
    server_.set_keep_alive_timeout(2);
    server_.set_read_timeout(10, 0);
    server_.set_write_timeout(10, 0);
    server_.set_tcp_nodelay(true); // no wait for a delayed ACK between responses on one connection
    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content(errorPage(res.status), "text/html");
    });
    server_.Get("/.*", [this](const httplib::Request& req, httplib::Response& res) { handleGet(req, res); });
    // The body is taken through a content reader: the library's own form handling caps
    // URL-encoded bodies far below what a batch list needs.
    server_.Post("/download.php", [this](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
        std::string body;
        const bool complete = reader([&body](const char* data, std::size_t length) {
            body.append(data, length);
            return body.size() <= kBatchMaxBodyBytes;
        });
        if (!complete) {
            // A length over the cap is refused by the library before anything is read.
            const auto declared = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
            const bool tooLarge = declared > kBatchMaxBodyBytes || body.size() > kBatchMaxBodyBytes;
            log(req.method, req.path);
            return sendError(res, tooLarge ? 413 : 400);
        }
        handleBatch(req, body, res);
    });

    if (options_.port == 0) {
        port_ = server_.bind_to_any_port(options_.bind);
        if (port_ <= 0)
            throw platform::Exception("cannot listen on " + options_.bind);
    } else {
        if (!server_.bind_to_port(options_.bind, options_.port))
            throw platform::Exception("cannot listen on " + options_.bind + ":" + std::to_string(options_.port));
        port_ = options_.port;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that runs; wait for the loop to start.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FileServer::Impl::stop() {
    if (!thread_.joinable())
        return;
    server_.stop();
    thread_.join();
}

void FileServer::Impl::handleGet(const httplib::Request& req, httplib::Response& res) {
    log(req.method, req.path);
    const std::string name = req.path.size() > 1 ? req.path.substr(1) : std::string();
    const auto fault = faults_.take(name);
    auto file = find(name);
    if (fault && fault->kind == FaultKind::Swap)
        file = find(fault->other);
    if (!file || (fault && fault->kind == FaultKind::Error))
        return sendError(res, 404);

    auto body = std::make_shared<StreamedBody>();
    const auto type = contentTypeOf(name);
    if (!fault || fault->kind == FaultKind::Swap) {
        body->addFile(file->path, file->size);
        return sendBody(res, body, file->size, type);
    }
    switch (fault->kind) {
    case FaultKind::Empty:
        return sendBody(res, body, 0, type);
    case FaultKind::Cut:
        body->addFile(file->path, file->size / 2);
        return sendBody(res, body, file->size, type);
    case FaultKind::Short:
        body->addFile(file->path, file->size / 2);
        return sendBody(res, body, file->size / 2, type);
    default:
        return sendError(res, 404);
    }
}

void FileServer::Impl::handleBatch(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    auto batch = parseBatchRequest(req.get_header_value("Content-Type"), body);
    log(req.method, req.path, batch.names);
    if (batch.status != 200)
        return sendError(res, batch.status);

    auto answer = std::make_shared<StreamedBody>();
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
            return sendError(res, 413);
    }
    sendBody(res, answer, promised.value_or(answer->partsLength()), kBinaryType);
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
