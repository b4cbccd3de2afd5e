#include "tools/kitforge/serve/StreamedBody.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace vantorel::kitforge {

namespace {
constexpr std::size_t kChunk = 65536;
}

StreamedBody::~StreamedBody() { closeFile(); }

void StreamedBody::addFile(const std::filesystem::path& path, std::uint64_t length) {
    if (length == 0)
        return;
    parts_.push_back(Part{path, {}, partsLength_, length});
    partsLength_ += length;
}

void StreamedBody::addBytes(std::string bytes) {
    if (bytes.empty())
        return;
    const auto length = bytes.size();
    parts_.push_back(Part{{}, std::move(bytes), partsLength_, length});
    partsLength_ += length;
}

void StreamedBody::closeFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool StreamedBody::send(std::uint64_t offset, const std::function<bool(const char*, std::size_t)>& write) {
    while (current_ < parts_.size() && offset >= parts_[current_].start + parts_[current_].length)
        ++current_;
    if (current_ >= parts_.size() || offset < parts_[current_].start)
        return false;
    const Part& part = parts_[current_];
    const auto within = offset - part.start;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, part.length - within));
    if (part.path.empty())
        return write(part.bytes.data() + within, want);

    if (fd_ < 0 || fdPart_ != current_) {
        closeFile();
        fd_ = ::open(part.path.c_str(), O_RDONLY | O_CLOEXEC);
        fdPart_ = current_;
        if (fd_ < 0)
            return false;
    }
    buffer_.resize(kChunk);
    const auto got = ::pread(fd_, buffer_.data(), want, static_cast<off_t>(within));
    if (got <= 0)
        return false;
    if (within + static_cast<std::uint64_t>(got) >= part.length)
        closeFile();
    return write(buffer_.data(), static_cast<std::size_t>(got));
}

} // namespace vantorel::kitforge
