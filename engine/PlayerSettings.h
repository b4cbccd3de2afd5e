#pragma once
// What a player may set for the launcher in a small file of their own:
// $XDG_CONFIG_HOME/vantorel/launcher.ini (~/.config/vantorel/launcher.ini when the variable
// is not set), lines of NAME=VALUE. Known names:
//   max-rate=RATE   the update's bandwidth limit in bytes a second, with K or M
// Other lines, and a missing or unreadable file, change nothing.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vantorel::engine {

struct PlayerSettings {
    std::int64_t maxRate = 0; // 0: no limit
};

// Where the file is, from the environment.
std::filesystem::path playerSettingsPath();
PlayerSettings parsePlayerSettings(std::string_view text);
PlayerSettings readPlayerSettings(const std::filesystem::path& path = playerSettingsPath());

} // namespace vantorel::engine
