#pragma once
// Small file helpers for tests.
#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel::test {

std::string readFile(const std::filesystem::path& path);
// Creates the missing folders first.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
// MD5 as 32 lower-case hex digits.
std::string md5Hex(std::string_view bytes);
// Decodes one bzip2 stream; throws std::runtime_error unless `compressed` is exactly one
// complete stream.
std::string bunzipOneStream(std::string_view compressed);
// Compresses into one stream with block size 9.
std::string bzip(std::string_view plain);

} // namespace vantorel::test
