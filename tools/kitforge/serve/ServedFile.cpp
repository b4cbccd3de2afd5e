#include "tools/kitforge/serve/ServedFile.h"

#include "tools/kitforge/common/PathRules.h"

#include <sys/stat.h>

#include <algorithm>

namespace vantorel::kitforge {

std::optional<ServedFile> findServedFile(const std::filesystem::path& root, std::string_view name) {
    if (refusalOfName(name))
        return std::nullopt;
    // Most names a hostile list sends are missing: one call answers those.
    const auto joined = root / std::filesystem::path(std::string(name));
    struct stat found {};
    if (::stat(joined.c_str(), &found) != 0 || !S_ISREG(found.st_mode))
        return std::nullopt;
    std::error_code ec;
    const auto real = std::filesystem::canonical(joined, ec);
    if (ec)
        return std::nullopt;
    // Inside the root: every component of the root is a leading component of the file.
    const auto mismatch = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (mismatch.first != root.end() || mismatch.second == real.end())
        return std::nullopt;
    const auto status = std::filesystem::status(real, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return std::nullopt;
    const auto size = std::filesystem::file_size(real, ec);
    if (ec)
        return std::nullopt;
    return ServedFile{real, size};
}

} // namespace vantorel::kitforge
