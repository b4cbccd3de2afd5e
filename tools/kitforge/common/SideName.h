#pragma once
// The names publish gives the temporary and the kept copies of a release file, beside it
// in its folder. They are short and of one length whatever the file's own name, so a
// name near the file system's 255-byte limit still has them; the same file always gets
// the same ones, so what a killed run left behind is found and replaced by the next.
#include <filesystem>
#include <string_view>

namespace vantorel::kitforge {

// ".kf-" + 16 hexadecimal digits of a hash of the file's name + "." + `kind`.
std::filesystem::path sideNameOf(const std::filesystem::path& file, std::string_view kind);

} // namespace vantorel::kitforge
