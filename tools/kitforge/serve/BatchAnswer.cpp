/*
 * Plans and then streams the concatenated reply to a list of file names. The constructor walks the
 * list once and stores a length per name, which fixes the promised total before a byte is sent.
 * read() then walks entries and names in step, opening each file when it is reached and closing it
 * when moving on. Because the plan and the sending are separate in time, files are looked up again
 * and held to their planned length.
 */
#include "tools/kitforge/serve/BatchAnswer.h"

#include "tools/kitforge/common/PathRules.h"
#include "tools/kitforge/serve/BatchRequest.h"
#include "tools/kitforge/serve/ErrorPage.h"
#include "tools/kitforge/serve/ServedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace vantorel::kitforge {

BatchAnswer::BatchAnswer(const std::filesystem::path& root, std::string list, FaultPlan& faults)
    : root_(root), list_(std::move(list)), page_(errorPage(404)) {
    std::uint64_t total = 0;
    std::string_view rest(list_);
    while (true) {
        const auto star = rest.find('*');
        const auto name = toSlashes(rest.substr(0, star));
        const auto fault = faults.take(name);
        std::optional<ServedFile> file;
        // A swap rule names its own file, which need not end in .bz2; the entry's index is
        // recorded so that openCurrent() finds the same substitute.
        if (fault && fault->kind == FaultKind::Swap) {
            file = findServedFile(root_, fault->other);
            substitutes_.emplace(entries_.size(), fault->other);
        } else if (name.ends_with(".bz2")) {
            file = findServedFile(root_, name);
        }
        // Checked before the narrowing below. The limit of 64 MiB also keeps every length under
        // bit 31, which marks error pages.
        if (file && file->size > kBatchMaxAnswerBytes) {
            status_ = 413;
            break;
        }
        const auto size = file ? static_cast<std::uint32_t>(file->size) : 0;
        bool last = false;
        if (!file || (fault && fault->kind == FaultKind::Error)) {
            entries_.push_back(kPage | static_cast<std::uint32_t>(page_.size()));
            total += page_.size();
        } else if (!fault || fault->kind == FaultKind::Swap) {
            entries_.push_back(size);
            total += size;
        } else if (fault->kind == FaultKind::Empty) {
            entries_.push_back(0);
        } else { // cut or short: half of the file, and the answer ends there
            // With 300 bytes before it and a file of 1000, the entry holds 500; a cut promises
            // 1300, a short one 800.
            entries_.push_back(size / 2);
            promised_ = fault->kind == FaultKind::Cut ? total + size : total + size / 2;
            total += size / 2;
            last = true;
        }
        if (total > kBatchMaxAnswerBytes) {
            status_ = 413;
            break;
        }
        // Returns with the promise set above, which the assignment at the end would overwrite.
        if (last)
            return;
        if (star == std::string_view::npos)
            break;
        rest.remove_prefix(star + 1);
    }
    if (status_ != 200) {
        // Without entries, read() has nothing to send and returns -1.
        entries_ = {};
        list_ = {};
        substitutes_.clear();
        return;
    }
    entries_.shrink_to_fit();
    promised_ = total;
}

BatchAnswer::~BatchAnswer() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::size_t BatchAnswer::heldBytes() const {
    // Capacities are counted rather than sizes, since that is what the buffers occupy.
    return list_.capacity() + entries_.capacity() * sizeof(std::uint32_t) + page_.size();
}

std::string_view BatchAnswer::currentName() const {
    const std::string_view rest = std::string_view(list_).substr(nameAt_);
    return rest.substr(0, rest.find('*'));
}

void BatchAnswer::nextEntry() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // The extra 1 skips the star: for "a*bc" the offset goes 0, 2, 5. After the last name it lies
    // past the end of the list, where currentName() would throw, so read() must test the index
    // first.
    nameAt_ += currentName().size() + 1;
    ++index_;
    within_ = 0;
}

bool BatchAnswer::openCurrent() {
    const auto substitute = substitutes_.find(index_);
    const auto name = substitute != substitutes_.end() ? substitute->second : toSlashes(currentName());
    const auto file = findServedFile(root_, name);
    if (!file)
        return false;
    fd_ = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

long BatchAnswer::read(std::uint64_t offset, char* buffer, std::size_t max) {
    // Files are sent strictly forward, so an offset other than the count already given cannot be
    // served.
    if (failed_ || offset != sent_)
        return -1;
    std::size_t filled = 0;
    while (filled < max && index_ < entries_.size()) {
        const auto entry = entries_[index_];
        const std::uint64_t length = entry & ~kPage;
        // Also passes over entries of length 0 without opening a file for them.
        if (within_ == length) {
            nextEntry();
            continue;
        }
        // Bounded by the planned length, so a file that has grown since still gives only what was
        // promised.
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(max - filled, length - within_));
        if (entry & kPage) {
            std::memcpy(buffer + filled, page_.data() + within_, want);
        } else {
            if (fd_ < 0 && !openCurrent()) {
                failed_ = true;
                break;
            }
            const auto got = ::pread(fd_, buffer + filled, want, static_cast<off_t>(within_));
            if (got <= 0) { // the file has become shorter
                failed_ = true;
                break;
            }
            // A short read is no error; the loop asks again for the rest.
            want = static_cast<std::size_t>(got);
        }
        filled += want;
        within_ += want;
    }
    // Bytes gathered before a failure are still handed over; the next call then returns -1 because
    // of the failed flag.
    sent_ += filled;
    return filled > 0 ? static_cast<long>(filled) : -1;
}

} // namespace vantorel::kitforge
