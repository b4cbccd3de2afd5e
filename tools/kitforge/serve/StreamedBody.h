#pragma once
// A response body made of file ranges and literal bytes, sent piece by piece so that no
// file is ever held in memory; at most one file is open at a time. The length it promises
// may be larger than what its parts hold: the sender then drops the connection when the
// parts run out (the "cut" fault).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantorel::kitforge {

class StreamedBody {
public:
    StreamedBody() = default;
    ~StreamedBody();
    StreamedBody(const StreamedBody&) = delete;
    StreamedBody& operator=(const StreamedBody&) = delete;

    void addFile(const std::filesystem::path& path, std::uint64_t length);
    void addBytes(std::string bytes);

    // The sum of the parts' lengths.
    std::uint64_t partsLength() const { return partsLength_; }

    // Writes the bytes at `offset` (a chunk of at most 64 KiB, taken from as many parts as
    // fit) through `write`. Offsets must not go backwards. False when nothing can be sent there: the parts have run
    // out, a file cannot be read or has become shorter, or `write` failed.
    bool send(std::uint64_t offset, const std::function<bool(const char*, std::size_t)>& write);

private:
    struct Part {
        std::filesystem::path path; // empty for literal bytes
        std::string bytes;
        std::uint64_t start = 0;
        std::uint64_t length = 0;
    };

    void closeFile();

    std::vector<Part> parts_;
    std::uint64_t partsLength_ = 0;
    std::size_t current_ = 0;
    int fd_ = -1;
    std::size_t fdPart_ = 0;
    std::vector<char> buffer_;
};

} // namespace vantorel::kitforge
