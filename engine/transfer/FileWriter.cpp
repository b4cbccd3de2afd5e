/*
 * Passes decoded bytes through the guard, the digest and the staged file in that order, so that
 * finish can decide by the digest whether the file may take its name. A writer from open can take
 * bytes at once; one from adopt needs cutBack first, because its digest and guard have not yet
 * counted what the part holds.
 */
#include "engine/transfer/FileWriter.h"

#include "engine/transfer/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::engine {

// Defined only here, so other sources cannot make one, while make_unique can still reach the
// public constructor.
struct FileWriter::Made {};

std::unique_ptr<FileWriter> FileWriter::open(const std::filesystem::path& target, std::int64_t length,
                                             std::int64_t reserve) {
    auto writer = std::make_unique<FileWriter>(Made{}, length, reserve);
    if (writer->file_.open(target))
        return writer;
    const int error = errno; // the staged file's cleaning does not change it
    writer.reset();
    errno = error;
    return nullptr;
}

std::unique_ptr<FileWriter> FileWriter::adopt(const std::filesystem::path& target, const std::filesystem::path& part,
                                              std::int64_t length, std::int64_t reserve) {
    auto writer = std::make_unique<FileWriter>(Made{}, length, reserve);
    if (writer->file_.adopt(target, part))
        return writer;
    const int error = errno;
    writer.reset();
    errno = error;
    return nullptr;
}

FileWriter::Written FileWriter::write(const char* data, std::size_t size) {
    switch (guard_.take(static_cast<std::int64_t>(size), [this] { return file_.availableBytes(); })) {
    case LengthGuard::Verdict::Accept:
        break;
    case LengthGuard::Verdict::TooLong:
        return Written::TooLong;
    case LengthGuard::Verdict::NoRoom:
        return Written::NoRoom;
    }
    // Reached only by accepted blocks, so a refused one touches neither digest nor file.
    digest_.update(data, size);
    return writeAll(file_.descriptor(), data, size) ? Written::Yes : Written::Failed;
}

bool FileWriter::cutBack(std::int64_t keep) {
    const int fd = file_.descriptor();
    const auto at = static_cast<off_t>(keep);
    struct stat s {};
    // The size is checked first because ftruncate would fill a shorter file up with zeros. The
    // seek makes the next write continue at the cut.
    if (fd < 0 || ::fstat(fd, &s) != 0 || s.st_size < at || ::ftruncate(fd, at) != 0 || ::lseek(fd, 0, SEEK_END) != at)
        return false;
    digest_.reset();
    std::string buffer(1 << 20, '\0');
    for (off_t done = 0; done < at;) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(at - done, static_cast<off_t>(buffer.size())));
        // pread leaves the file offset at the end, where lseek put it. Zero bytes here means the
        // file is shorter than expected, and counts as failure.
        const auto n = ::pread(fd, buffer.data(), want, done);
        if (n <= 0)
            return false;
        digest_.update(buffer.data(), static_cast<std::size_t>(n));
        done += n;
    }
    guard_ = LengthGuard(length_, reserve_, keep);
    return true;
}

FileWriter::Ended FileWriter::finish(const Digest& expected) {
    if (digest_.finish() != expected) {
        file_.discard();
        return Ended::WrongDigest;
    }
    return file_.commit() ? Ended::InPlace : Ended::NotMoved;
}

void FileWriter::keep() { file_.keep(); }

} // namespace vantorel::engine
