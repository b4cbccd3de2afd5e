#pragma once
// MD5 of a file's content, read in pieces.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vantorel::kitforge {

struct FileDigest {
    std::string md5; // 32 lower-case hex digits
    std::uint64_t size = 0;
};

// Throws platform::Exception when the file cannot be read.
FileDigest digestFile(const std::filesystem::path& path);

std::string hexOf(const unsigned char* bytes, std::size_t length);

} // namespace vantorel::kitforge
