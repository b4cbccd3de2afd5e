#pragma once
// What a player may set for the launcher in a small file of their own:
// $XDG_CONFIG_HOME/vantorel/launcher.ini (~/.config/vantorel/launcher.ini when the variable
// is not set), lines of NAME=VALUE. Known names:
//   max-rate=RATE   the update's bandwidth limit in bytes a second, with K or M
//   language=en|pt  the window's language, whatever the locale says
// Other lines, and a missing or unreadable file, change nothing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel::engine {

struct PlayerSettings {
    std::int64_t maxRate = 0; // 0: no limit
    std::string language;     // "en", "pt", or empty: the locale's
};

// The base of the window's language block: 100 (Portuguese) when the settings say "pt", or
// say nothing and the locale's messages are Portuguese (LC_ALL, else LC_MESSAGES, else
// LANG, beginning with "pt"); 0 (English) otherwise. Null variables count as unset.
int languageBase(const PlayerSettings& settings, const char* lcAll, const char* lcMessages, const char* lang);
// The same from this process's environment.
int languageBase(const PlayerSettings& settings);

// Where the file is, from the environment.
std::filesystem::path playerSettingsPath();
PlayerSettings parsePlayerSettings(std::string_view text);
PlayerSettings readPlayerSettings(const std::filesystem::path& path = playerSettingsPath());

} // namespace vantorel::engine
