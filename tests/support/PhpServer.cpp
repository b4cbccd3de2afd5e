/*
 * Runs PHP's built-in web server as a child process for as long as the object lives. The
 * constructor writes a router script, picks a port, spawns php with its output going to a log
 * file, and returns only once the port accepts connections. The destructor ends the child and
 * reaps it. The child's process id ties these steps together: it is set back to -1 wherever the
 * child has already been reaped.
 */
#include "tests/support/PhpServer.h"

#include "tests/support/Files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace vantorel::test {

namespace {

// Binds to port 0, which makes the kernel choose a port, and reads the choice back. The socket is
// closed again so that php can bind that port itself.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// A completed connect is enough; no request is sent, so the probe does not run the script.
bool answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// A PHP single-quoted string literal.
std::string phpString(const std::string& text) {
    // Only the backslash and the single quote are special in such a literal: it's becomes 'it\'s'.
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "'";
}

std::filesystem::path findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        // With "/a:/b" this tries /a first, then /b. Without a colon, substr takes all that
        // remains and the loop ends after it. An empty result means the program was not found.
        const auto colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
    return {};
}

} // namespace

bool PhpServer::available() { return !findInPath("php").empty(); }

PhpServer::PhpServer(const std::filesystem::path& root, const std::filesystem::path& script) {
    const auto php = findInPath("php");
    if (php.empty())
        throw std::runtime_error("php is not installed");
    const auto endpoint = script.empty() ? std::filesystem::path(VANTOREL_SOURCE_DIR) / "server/download.php" : script;
    // Throws when the root does not exist, before any process is started.
    const auto docRoot = std::filesystem::canonical(root).string();
    const auto router = work_ / "router.php";
    // The router sends /download.php to the endpoint, which may lie outside the document root,
    // after defining the release root for it. Returning false tells the built-in server to handle
    // any other path itself, as a plain file under the root.
    writeFile(router, "<?php\n"
                      "if (parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) === '/download.php') {\n"
                      "    define('KITFORGE_RELEASE_ROOT', " +
                          phpString(docRoot) + ");\n    require " +
                          phpString(std::filesystem::absolute(endpoint).string()) +
                          ";\n    return true;\n}\nreturn false;\n");
    port_ = freePort();

    const auto logPath = (work_ / "php.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of descriptor 1, since actions run in the order they were added.
    // Errors then land in the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // "-n" ignores php.ini, so the machine's own settings do not change results; bz2 and the
    // limits are therefore given here.
    std::vector<std::string> args = {php.string(),   "-n",
                                     "-d",           "extension=bz2",
                                     "-d",           "memory_limit=256M",
                                     "-d",           "post_max_size=8M",
                                     "-d",           "output_buffering=0",
                                     "-S",           "127.0.0.1:" + std::to_string(port_),
                                     "-t",           docRoot,
                                     router.string()};
    // These pointers reach into the strings of args, which must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, php.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so zero is the only success.
    if (rc != 0)
        throw std::runtime_error("cannot start php");
    // Up to 200 tries 25 ms apart, about five seconds of waiting. A constructor that throws never
    // gets its destructor run, so the failure paths below have to reap the child themselves.
    for (int i = 0; i < 200; ++i) {
        if (answers(port_))
            return;
        // Notices a php that quit early, for instance over a bad option, and puts its log in the
        // error instead of waiting out all the tries.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("php exited: " + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("php does not answer on port " + std::to_string(port_));
}

PhpServer::~PhpServer() {
    // The check matters because kill with -1 would signal every process the user may signal.
    // Waiting after the signal leaves no zombie, and php is gone before the members are destroyed.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string PhpServer::log() const {
    try {
        return readFile(work_ / "php.log");
    } catch (const std::exception&) {
        // A log that cannot be read counts as empty, so building an error message from it does not
        // replace the real failure with another.
        return {};
    }
}

} // namespace vantorel::test
