#pragma once
// MD5 of a file's content, read in pieces, and whether it holds a private key.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vantorel::kitforge {

struct FileDigest {
    std::string md5; // 32 lower-case hex digits
    std::uint64_t size = 0;
    bool privateKey = false; // a PEM private key block (see PrivateKeyScan)
};

// Throws platform::Exception when the file cannot be read.
FileDigest digestFile(const std::filesystem::path& path);

std::string hexOf(const unsigned char* bytes, std::size_t length);

} // namespace vantorel::kitforge
