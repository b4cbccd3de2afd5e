#pragma once
// One connection to a server on 127.0.0.1, sending and receiving raw bytes with a 5 s
// limit, and the answers read back from what arrived.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void send(const std::string& bytes) {
        [[maybe_unused]] const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // What arrives until `enough` is in it, the server closes, or 5 s pass.
    std::string receive(const std::string& enough = {}) {
        std::string got;
        while (enough.empty() || got.find(enough) == std::string::npos) {
            if (!receiveSome(got))
                break;
        }
        return got;
    }
    // Everything until the server closes (true) or 5 s pass without a byte (false).
    bool receiveAll(std::string& got) {
        while (receiveSome(got)) {
        }
        return closed_;
    }

private:
    bool receiveSome(std::string& got) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return false;
        char buffer[65536];
        const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    bool closed_ = false;
};

// One answer taken from the front of `bytes`: status, headers (names as sent) and body
// (by its Content-Length).
struct RawAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [key, value] : headers)
            if (::strcasecmp(key.c_str(), name.c_str()) == 0)
                return value;
        return std::nullopt;
    }
};

// Takes the answers off `bytes` until it runs out or holds no whole answer.
inline std::vector<RawAnswer> parseAnswers(std::string bytes, bool headOnly = false) {
    std::vector<RawAnswer> answers;
    while (true) {
        const auto end = bytes.find("\r\n\r\n");
        if (end == std::string::npos || bytes.compare(0, 9, "HTTP/1.1 ") != 0)
            return answers;
        RawAnswer answer;
        answer.status = std::stoi(bytes.substr(9, 3));
        std::size_t line = bytes.find("\r\n") + 2;
        while (line < end + 2) {
            const auto next = bytes.find("\r\n", line);
            const auto text = bytes.substr(line, next - line);
            const auto colon = text.find(':');
            answer.headers.emplace_back(text.substr(0, colon), text.substr(text.find_first_not_of(' ', colon + 1)));
            line = next + 2;
        }
        const auto length = answer.header("Content-Length");
        const std::size_t size = headOnly || !length ? 0 : std::stoul(*length);
        if (bytes.size() < end + 4 + size)
            return answers;
        answer.body = bytes.substr(end + 4, size);
        answers.push_back(std::move(answer));
        bytes.erase(0, end + 4 + size);
    }
}

} // namespace vantorel::test
