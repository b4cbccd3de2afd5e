// vantorel: the launcher window. It brings the installation it lives in up to date and
// starts the game. It reads no command line (Qt's own options aside).
#include "app/Arrival.h"
#include "app/DesktopHooks.h"
#include "app/ExitWatchdog.h"
#include "app/RaiseChannel.h"
#include "engine/run/FailureWords.h"
#include "engine/settings/MessageTable.h"
#include "engine/settings/PlayerSettings.h"
#include "platform/InstallationLock.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/ResourceStore.h"
#include "platform/Text.h"
#include "resources/WindowResources.h"
#include "ui/ErrorDisplay.h"
#include "ui/LauncherContext.h"
#include "ui/MainThreadBridge.h"
#include "ui/QtMessageService.h"
#include "ui/StartupFailure.h"
#include "ui/TMainForm.h"

#include <QApplication>
#include <QPointer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

using namespace vantorel;

namespace {

// How long the launcher may take to end once its window has gone: the run's thread is asked
// to stop and waited for, which takes a second at most while a transfer stalls (the transfer
// library asks whether to go on about once a second).
constexpr std::chrono::seconds kLongestEnd{3};

// A window that could not be set up: its box, if it has one, and its exit status.
int endBeforeOpening(const ui::StartupFailure& failure) {
    for (const platform::Message& box : failure.boxes)
        platform::MessageBox(box);
    return failure.exitStatus;
}

} // namespace

int main(int argc, char** argv) {
    // Armed once the event loop has left; declared first, so that it outlasts every other
    // object of main() while they are destroyed.
    app::ExitWatchdog watchdog;
    const std::filesystem::path exe = platform::ApplicationExeName();
    const platform::ResourceStore resources(resources::windowResources(), exe);
    ui::LauncherContext context{resources, exe, {}, {}, {}, {}};
    context.languageBase = engine::languageBase(engine::readPlayerSettings());
    // The skin is unsealed and decoded while the application connects to the display, and
    // Start's strips after it.
    context.pictures.Prefetch(ui::TMainForm::laterPictureIds(context.languageBase));

    QApplication application(argc, argv);
    // The installation is the launcher's folder, whatever folder it was started from: the
    // game and data.dat land there.
    std::error_code ec;
    std::filesystem::current_path(exe.parent_path(), ec);

    ui::MainThreadBridge bridge;
    ui::QtMessageService messageService;
    platform::ScopedMessageService scope(messageService);

    // One update of an installation at a time: a launcher started again on an installation
    // being updated raises the window that updates it and ends.
    const std::filesystem::path installation = exe.parent_path();
    const std::filesystem::path channels = app::raiseChannelFolder();
    const app::Arrival arrival = app::arrive(installation, channels, {.ending = kLongestEnd + std::chrono::seconds(1)});
    if (arrival.outcome != app::Arrival::Outcome::Own) {
        // Nobody answering means the terminal tool holds the installation, and the player
        // hears so without waiting.
        if (arrival.outcome == app::Arrival::Outcome::Busy) {
            engine::MessageTable messages;
            messages.load(resources, static_cast<std::uint32_t>(context.languageBase));
            const auto word = [&](int index) {
                return static_cast<std::size_t>(index) < messages.size() ? messages.text(index) : std::u16string();
            };
            platform::Message box;
            box.text = platform::utf8ToUtf16(installation.string());
            box.caption = u"Another update of this installation is running";
            box.flags = platform::MB_ICONINFORMATION;
            box.headline = word(engine::words::kAnotherUpdate) + u"\n" +
                           engine::fillIn(word(engine::words::kAnotherUpdateText), {box.text});
            platform::MessageBox(box);
        }
        return 0;
    }
    const platform::InstallationLock& lock = *arrival.lock;
    if (lock.state() == platform::InstallationLock::State::Refused) {
        platform::MessageBox(platform::utf8ToUtf16(lock.explanation()), u"Unable to update this installation",
                             platform::MB_ICONERROR);
        return 1;
    }
    if (lock.state() == platform::InstallationLock::State::Unlocked)
        std::fprintf(stderr, "vantorel: warning: %s\n", lock.explanation().c_str());
    QPointer<QWidget> launcherWindow;
    std::unique_ptr<app::RaiseListener> raiseListener;
    if (lock.state() == platform::InstallationLock::State::Held)
        raiseListener = std::make_unique<app::RaiseListener>(channels, installation, [&] {
            // Without its window, the launcher is either showing why the window could not be
            // set up (those boxes come forward), or ending after Close (no answer: the asker
            // waits for it to end and opens its own).
            if (launcherWindow.isNull() || !launcherWindow->isVisible())
                return messageService.raiseBoxes();
            if (launcherWindow->isMinimized())
                launcherWindow->showNormal();
            launcherWindow->raise();
            launcherWindow->activateWindow();
            messageService.raiseBoxes();
            return true;
        });
    app::connectDesktop(context);

    std::unique_ptr<ui::TMainForm> mainForm;
    int status = 0;
    try {
        mainForm = std::make_unique<ui::TMainForm>(context);
        if (const auto& failed = mainForm->startupFailure())
            return endBeforeOpening(*failed);
        QPointer<ui::TMainForm> foreground = new ui::TMainForm(context, mainForm.get()); // owned by the backdrop
        if (const auto& failed = foreground->startupFailure())
            return endBeforeOpening(*failed);
        launcherWindow = mainForm.get();
        messageService.setAnchor(mainForm.get()); // boxes open over the window from now on
        // A box of the run comes after everything the run showed before it.
        messageService.setBeforeWorkerBox([foreground] {
            if (foreground)
                foreground->showPublished();
        });
        mainForm->show();
        // Start closes the window (0); Close, and settings no run can use, leave with their code.
        status = QApplication::exec();
    } catch (const std::exception& e) {
        ui::ShowException(e.what());
    } catch (...) {
        ui::ShowException({});
    }
    // The window is gone. The run still going is asked to stop and waited for as the window
    // is destroyed; meanwhile a launcher started again gets no answer on the raise channel,
    // and waits for this one to end.
    watchdog.arm(status, kLongestEnd);
    mainForm.reset();
    raiseListener.reset();
    return status;
}
