#pragma once
// Compresses files into bzip2 files of exactly one stream each (block size 9) on several
// threads at once: files are cut into pieces small enough to fill one bzip2 block each,
// the pieces are compressed in parallel, and their blocks are joined into a single stream
// with the combined checksum. Memory stays at a few pieces per thread whatever the sizes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::kitforge {

struct CompressJob {
    std::filesystem::path source;
    std::filesystem::path target; // written from scratch
    std::uint64_t size = 0;       // the source's size when it was digested
    std::string md5;              // its digest then; a source that changed since is refused
};

// The compressed size of each job, in order. Throws platform::Exception with a one-line
// reason; targets already written are left for the caller to remove.
std::vector<std::uint64_t> compressFiles(const std::vector<CompressJob>& jobs, unsigned threads);

// Bytes of a file that go into one piece: at most 899,981 bytes fit a block of size 9
// after bzip2's first run-length step, which grows data by at most a quarter.
inline constexpr std::uint64_t kCompressPieceBytes = 719000;

} // namespace vantorel::kitforge
