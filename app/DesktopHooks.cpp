#include "app/DesktopHooks.h"

#include "ui/DesktopShortcut.h"
#include "ui/TaskbarProgress.h"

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
    // The dock knows the launcher by its desktop entry: the shortcut's, when one is made.
    context.makeTaskbar = [&context]() -> std::unique_ptr<ui::TaskbarList> {
        const engine::Settings& s = context.settings;
        QString id;
        if (!s.skipShortcut && ui::DesktopShortcut::IsShortcutName(s.shortcutName)) {
            id = QString::fromStdU16String(s.shortcutName);
            QGuiApplication::setDesktopFileName(id);
        }
        return ui::TaskbarProgress::Create(id);
    };
}

} // namespace vantorel::app
