#include "ui/FontResources.h"

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFontDatabase>

namespace vantorel::ui {

namespace {

[[noreturn]] void fail(const std::u16string& step) {
    platform::MessageBox(u"Failure", step, platform::MB_ICONERROR);
    QCoreApplication::quit();
    platform::ExitProcess(1);
}

} // namespace

void LoadFontResource(const platform::ResourceStore& resources, const std::string& name) {
    const std::vector<unsigned char>* bytes = resources.findRcData(name);
    if (bytes == nullptr || name.empty())
        fail(u"FindResource");
    if (bytes->empty())
        fail(u"LoadResource");
    const QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    if (QFontDatabase::addApplicationFontFromData(data) < 0)
        fail(u"AddFontMemResourceEx");
}

int InstallFonts(const platform::ResourceStore& resources) {
    int installed = 0;
    for (std::uint32_t id = 0;; id += 100) {
        const auto entry = resources.loadString(id);
        if (!entry || entry->empty())
            return installed;
        const auto bar = entry->find(u'|');
        const std::u16string name = bar == std::u16string::npos ? std::u16string() : entry->substr(0, bar);
        LoadFontResource(resources, platform::utf16ToUtf8(name));
        ++installed;
    }
}

} // namespace vantorel::ui
