#pragma once
// The settings record of a built launcher (or vantorel-update), written into the
// resource overlay of its executable and read back from there.
#include "engine/settings/SettingsRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::kitforge {

struct LauncherSettings {
    std::string firstText;
    std::string baseUrl;
    std::string shortcutName; // empty: no shortcut name
    bool makeShortcut = false;
    bool backup = false;
    std::string gamePath;     // relative to the launcher's folder; "/" is stored as "\\"
    std::string releaseKey{}; // base64 of the release's public key; empty: lists are not checked
};

// Nothing when `url` is an absolute http(s) address ending with "/"; otherwise why not.
std::optional<std::string> refusalOfBaseUrl(std::string_view url);

// The record's six texts for these settings. Throws platform::Exception with a reason
// when a value cannot be stored.
engine::SettingsTexts settingsTexts(const LauncherSettings& settings);

// Replaces the record in `executable`, keeping its other resources.
void writeSettings(const std::filesystem::path& executable, const LauncherSettings& settings);

// The decoded record's texts; nothing when the executable has none or it is damaged.
std::optional<engine::SettingsTexts> readSettingsTexts(const std::filesystem::path& executable);

// The record with its release key, if any; nothing when the executable has none or it is
// damaged.
std::optional<engine::KeyedSettingsTexts> readSettingsRecord(const std::filesystem::path& executable);

// Puts `releaseKey` (base64) into the record already in `executable`, keeping its six
// texts. Throws platform::Exception when there is no record.
void writeReleaseKey(const std::filesystem::path& executable, const std::string& releaseKey);

} // namespace vantorel::kitforge
