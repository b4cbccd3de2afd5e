#pragma once
// Fetching one thing of the patch phase whole: the patch index into memory, or a patch into
// its staged part. A cut transfer goes on from where it stopped (a Range request for the
// rest); an answer with another part than the rest asked for starts it again from its first
// byte. Its tries come out of the run's retry budget, like every other request's.
#include "engine/transfer/Request.h"
#include "engine/transfer/ResponseHeaders.h"
#include "engine/transfer/RetryPolicy.h"
#include "engine/transfer/TransferFailure.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vantorel::engine {

class PatchFetch {
public:
    // What the fetch asks of the run it serves.
    struct Hooks {
        std::function<bool()> stopAsked;
        // Waits `delay` before the next try of a request that failed with `failure`, showing
        // the wait; false when the run was asked to stop meanwhile.
        std::function<bool(std::chrono::milliseconds delay, TransferFailure failure, CURLcode code)> waitToRetry;
        // The bytes of the patch file so far.
        std::function<void(std::int64_t have)> shown;
    };

    // `request` makes every request (its bandwidth limit with it); `retry` is the run's.
    PatchFetch(Request& request, RetryPolicy& retry, Hooks hooks);
    PatchFetch(const PatchFetch&) = delete;
    PatchFetch& operator=(const PatchFetch&) = delete;

    // GETs `url` into `into`, at most `most` bytes; true when it arrived whole.
    bool toMemory(const std::string& url, std::string& into, std::int64_t most);
    // GETs `url`, a file of `size` bytes, into the file open at `fd`, which holds its first
    // `from` bytes already; true when it arrived whole (have() == size).
    bool toFile(const std::string& url, int fd, std::int64_t size, std::int64_t from);

    // Of the last fetch: the bytes here, and how its last request ended.
    std::int64_t have() const { return have_; }
    TransferFailure failure() const { return failure_; }

private:
    bool fetch(const std::string& url);
    bool startOver();
    std::size_t onHeader(const char* data, std::size_t length);
    std::size_t onBody(const char* data, std::size_t length);
    static std::size_t headerSink(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t bodySink(char* data, std::size_t size, std::size_t count, void* self);

    Request& request_;
    RetryPolicy& retry_;
    Hooks hooks_;
    std::string* into_ = nullptr; // the fetch goes here, or to fd_
    int fd_ = -1;
    std::int64_t most_ = 0;
    std::int64_t have_ = 0;  // bytes of the current fetch already here
    bool wrongPart_ = false; // the answer was not the rest asked for: ask again from byte 0
    ResponseHeaders answer_; // of the answer in progress
    TransferFailure failure_ = TransferFailure::None;
};

} // namespace vantorel::engine
