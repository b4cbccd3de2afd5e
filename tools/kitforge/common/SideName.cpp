/*
 * Builds a sibling path from a 64-bit hash of the file's last path component. The folder isn't
 * hashed, so files of the same name in different folders get equal side names, each in its own
 * folder.
 */
#include "tools/kitforge/common/SideName.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantorel::kitforge {

std::filesystem::path sideNameOf(const std::filesystem::path& file, std::string_view kind) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const char c : file.filename().string()) {
        // Without the cast, a byte above 0x7F could be sign-extended and flip the hash's upper
        // bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // Sixteen digits and the terminating NUL.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return file.parent_path() / (".kf-" + std::string(digits) + "." + std::string(kind));
}

} // namespace vantorel::kitforge
