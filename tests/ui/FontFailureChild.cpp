// A child process for the font tests: installs the fonts of the launcher's message table,
// changed as the case named by argv[1] says, and ends as the launcher does when one cannot
// be installed: shows the failure's box and returns its exit status. Prints every message
// box as "box: CAPTION|TEXT|FLAGS" and, when all went well, the number of installations as
// "installed: N".
#include "platform/MessageBox.h"
#include "platform/ResourceStore.h"
#include "platform/Text.h"
#include "resources/WindowResources.h"
#include "ui/FontResources.h"

#include <QGuiApplication>

#include <cstdio>
#include <span>
#include <string>

using namespace vantorel;

namespace {

class PrintingService : public platform::MessageService {
public:
    int show(const std::u16string& text, const std::u16string& caption, unsigned flags,
             const std::u16string&) override {
        std::printf("box: %s|%s|%u\n", platform::utf16ToUtf8(caption).c_str(), platform::utf16ToUtf8(text).c_str(),
                    flags);
        std::fflush(stdout);
        return platform::IDOK;
    }
};

void strings(platform::ResourceStore& store, const std::string& table) {
    store.add(platform::ResourceKey::byId(platform::RT_STRING, 9999),
              std::vector<unsigned char>(table.begin(), table.end()));
}

void rcdata(platform::ResourceStore& store, const std::string& name, const std::string& bytes) {
    store.add(platform::ResourceKey::byName(platform::RT_RCDATA, name),
              std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PrintingService service;
    platform::installMessageService(&service);
    platform::ResourceStore store(resources::windowResources(), {});
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "no-bar")
        strings(store, "100=QUATTROCENTO\n");
    else if (which == "missing")
        strings(store, "0=NOSUCHFONT|Face\n");
    else if (which == "empty") {
        strings(store, "0=EMPTYFONT|Face\n");
        rcdata(store, "EMPTYFONT", "");
    } else if (which == "not-a-font") {
        strings(store, "0=JUNK|Face\n");
        rcdata(store, "JUNK", "these bytes are no font file");
    }
    const ui::FontInstallation fonts = ui::InstallFonts(store);
    if (fonts.failure) {
        for (const platform::Message& box : fonts.failure->boxes)
            platform::MessageBox(box);
        return fonts.failure->exitStatus;
    }
    std::printf("installed: %d\n", fonts.installed);
    return 0;
}
