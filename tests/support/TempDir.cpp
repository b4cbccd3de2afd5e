/*
 * Creates a uniquely named folder and deletes it again.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vantorel::test {

TempDir::TempDir(const std::string& prefix) {
    const auto pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace vantorel::test
