#include "app/DesktopHooks.h"

#include <QDesktopServices>
#include <QUrl>

namespace vantorel::app {

void connectDesktop(ui::LauncherContext& context) {
    context.openUrl = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    // TODO(desktop): task-bar progress (ui/TaskbarProgress) and the desktop shortcut
    // (ui/DesktopShortcut) are connected here once they exist.
}

} // namespace vantorel::app
