#pragma once
// The launcher's settings: decoded once at start-up from the record in the executable,
// then only read, except the stored timestamp that a completed run rewrites.
#include "platform/ResourceStore.h"

#include <cstdint>
#include <filesystem>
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

    // Decodes the record with integer id `resourceId`. When the resource is missing, or
    // its counts run past its end, shows "No settings. Please use Kitforge.exe" and throws
    // platform::Exception("No resource!").
    Settings(const platform::ResourceStore& resources, std::uint32_t resourceId, double storedTimestamp);
    Settings() = default;
};

// Decodes the record into `values` and reads the stamp of the last completed update from
// data.dat beside the game client's folder. Returns true when the values are set; throws
// like the Settings constructor.
bool LoadSettings(Settings& values, const platform::ResourceStore& resources,
                  const std::filesystem::path& launcherPath);

} // namespace vantorel::engine
