#pragma once
// An HTTP relay on 127.0.0.1 for tests and benchmarks of bad networks. It stands in front
// of one file server (the launcher's base address points at the relay), or serves as a
// forward proxy when a request names its server in full (http_proxy). It answers
// single-range requests ("Range: bytes=N-") itself from the server's whole answer, and
// misbehaves on purpose as its rules say: a connection cut at a file offset, an error
// status, a Range request answered whole. Counts the body bytes it passes on. Every
// connection is closed after its answer. Stops when the object goes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {

struct RelayRule {
    enum class Kind {
        CutAt,       // the connection ends once the answer reaches file offset `offset`
        Status,      // an error answer with `status` (and Retry-After when given)
        IgnoreRange, // a Range request gets the whole file with 200
    };
    std::string path; // as requested, "/big.bin.bz2"; empty for every path
    Kind kind = Kind::CutAt;
    std::uint64_t offset = 0;
    int status = 503;
    std::string retryAfter;
    int count = 1;           // times it fires; -1 always
    bool rangesOnly = false; // fires only for requests with a Range
    // Called once the rule has done its part, before the client can see the connection end.
    std::function<void()> then;
};

struct RelayedRequest {
    std::string method;
    std::string path;
    bool absoluteTarget = false; // asked as a proxy ("GET http://host/path")
    std::int64_t rangeStart = -1;
    int status = 0;          // sent to the client
    std::uint64_t bytes = 0; // body bytes sent to the client
};

class CuttingProxy {
public:
    // `upstream`: "127.0.0.1:PORT" of the file server. With `validators`, answers carry an
    // ETag made from the file's bytes (the whole answer is then read before it is sent).
    explicit CuttingProxy(std::string upstream, std::vector<RelayRule> rules = {}, bool validators = false);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string proxyUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void setRules(std::vector<RelayRule> rules);
    std::uint64_t bodyBytes() const { return bodyBytes_.load(); }
    std::vector<RelayedRequest> requests() const;
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    // The first rule of `kind` for `path` that still fires, counted down.
    bool takeRule(const std::string& path, bool range, RelayRule::Kind kind, RelayRule& out);

    std::string upstream_;
    bool validators_;
    mutable std::mutex mutex_;
    std::vector<RelayRule> rules_;
    std::vector<RelayedRequest> requests_;
    std::atomic<std::uint64_t> bodyBytes_{0};
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::vector<std::thread> connections_;
};

} // namespace vantorel::test
