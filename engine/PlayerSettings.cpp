/*
 * Finds the player's settings file from the environment and reads it into a struct whose defaults
 * stand for everything missing. Failure has no separate signal: without a usable path or a
 * readable file the caller gets the defaults.
 */
#include "engine/PlayerSettings.h"

#include "engine/RateLimit.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vantorel::engine {

std::filesystem::path playerSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // Only an absolute path counts; an empty or relative value falls through to HOME.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            return {};
        base = std::filesystem::path(home) / ".config";
    }
    return base / "vantorel" / "launcher.ini";
}

PlayerSettings parsePlayerSettings(std::string_view text) {
    PlayerSettings s;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first equals sign splits the line, so a value may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.erase(0, 1);
        // The last such line wins, and a value that parseRate rejects sets the limit back to 0
        // even after a good one.
        if (name == "max-rate")
            s.maxRate = parseRate(line.substr(eq + 1)).value_or(0);
    }
    return s;
}

PlayerSettings readPlayerSettings(const std::filesystem::path& path) {
    if (path.empty())
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(64 * 1024, '\0'); // a settings file is small: the rest is not read
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file makes the read fail at its end, but gcount still gives the bytes that
    // arrived.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parsePlayerSettings(text);
}

} // namespace vantorel::engine
