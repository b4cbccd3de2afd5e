#pragma once
// Finding a requested file under the served folder. Only regular files whose real path
// lies inside the folder are found: no "..", no absolute names, no links that lead out.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vantorel::kitforge {

struct ServedFile {
    std::filesystem::path path; // real path, inside the root
    std::uint64_t size = 0;
};

// `root` must be the served folder's canonical path; `name` uses "/" between folders.
std::optional<ServedFile> findServedFile(const std::filesystem::path& root, std::string_view name);

} // namespace vantorel::kitforge
