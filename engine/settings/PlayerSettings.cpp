/*
 * Finds the player's settings file, parses its name=value lines and chooses 0 or 100 as the
 * language base. An empty path or a file that does not open gives default settings, so the path
 * can be passed straight on to the reader. A language set in the file outranks the locale
 * variables.
 */
#include "engine/settings/PlayerSettings.h"

#include "engine/transfer/RateLimit.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vantorel::engine {

std::filesystem::path playerSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // A relative or empty value is passed over in favour of HOME; if that is not absolute either,
    // the path is empty.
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
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.erase(0, 1);
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(0, 1);
        // The last max-rate line counts, even one that does not parse: it sets 0. An unknown
        // language leaves an earlier one standing.
        if (name == "max-rate")
            s.maxRate = parseRate(line.substr(eq + 1)).value_or(0);
        else if (name == "language" && (value == "en" || value == "pt"))
            s.language = value;
    }
    return s;
}

int languageBase(const PlayerSettings& settings, const char* lcAll, const char* lcMessages, const char* lang) {
    if (!settings.language.empty())
        return settings.language == "pt" ? 100 : 0;
    const char* locale = nullptr;
    // The first variable that is not empty decides alone: LC_ALL=en_US with LANG=pt_BR gives 0.
    for (const char* candidate : {lcAll, lcMessages, lang})
        if (candidate != nullptr && candidate[0] != '\0') {
            locale = candidate;
            break;
        }
    return locale != nullptr && std::string_view(locale).starts_with("pt") ? 100 : 0;
}

int languageBase(const PlayerSettings& settings) {
    return languageBase(settings, std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

PlayerSettings readPlayerSettings(const std::filesystem::path& path) {
    if (path.empty())
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(64 * 1024, '\0'); // a settings file is small: the rest is not read
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cut to the bytes actually read, or a short file would be parsed with a tail of NULs.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parsePlayerSettings(text);
}

} // namespace vantorel::engine
