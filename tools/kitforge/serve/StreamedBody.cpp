/*
 * Lays files and literal bytes end to end as one run of offsets and copies it out in chunks.
 * Adding a part fixes its start at the sum of the lengths before it; send then walks the parts
 * forward with a cursor and an open file that both survive between calls, which is why offsets may
 * only grow.
 */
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
    // Empty parts are left out, so each stored part covers at least one offset.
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
    // Consecutive parts go out together, so a batch of many small files takes few writes.
    buffer_.resize(kChunk);
    std::size_t filled = 0;
    while (filled < kChunk && current_ < parts_.size()) {
        const Part& part = parts_[current_];
        // Position inside this part. With parts of 100 and 50 bytes, a send at 0 takes 100 bytes
        // from the first; for the second, 0 + 100 - 100 gives 0 again, and its 50 bytes land
        // behind them in the buffer.
        const auto within = offset + filled - part.start;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk - filled, part.length - within));
        std::size_t got = want;
        if (part.path.empty()) {
            std::copy_n(part.bytes.data() + within, want, buffer_.data() + filled);
        } else {
            if (fd_ < 0 || fdPart_ != current_) {
                closeFile();
                fd_ = ::open(part.path.c_str(), O_RDONLY | O_CLOEXEC);
                fdPart_ = current_;
                if (fd_ < 0)
                    break;
            }
            const auto read = ::pread(fd_, buffer_.data() + filled, want, static_cast<off_t>(within));
            got = read > 0 ? static_cast<std::size_t>(read) : 0;
        }
        filled += got;
        // A part not yet finished here has either filled the buffer, so the loop ends with its
        // file left open for the next call, or run short. After a short read the next call gets
        // nothing at that offset and returns false.
        if (within + got < part.length) {
            if (got < want) // the file has become shorter: send what there is, fail after it
                break;
            continue;
        }
        closeFile();
        ++current_;
    }
    return filled != 0 && write(buffer_.data(), filled);
}

} // namespace vantorel::kitforge
