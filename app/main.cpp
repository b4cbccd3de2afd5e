// vantorel: the launcher window. It brings the installation it lives in up to date and
// starts the game. It reads no command line (Qt's own options aside).
#include "app/DesktopHooks.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/ResourceStore.h"
#include "ui/ErrorDisplay.h"
#include "ui/LauncherContext.h"
#include "ui/MainThreadBridge.h"
#include "ui/PaintPacer.h"
#include "ui/QtMessageService.h"
#include "ui/TMainForm.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <span>

namespace vantorel::resources {
std::span<const platform::EmbeddedResource> windowResources();
}

using namespace vantorel;

int main(int argc, char** argv) {
    const std::filesystem::path exe = platform::ApplicationExeName();
    const platform::ResourceStore resources(resources::windowResources(), exe);
    ui::LauncherContext context{resources, exe, {}, {}, {}, {}};
    // The skin is unsealed and decoded while the application connects to the display.
    context.pictures.Prefetch();

    QApplication application(argc, argv);
    // The installation is the launcher's folder, whatever folder it was started from: the
    // game and data.dat land there.
    std::error_code ec;
    std::filesystem::current_path(exe.parent_path(), ec);

    ui::MainThreadBridge bridge;
    ui::QtMessageService messageService;
    platform::ScopedMessageService scope(messageService);
    app::connectDesktop(context);

    try {
        auto mainForm = std::make_unique<ui::TMainForm>(context);
        new ui::TMainForm(context, mainForm.get()); // MainFormFG, owned by the backdrop
        const ui::PaintPacer pacer(*mainForm);
        mainForm->show();
        QApplication::exec();
    } catch (const std::exception& e) {
        ui::ShowException(e.what());
    } catch (...) {
        ui::ShowException({});
    }
    return 0;
}
