#pragma once
// The built-in file server: serves a release folder over HTTP/1.1 on background threads.
// GET and HEAD return any regular file under the folder, a single byte range of it when
// asked; POST download.php answers a batch with the requested compressed files back to
// back. The connections are libmicrohttpd's, on one thread per core, held to the bounds
// of ServeLimits; caps on the request body, the batch list and the batch answer; a fair
// share of the batch memory per client address. Optional fault rules make it misbehave on
// purpose for tests.
#include "tools/kitforge/serve/FaultRule.h"
#include "tools/kitforge/serve/ServeLimits.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::kitforge {

// What the server remembers of the requests it saw, for tests to read. `kitforge serve`
// keeps nothing; a record that would pass either bound is not kept (and is counted).
struct RequestLogBounds {
    std::size_t records = 10000;
    std::size_t names = 200000; // batch names over all records
};

struct ServeOptions {
    std::filesystem::path root;
    std::string bind = "127.0.0.1";
    int port = 0; // 0 picks a free port
    std::vector<FaultRule> faults;
    std::optional<RequestLogBounds> log = RequestLogBounds{}; // nothing: no log at all
    ServeLimits limits;
};

// One request as the server saw it.
struct RequestRecord {
    std::string method;             // "GET", "HEAD", "POST"
    std::string path;               // the decoded URL path, e.g. "/data/a.bin.bz2"
    std::vector<std::string> names; // for a batch: the decoded list, as sent
};

class FileServer {
public:
    // Listening when it returns. Throws platform::Exception when the folder is missing or
    // the address cannot be bound.
    explicit FileServer(ServeOptions options);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    int port() const;
    // Connections it serves at once (from the options or the descriptor limit).
    unsigned connectionLimit() const;
    // "http://HOST:PORT/", the base address a launcher would use.
    std::string baseUrl() const;

    // Stops accepting, ends the connections still open and waits for its threads; safe to
    // call twice.
    void stop();

    // The log; empty when the options asked for none.
    std::vector<RequestRecord> requests() const;
    // Requests seen but not in the log because it was full.
    std::size_t requestsNotLogged() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vantorel::kitforge
