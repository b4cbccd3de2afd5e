#include "engine/settings/Settings.h"

#include "engine/install/LocalState.h"
#include "engine/settings/SettingsRecord.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"

namespace vantorel::engine {

Settings::Settings(const platform::ResourceStore& resources, std::uint32_t resourceId, double stamp)
    : storedTimestamp(stamp) {
    const auto* bytes = resources.findRcData(resourceId);
    std::optional<KeyedSettingsTexts> record;
    if (bytes != nullptr)
        record = decodeKeyedSettingsRecord(*bytes);
    if (!record) {
        platform::MessageBox(u"No settings. Please use Kitforge.exe", u"Error", platform::MB_ICONERROR);
        throw platform::Exception("No resource!");
    }
    const auto& texts = record->texts;
    firstText = texts[0];
    baseUrl = texts[1];
    shortcutName = texts[2];
    skipShortcut = texts[3] != u"0";
    backup = texts[4] != u"0";
    gamePath = texts[5];
    releaseKey = record->releaseKey;
}

bool LoadSettings(Settings& values, const platform::ResourceStore& resources,
                  const std::filesystem::path& launcherPath) {
    values = Settings(resources, kSettingsResourceId, 0.0);
    values.storedTimestamp = readDataDat(dataDatPath(launcherPath, values.gamePath));
    return true;
}

} // namespace vantorel::engine
