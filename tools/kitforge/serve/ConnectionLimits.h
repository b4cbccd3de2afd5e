#pragma once
// How long and how slowly a client may take. A client that breaks one of these loses its
// connection, so slow or stalled clients cannot hold the server's workers for long.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vantorel::kitforge {

struct ConnectionLimits {
    // From the moment the server waits for a request to the request's blank line.
    std::chrono::milliseconds headerDeadline{10000};
    // Nothing received for this long ends the connection, an idle kept-alive one too.
    std::chrono::milliseconds idleLimit{5000};
    // While a request body or a response moves: at least `minRateBytes` in every
    // `rateWindow` (32 KiB per 10 s, about 3 KiB/s).
    std::uint64_t minRateBytes = 32 * 1024;
    std::chrono::milliseconds rateWindow{10000};
    // The socket's send buffer: without a bound the system lets it grow to megabytes, which
    // hides a slow reader from the minimum rate and costs memory per connection.
    int sendBufferBytes = 1 << 20;
    // Connections served at once, each on a worker of its own; more are closed at once.
    std::size_t maxConnections = 1000;
    // Requests on one kept-alive connection.
    std::size_t maxRequestsPerConnection = 100;
};

} // namespace vantorel::kitforge
