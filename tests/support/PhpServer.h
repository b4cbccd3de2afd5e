#pragma once
// PHP's built-in web server serving a release folder, with the batch endpoint of the
// server folder reachable as download.php under the base address. Started on a free port
// of 127.0.0.1, ready when the constructor returns, killed when the object goes.
//
// Tests that need it begin with SKIP_WITHOUT_PHP(), which skips them when php is not
// installed.
#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace vantorel::test {

class PhpServer {
public:
    static bool available();

    // `script` defaults to the endpoint of this source tree.
    explicit PhpServer(const std::filesystem::path& root, const std::filesystem::path& script = {});
    ~PhpServer();
    PhpServer(const PhpServer&) = delete;
    PhpServer& operator=(const PhpServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // What the server printed, for failure messages.
    std::string log() const;

private:
    TempDir work_{"vantorel-php"};
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace vantorel::test

#define SKIP_WITHOUT_PHP()                                                                                             \
    do {                                                                                                               \
        if (!::vantorel::test::PhpServer::available())                                                                 \
            GTEST_SKIP() << "php is not installed";                                                                    \
    } while (0)
