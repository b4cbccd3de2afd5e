// A child process for the skin's pictures: starts decoding them before the application
// exists, as the launcher does, gives that thread time to use Qt first (as a busy machine
// may), then makes the application. Prints every message of Qt as "qt: TEXT" (Qt says so when
// it took another thread than this one for its main thread) and whether the pack was loaded.
#include "platform/ResourceStore.h"
#include "resources/WindowResources.h"
#include "ui/SkinPictures.h"
#include "ui/TMainForm.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <span>
#include <thread>

using namespace vantorel;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        std::printf("qt: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    const platform::ResourceStore resources(resources::windowResources(), {});
    ui::SkinPictures pictures(resources);
    pictures.Prefetch(ui::TMainForm::laterPictureIds(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QApplication application(argc, argv);
    const bool loaded = pictures.LoadPack();
    pictures.DecodeLater();
    std::printf("pack: %s\n", loaded ? "loaded" : "refused");
    return 0;
}
