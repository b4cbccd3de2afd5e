/*
 * Turns the scrambled resource into a Settings value and then adds the stamp from data.dat, in
 * that order because the path of data.dat depends on the gamePath inside the record. A missing
 * resource and a damaged record both give nothing, so the caller cannot tell them apart.
 */
#include "engine/settings/Settings.h"

#include "engine/install/LocalState.h"
#include "engine/settings/SettingsRecord.h"

namespace vantorel::engine {

std::optional<Settings> Settings::read(const platform::ResourceStore& resources, std::uint32_t resourceId,
                                       double storedTimestamp) {
    const auto* bytes = resources.findRcData(resourceId);
    if (bytes == nullptr)
        return std::nullopt;
    const std::optional<KeyedSettingsTexts> record = decodeKeyedSettingsRecord(*bytes);
    if (!record)
        return std::nullopt;
    const auto& texts = record->texts;
    Settings s;
    s.firstText = texts[0];
    s.baseUrl = texts[1];
    s.shortcutName = texts[2];
    // Only the exact text "0" turns a flag off; an empty text or "00" leaves it on, and so does
    // "false".
    s.skipShortcut = texts[3] != u"0";
    s.backup = texts[4] != u"0";
    s.gamePath = texts[5];
    s.storedTimestamp = storedTimestamp;
    s.releaseKey = record->releaseKey;
    return s;
}

std::optional<Settings> LoadSettings(const platform::ResourceStore& resources,
                                     const std::filesystem::path& launcherPath) {
    std::optional<Settings> values = Settings::read(resources, kSettingsResourceId, 0.0);
    if (values)
        values->storedTimestamp = readDataDat(dataDatPath(launcherPath, values->gamePath));
    return values;
}

platform::Message noSettingsMessage() {
    platform::Message box;
    box.text = u"No settings. Please use Kitforge.exe";
    box.caption = u"Error";
    box.flags = platform::MB_ICONERROR;
    return box;
}

} // namespace vantorel::engine
