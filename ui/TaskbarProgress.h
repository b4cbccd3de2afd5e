#pragma once
// The launcher's progress on the desktop's dock or task bar, through the launcher-entry
// signal on the D-Bus session bus: com.canonical.Unity.LauncherEntry.Update, sent for the
// application "application://<desktop id>.desktop" with the properties "progress" (0 to
// 1) and "progress-visible". Docks that know the application draw the bar on its icon.
#include "ui/TaskbarList.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace vantorel::ui {

class TaskbarProgress : public TaskbarList {
public:
    // On the session bus; null when there is none (no error is shown). `desktopId` is the
    // application's desktop entry without ".desktop"; empty takes the application's
    // desktopFileName, else "vantorel".
    static std::unique_ptr<TaskbarList> Create(const QString& desktopId = {});
    // On `connection`; null when it is not connected.
    static std::unique_ptr<TaskbarList> Create(const QDBusConnection& connection, const QString& desktopId);

    // NoProgress hides the bar; every other state shows it (the launcher entry knows no
    // error or paused look).
    void SetProgressState(engine::TaskbarState state) override;
    // Moves the bar to completed / total (0 when total is not positive, at most 1). The
    // bar stays hidden or shown as the state left it.
    void SetProgressValue(std::int64_t completed, std::int64_t total) override;
    // The entry's "urgent" property, sent from the first call on.
    void SetUrgent(bool urgent) override;

    const QString& AppUri() const { return appUri_; }
    const QString& ObjectPath() const { return objectPath_; }

    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* kSignal = "Update";

private:
    TaskbarProgress(QDBusConnection connection, const QString& desktopId);
    void Send();

    QDBusConnection connection_;
    QString appUri_;
    QString objectPath_;
    double progress_ = 0;
    bool visible_ = false;
    bool urgent_ = false;
    bool urgentSent_ = false;
};

} // namespace vantorel::ui
