/*
 * Walks the string table in steps of 100 and registers the font resource named by each entry. A
 * missing or empty entry ends the walk normally, while a font that cannot be loaded ends it with
 * the failure filled in.
 */
#include "ui/FontResources.h"

#include "platform/Text.h"

#include <QByteArray>
#include <QFontDatabase>

namespace vantorel::ui {

namespace {

StartupFailure failed(const std::u16string& step) {
    return StartupFailure::withBox(u"Failure", step, platform::MB_ICONERROR);
}

} // namespace

std::optional<StartupFailure> LoadFontResource(const platform::ResourceStore& resources, const std::string& name) {
    const std::vector<unsigned char>* bytes = resources.findRcData(name);
    // Tested by name too, so an entry without "|" stops here.
    if (bytes == nullptr || name.empty())
        return failed(u"FindResource");
    if (bytes->empty())
        return failed(u"LoadResource");
    const QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    // Qt returns a font id from 0 up, or -1 when it can't use the data.
    if (QFontDatabase::addApplicationFontFromData(data) < 0)
        return failed(u"AddFontMemResourceEx");
    return std::nullopt;
}

FontInstallation InstallFonts(const platform::ResourceStore& resources) {
    FontInstallation done;
    for (std::uint32_t id = 0;; id += 100) {
        const auto entry = resources.loadString(id);
        if (!entry || entry->empty())
            return done;
        const auto bar = entry->find(u'|');
        const std::u16string name = bar == std::u16string::npos ? std::u16string() : entry->substr(0, bar);
        done.failure = LoadFontResource(resources, platform::utf16ToUtf8(name));
        if (done.failure)
            return done;
        // Counts only fonts that loaded, so a failure at id 200 leaves 2.
        ++done.installed;
    }
}

} // namespace vantorel::ui
