#pragma once
// A listening socket on 127.0.0.1 at a free port, for the tests' own servers.

namespace vantorel::test {

struct LoopbackListener {
    int fd = -1;
    int port = 0;
};

// Throws std::runtime_error when no socket can listen on 127.0.0.1.
LoopbackListener listenOnLoopback(int backlog);

} // namespace vantorel::test
