#pragma once
// A game folder published with `kitforge publish` and served with `kitforge serve` on a free
// port of 127.0.0.1, as an operator does it. The server stops when the object goes.
#include "tests/e2e/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {

// `kitforge publish GAME RELEASE ARGS...`; throws when it fails.
void publishRelease(const std::filesystem::path& game, const std::filesystem::path& release,
                    const std::vector<std::string>& args = {});

class ServedRelease {
public:
    // Publishes `game` into `release` with the extra publish arguments, then serves it.
    ServedRelease(const std::filesystem::path& game, const std::filesystem::path& release,
                  const std::vector<std::string>& publishArgs = {});
    ~ServedRelease();
    ServedRelease(const ServedRelease&) = delete;
    ServedRelease& operator=(const ServedRelease&) = delete;

    const std::string& baseUrl() const { return baseUrl_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string baseUrl_;
};

} // namespace vantorel::test
