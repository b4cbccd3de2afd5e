#pragma once
// The bounds the built-in server holds every connection to. Defaults are what `kitforge
// serve` runs with; tests shorten the timeout and shrink the buffers.
#include <cstddef>

namespace vantorel::kitforge {

struct ServeLimits {
    // A connection on which nothing moved for this long is closed: a head or body that
    // stalls, a reader that stopped reading, a kept-alive connection with nothing to ask.
    // Longer than a slow reader (4 KB/s) takes to drain a third of the send buffer, the
    // amount the system waits for before it lets the server write again.
    unsigned connectionTimeoutSeconds = 30;
    // Connections open at once; more are closed as they arrive. 0: sized from the
    // process's descriptor limit (see connectionLimitFor).
    unsigned maxConnections = 0;
    // Memory of one connection for its request head and the answer's head; a head that
    // does not fit is refused (431, or 414 when it is the request line).
    std::size_t memoryPerConnection = 32 * 1024;
    // The socket send buffer of each connection (the system books twice this). It bounds
    // what a client that stops reading holds in the kernel: 1,000 of them hold at most
    // about 250 MiB, until the timeout ends them; yet a client 50 ms away can still fetch
    // about 2.5 MB/s.
    int sendBufferBytes = 128 * 1024;
    // Connections one client address may hold at once (an IPv6 address counts alone); more
    // are closed as they arrive. 0: no bound of its own.
    unsigned connectionsPerAddress = 64;
    // Batch request bodies, lists and answers held at once over all connections; a batch
    // that would pass it is refused with 503 and Retry-After before anything is sent.
    std::size_t batchMemoryBytes = 64u << 20;
    // No client address (an IPv6 /64) holds more than this part of it, so one client
    // cannot take the budget from the others.
    unsigned batchSharesPerBudget = 8;
    // A batch body that arrives, or a batch answer that is read, slower than this on
    // average over any stretch of the grace time ends its connection and gives its share
    // back (an answer counts what was handed to the system, so the socket buffers come on
    // top of the first stretch). Below the slowest bandwidth limit a player may set
    // (16 KiB/s). 0: no floor.
    std::size_t batchFloorBytesPerSecond = 8 * 1024;
    unsigned batchGraceSeconds = 30;
    // Threads that serve connections; 0: one per core.
    unsigned threads = 0;
};

// Descriptors set aside for the server's own use (listening socket, event queues).
inline constexpr unsigned kReservedDescriptors = 64;
inline constexpr unsigned kMaxConnectionsCap = 4096;

// Connections that fit `descriptors` (the soft RLIMIT_NOFILE): each takes its socket and
// at most one open file, so an answer never fails for want of a descriptor after its head.
inline unsigned connectionLimitFor(unsigned long long descriptors) {
    if (descriptors <= 2ull * kReservedDescriptors)
        return static_cast<unsigned>(descriptors / 4 > 0 ? descriptors / 4 : 1);
    const auto fit = (descriptors - kReservedDescriptors) / 2;
    return static_cast<unsigned>(fit < kMaxConnectionsCap ? fit : kMaxConnectionsCap);
}

} // namespace vantorel::kitforge
