#pragma once
// A raw HTTP server for tests that need a misbehaving peer: each request path gets a
// scripted reply that may end early, stall with the connection open, or trickle its
// bytes. Listens on 127.0.0.1 (a free port); stops when the object goes, closing every
// connection it still holds.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {

struct ScriptedReply {
    std::string bytes;                     // status line, headers, blank line and body, as sent
    std::size_t sendAtOnce = bytes.size(); // sent at once; the rest trickles or is held back
    std::chrono::milliseconds trickle{0};  // when set, the rest goes trickleBytes per interval
    std::size_t trickleBytes = 1;
    bool stall = false;                 // after what is sent, hold the connection open
    std::chrono::milliseconds delay{0}; // before the first byte

    // A complete answer with a matching Content-Length.
    static ScriptedReply ok(const std::string& body);
    // An answer without Content-Length: the body ends when the connection closes.
    static ScriptedReply untilClose(const std::string& body);
    // A whole answer with another status, e.g. status(503, "Service Unavailable", page).
    static ScriptedReply status(int code, const std::string& reason, const std::string& body);
};

class ScriptedServer {
public:
    // Paths as requested ("/files.xml", "/download.php"); others get a 404.
    explicit ScriptedServer(std::map<std::string, ScriptedReply> replies);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Connections accepted so far.
    std::size_t connections() const { return accepted_.load(); }
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    bool sleepUnlessStopped(std::chrono::milliseconds duration) const;

    std::map<std::string, ScriptedReply> replies_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

} // namespace vantorel::test
