/*
 * Converts launcher settings to the six UTF-16 texts of a settings record and stores that record,
 * with an optional release key, as one resource in an executable's overlay. Writing goes from
 * validation through encoding to a read, change and rewrite of the overlay; reading looks up the
 * same resource id and decodes it. Values are checked before the executable is opened, so a
 * refused setting leaves it as it was.
 */
#include "tools/kitforge/settings/LauncherSettings.h"

#include "engine/manifest/ManifestSignature.h"
#include "platform/Exception.h"
#include "platform/ResourceStore.h"
#include "platform/Text.h"
#include "tools/kitforge/common/PathRules.h"

#include <algorithm>
#include <cctype>

namespace vantorel::kitforge {

namespace {

// Converts one value for the record, or throws with `what` naming the value in the message.
std::u16string textOf(std::string_view what, std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos)
        throw platform::Exception(std::string(what) + " holds a NUL character");
    auto text = platform::utf8ToUtf16(utf8);
    // Converting back and comparing detects malformed input: a byte sequence that did not survive
    // the conversion unchanged gives a different string.
    if (platform::utf16ToUtf8(text) != utf8)
        throw platform::Exception(std::string(what) + " is not valid UTF-8");
    // The limit counts UTF-16 units, not characters: one outside the Basic Multilingual Plane
    // takes two.
    if (text.size() > 0xFFFF)
        throw platform::Exception(std::string(what) + " is longer than 65535 UTF-16 units");
    return text;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

std::optional<std::string> refusalOfBaseUrl(std::string_view url) {
    std::size_t hostStart = 0;
    if (startsWithNoCase(url, "http://"))
        hostStart = 7;
    else if (startsWithNoCase(url, "https://"))
        hostStart = 8;
    else
        return "the base address must begin with http:// or https://";
    const auto hostEnd = std::min(url.find('/', hostStart), url.size());
    if (hostEnd == hostStart)
        return "the base address has no host";
    // The cast keeps bytes of 0x80 and above from comparing as negative where char is signed; they
    // pass this test.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return "the base address holds a space or a control character";
    // back() needs a text that is not empty, which the scheme check above has ensured.
    if (url.back() != '/')
        return "the base address must end with \"/\"";
    return std::nullopt;
}

engine::SettingsTexts settingsTexts(const LauncherSettings& settings) {
    if (const auto why = refusalOfBaseUrl(settings.baseUrl))
        throw platform::Exception(*why + ": \"" + settings.baseUrl + "\"");
    if (settings.gamePath.empty())
        throw platform::Exception("the game path is empty");
    // The order is the record's layout, and readers pick the texts by index. The shortcut flag is
    // stored inverted, "0" when a shortcut is wanted, while the backup flag is "1" for yes.
    return {textOf("the first text", settings.firstText),
            textOf("the base address", settings.baseUrl),
            textOf("the shortcut name", settings.shortcutName),
            settings.makeShortcut ? u"0" : u"1",
            settings.backup ? u"1" : u"0",
            textOf("the game path", toBackslashes(settings.gamePath))};
}

namespace {

void writeRecord(const std::filesystem::path& executable, const engine::KeyedSettingsTexts& texts) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(executable, ec))
        throw platform::Exception("not a file: " + executable.string());
    // The whole overlay is read and written back with one entry inserted or replaced, which is how
    // the other resources are kept.
    auto resources = platform::overlay::read(executable);
    const auto record = engine::encodeKeyedSettingsRecord(texts);
    resources[platform::ResourceKey::byId(platform::RT_RCDATA, engine::kSettingsResourceId)] =
        std::vector<unsigned char>(record.begin(), record.end());
    platform::overlay::write(executable, resources);
}

// An empty key is valid and gives an empty text, meaning a record without a key; anything else
// must parse as a release key.
std::u16string releaseKeyText(const std::string& releaseKey) {
    if (!releaseKey.empty() && !engine::parseReleaseKey(releaseKey))
        throw platform::Exception("not a release key: \"" + releaseKey + "\"");
    return platform::utf8ToUtf16(releaseKey);
}

} // namespace

void writeSettings(const std::filesystem::path& executable, const LauncherSettings& settings) {
    writeRecord(executable, {settingsTexts(settings), releaseKeyText(settings.releaseKey)});
}

std::optional<engine::SettingsTexts> readSettingsTexts(const std::filesystem::path& executable) {
    const auto record = readSettingsRecord(executable);
    if (!record)
        return std::nullopt;
    return record->texts;
}

std::optional<engine::KeyedSettingsTexts> readSettingsRecord(const std::filesystem::path& executable) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(executable, ec))
        throw platform::Exception("not a file: " + executable.string());
    // The lookup must use the same type and id as writeRecord, or a written record would not be
    // found.
    const auto resources = platform::overlay::read(executable);
    const auto it = resources.find(platform::ResourceKey::byId(platform::RT_RCDATA, engine::kSettingsResourceId));
    if (it == resources.end())
        return std::nullopt;
    return engine::decodeKeyedSettingsRecord(std::span<const std::uint8_t>(it->second.data(), it->second.size()));
}

// Decodes the existing record, changes only its key and encodes it again, so the six texts are
// carried over without passing through settingsTexts. An empty `releaseKey` removes the key.
void writeReleaseKey(const std::filesystem::path& executable, const std::string& releaseKey) {
    auto record = readSettingsRecord(executable);
    if (!record)
        throw platform::Exception("no settings record in " + executable.string() +
                                  ": give --base-url and --game-path with the key");
    record->releaseKey = releaseKeyText(releaseKey);
    writeRecord(executable, *record);
}

} // namespace vantorel::kitforge
