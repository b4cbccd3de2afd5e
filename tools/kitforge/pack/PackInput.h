#pragma once
// The inputs of `kitforge pack`: "ID=FILE" arguments and the PNG files they name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel::kitforge {

struct PackImage {
    std::int32_t id;
    std::filesystem::path file;
};

// "ID=FILE" with a signed 32-bit decimal ID (a leading "-" is part of the number, so
// "-1=skin.png" is an image, not an option). Nothing when the argument has another form.
std::optional<PackImage> parsePackImage(const std::string& argument);

// True when `bytes` are a PNG file from its signature through its end chunk, every chunk
// complete. Bytes after the end chunk are allowed.
bool isCompletePng(std::span<const unsigned char> bytes);

} // namespace vantorel::kitforge
