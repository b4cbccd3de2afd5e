#pragma once
// One client connection of the file server, with the limits of ConnectionLimits applied
// to every read and write: a deadline for the request head, an idle limit, and a minimum
// rate while a body moves. Every call that returns false has ended the exchange: the
// caller closes the connection.
#include "tools/kitforge/serve/ConnectionLimits.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vantorel::kitforge {

class HttpConnection {
public:
    enum class HeadRead { Complete, Ended, TooLarge };

    // Takes a connected, non-blocking socket; the caller keeps owning it.
    HttpConnection(int socket, const ConnectionLimits& limits);

    // The next request head through its blank line (bytes after it stay buffered).
    HeadRead readHead(std::string& head);
    // Called before an answer is sent: its minimum rate counts from here.
    void startRate();
    // Exactly `length` body bytes.
    bool readBody(std::uint64_t length, std::string& body);
    // Sends everything.
    bool send(const char* data, std::size_t length);
    bool send(const std::string& bytes) { return send(bytes.data(), bytes.size()); }
    // After an answer that left a request body unread: no more sending, and what the client
    // still sends is read and dropped for a moment, so it gets the answer instead of a reset.
    void closeGently();

private:
    using Clock = std::chrono::steady_clock;

    enum class Wait { Ready, TimedOut, Failed };
    Wait wait(short events, Clock::time_point until) const;
    // After each piece of a body: false when the rate fell short or, while receiving, the
    // peer went idle. A reader that stalls is left to the rate: it may be busy writing.
    bool rateHeld(std::uint64_t moved, bool receiving);
    Clock::time_point rateDeadline(bool receiving) const;

    int socket_;
    ConnectionLimits limits_;
    std::string buffered_;
    Clock::time_point lastActivity_;
    Clock::time_point windowStart_;
    std::uint64_t windowBytes_ = 0;
};

} // namespace vantorel::kitforge
