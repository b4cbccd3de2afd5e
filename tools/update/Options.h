#pragma once
// The command line of vantorel-update.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::update {

struct Options {
    std::optional<std::string> baseUrl;
    std::optional<std::string> gamePath;
    std::optional<bool> backup;
    bool fullCheck = false;
    bool selfUpdate = false;
    unsigned decodeThreads = 0; // 0: one per core
    bool help = false;
    std::optional<long> connectTimeoutSeconds;
    std::optional<long> stallTimeoutSeconds;
    std::int64_t maxRate = 0; // bytes a second; 0: no limit
};

// Throws std::invalid_argument with a one-line reason.
Options parseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

} // namespace vantorel::update
