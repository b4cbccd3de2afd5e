#include "app/DesktopHooks.h"

#include "platform/Text.h"
#include "ui/DesktopShortcut.h"
#include "ui/TaskbarProgress.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace vantorel::app {

void connectDesktop(ui::LauncherContext& context) {
    context.openUrl = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    context.createDesktopIcon = [&context](const std::u16string& target, const std::u16string& name,
                                           const std::u16string& folder, const std::u16string& description) {
        if (const auto shortcut = ui::DesktopShortcut::ForCurrentUser(context.resources))
            shortcut->CreateDesktopIcon(target, name, folder, description);
    };
    // The dock knows the launcher by its application entry (see ApplicationEntryFor). The
    // entry names the window's class, which is its id too, so the dock ties the window, the
    // entry and the progress sent for it together; without a desktop shortcut, menus do not
    // list it.
    context.makeTaskbar = [&context]() -> std::unique_ptr<ui::TaskbarList> {
        const engine::Settings& s = context.settings;
        const auto entry = ui::DesktopShortcut::ApplicationEntryFor(s.skipShortcut, s.shortcutName);
        const QString qid = QString::fromStdU16String(entry.id);
        QGuiApplication::setDesktopFileName(qid);
        QCoreApplication::setApplicationName(qid); // the class in the window's WM_CLASS
        if (const auto entries = ui::DesktopShortcut::ApplicationsForCurrentUser(context.resources)) {
            const std::u16string target = platform::utf8ToUtf16(context.launcherPath.string());
            const std::u16string folder = platform::utf8ToUtf16(context.launcherPath.parent_path().string() + "/");
            entries->CreateApplicationEntry(target, entry.id, entry.name, folder, u"Play Vantorel", entry.id,
                                            entry.listed);
        }
        return ui::TaskbarProgress::Create(qid);
    };
}

} // namespace vantorel::app
