#pragma once
// A fresh, empty folder under the system's temporary folder, removed with everything in
// it when the object goes.
#include <filesystem>
#include <string>

namespace vantorel::test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vantorel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

} // namespace vantorel::test
