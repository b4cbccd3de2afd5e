#include "app/RaiseChannel.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <thread>

#include <unistd.h>

namespace vantorel::app {

QString raiseChannelName(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        canonical = folder;
    const std::string path = canonical.string();
    const QByteArray digest = QCryptographicHash::hash(QByteArray(path.data(), static_cast<qsizetype>(path.size())),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(24);
    return QStringLiteral("vantorel-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool askToRaise(const std::filesystem::path& folder, std::chrono::milliseconds timeout) {
    const QString name = raiseChannelName(folder);
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(500)) {
            socket.write("raise\n");
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

RaiseListener::RaiseListener(const std::filesystem::path& folder, std::function<void()> raise)
    : server_(std::make_unique<QLocalServer>()) {
    const QString name = raiseChannelName(folder);
    QLocalServer::removeServer(name);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [server = server_.get(), raise = std::move(raise)] {
                         while (QLocalSocket* socket = server->nextPendingConnection()) {
                             QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                             socket->disconnectFromServer();
                             raise();
                         }
                     });
    server_->listen(name);
}

RaiseListener::~RaiseListener() = default;

bool RaiseListener::listening() const { return server_->isListening(); }

} // namespace vantorel::app
