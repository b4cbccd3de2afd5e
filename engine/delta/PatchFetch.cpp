#include "engine/delta/PatchFetch.h"

#include "engine/transfer/WriteAll.h"

#include <string_view>
#include <unistd.h>
#include <utility>

namespace vantorel::engine {

PatchFetch::PatchFetch(Request& request, RetryPolicy& retry, Hooks hooks)
    : request_(request), retry_(retry), hooks_(std::move(hooks)) {}

bool PatchFetch::toMemory(const std::string& url, std::string& into, std::int64_t most) {
    into_ = &into;
    fd_ = -1;
    most_ = most;
    have_ = 0;
    into.clear();
    const bool whole = fetch(url);
    into_ = nullptr;
    return whole;
}

bool PatchFetch::toFile(const std::string& url, int fd, std::int64_t size, std::int64_t from) {
    into_ = nullptr;
    fd_ = fd;
    most_ = size;
    have_ = from;
    bool whole = false;
    if (::ftruncate(fd_, have_) != 0 || ::lseek(fd_, have_, SEEK_SET) != have_)
        failure_ = TransferFailure::Other;
    else
        whole = fetch(url) && have_ == size;
    fd_ = -1;
    return whole;
}

bool PatchFetch::fetch(const std::string& url) {
    bool startedOver = false;
    for (;;) {
        request_.prepare(url, &PatchFetch::bodySink, &PatchFetch::headerSink, this);
        // Asked as a range, not as a resume: a server that sends the whole file instead is
        // then read from its first byte.
        if (have_ > 0)
            request_.range(have_);
        wrongPart_ = false;
        answer_ = {};
        failure_ = request_.perform();
        if (request_.showedLife())
            retry_.alive(request_.bodyBytesAt());
        if (failure_ == TransferFailure::None)
            return true;
        // Another part than the one asked for: once more from the first byte, at once.
        if (wrongPart_ && !startedOver && !hooks_.stopAsked()) {
            startedOver = true;
            continue;
        }
        if (hooks_.stopAsked())
            return false;
        const auto delay = retry_.afterFailure(failure_, request_.status(), answer_.retryAfterSeconds);
        if (!delay || !hooks_.waitToRetry(*delay, failure_, request_.code()))
            return false;
    }
}

// Back to the first byte of what is being fetched.
bool PatchFetch::startOver() {
    have_ = 0;
    if (into_ != nullptr)
        into_->clear();
    return fd_ < 0 || (::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0);
}

std::size_t PatchFetch::headerSink(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<PatchFetch*>(self)->onHeader(data, size * count);
}

std::size_t PatchFetch::bodySink(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<PatchFetch*>(self)->onBody(data, size * count);
}

std::size_t PatchFetch::onHeader(const char* data, std::size_t length) {
    answer_.take(std::string_view(data, length));
    if (!answer_.complete)
        return length;
    // A part is taken only when it is the rest asked for (of a patch of the size expected);
    // any other part ends the request, to be asked for again from the first byte.
    const bool wrongPart =
        answer_.status == 206 && (answer_.rangeStart != have_ || (fd_ >= 0 && answer_.rangeTotal != most_));
    // The whole file instead of the rest asked for: it is read from its first byte.
    if ((answer_.status == 200 || wrongPart) && have_ > 0 && !startOver())
        return 0;
    if (wrongPart) {
        wrongPart_ = true;
        return 0;
    }
    return length;
}

std::size_t PatchFetch::onBody(const char* data, std::size_t length) {
    if (request_.refusesErrorAnswer())
        return 0;
    if (have_ + static_cast<std::int64_t>(length) > most_)
        return 0; // more than it may be
    request_.throttle(length);
    if (fd_ >= 0) {
        if (!writeAll(fd_, data, length))
            return 0;
    } else {
        into_->append(data, length);
    }
    have_ += static_cast<std::int64_t>(length);
    if (fd_ >= 0)
        hooks_.shown(have_);
    return length;
}

} // namespace vantorel::engine
