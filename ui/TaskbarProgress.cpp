#include "ui/TaskbarProgress.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QFile>
#include <QGuiApplication>
#include <QVariantMap>

#include <sys/stat.h>

#include <algorithm>

namespace vantorel::ui {

std::unique_ptr<TaskbarList> TaskbarProgress::Create(const QString& desktopId) {
    // The session bus is named by DBUS_SESSION_BUS_ADDRESS, or is the socket "bus" in
    // XDG_RUNTIME_DIR. Without either, the bus library would try to start a bus of its own,
    // and no dock would be listening on it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        struct stat socket {};
        if (runtime.isEmpty() || ::stat(QFile::encodeName(runtime + "/bus").constData(), &socket) != 0 ||
            !S_ISSOCK(socket.st_mode))
            return nullptr;
    }
    return Create(QDBusConnection::sessionBus(), desktopId);
}

std::unique_ptr<TaskbarList> TaskbarProgress::Create(const QDBusConnection& connection, const QString& desktopId) {
    if (!connection.isConnected())
        return nullptr;
    QString id = desktopId;
    if (id.isEmpty())
        id = QGuiApplication::desktopFileName();
    if (id.isEmpty())
        id = QStringLiteral("vantorel");
    return std::unique_ptr<TaskbarList>(new TaskbarProgress(connection, id));
}

TaskbarProgress::TaskbarProgress(QDBusConnection connection, const QString& desktopId)
    : connection_(std::move(connection)), appUri_(QStringLiteral("application://") + desktopId + ".desktop") {
    // One object path per application; the digest keeps it to the characters a path allows.
    const QByteArray digest = QCryptographicHash::hash(appUri_.toUtf8(), QCryptographicHash::Md5).toHex();
    objectPath_ = QStringLiteral("/com/canonical/unity/launcherentry/") + QString::fromLatin1(digest);
}

void TaskbarProgress::SetProgressState(engine::TaskbarState state) {
    visible_ = state != engine::TaskbarState::NoProgress;
    Send();
}

void TaskbarProgress::SetProgressValue(std::int64_t completed, std::int64_t total) {
    progress_ = total > 0 ? std::clamp(static_cast<double>(completed) / static_cast<double>(total), 0.0, 1.0) : 0.0;
    Send();
}

void TaskbarProgress::SetUrgent(bool urgent) {
    urgent_ = urgent;
    urgentSent_ = true;
    Send();
}

void TaskbarProgress::Send() {
    QDBusMessage signal = QDBusMessage::createSignal(objectPath_, kInterface, kSignal);
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress_);
    properties.insert(QStringLiteral("progress-visible"), visible_);
    if (urgentSent_)
        properties.insert(QStringLiteral("urgent"), urgent_);
    signal << appUri_ << properties;
    connection_.send(signal);
}

} // namespace vantorel::ui
