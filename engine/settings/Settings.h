#pragma once
// The launcher's settings: decoded once at start-up from the record in the executable,
// then only read, except the stored timestamp that a completed run rewrites.
#include "platform/MessageBox.h"
#include "platform/ResourceStore.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantorel::engine {

struct Settings {
    std::u16string firstText;
    std::u16string baseUrl;
    std::u16string shortcutName;
    std::u16string gamePath;
    bool skipShortcut = true;
    bool backup = true;
    double storedTimestamp = 0;
    // The record's seventh text: the key that must have signed the update list; empty
    // when the record has none.
    std::u16string releaseKey;

    // Decodes the record with integer id `resourceId`; nothing when the resource is missing
    // or its counts run past its end.
    static std::optional<Settings> read(const platform::ResourceStore& resources, std::uint32_t resourceId,
                                        double storedTimestamp);
};

// Decodes the record and reads the stamp of the last completed update from data.dat beside
// the game client's folder; nothing when the record is missing or damaged. The caller then
// shows noSettingsMessage(), then kNoSettingsError as the program's error, and ends with
// kNoSettingsExitStatus.
std::optional<Settings> LoadSettings(const platform::ResourceStore& resources,
                                     const std::filesystem::path& launcherPath);

// The box of a launcher without usable settings: "No settings. Please use Kitforge.exe".
platform::Message noSettingsMessage();
inline constexpr char kNoSettingsError[] = "No resource!";
inline constexpr int kNoSettingsExitStatus = 1;

} // namespace vantorel::engine
