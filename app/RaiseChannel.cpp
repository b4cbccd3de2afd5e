/*
 * Lets a second launcher find the one already running on the same installation over a local
 * socket. Both sides derive the same socket path from the channel folder and the installation
 * path, so they meet without exchanging anything first. The asker connects, writes a request and
 * blocks until a full line, the end of the connection or its deadline. The listener works from Qt
 * signals on its own thread and needs a running event loop to accept and answer.
 */
#include "app/RaiseChannel.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vantorel::app {

namespace fs = std::filesystem;

namespace {

// The listener acts on the connection itself and never reads this text. The newline in the answer
// below is what ends the asker's wait.
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaisedAnswer[] = "raised\n";
constexpr std::chrono::seconds kAskerGrace{2};

// A folder of the player's that nobody else may enter, reached without a link.
bool playersOwnFolder(const fs::path& folder) {
    struct stat s {};
    // lstat looks at a link itself, so a link to a good folder fails S_ISDIR. The mask keeps the
    // set-id and sticky bits, so 01700 is refused as well as 0755.
    return folder.is_absolute() && ::lstat(folder.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == ::geteuid() &&
           (s.st_mode & 07777) == 0700;
}

} // namespace

fs::path raiseChannelFolder(const char* runtimeFolder, const fs::path& temporaryFolder) {
    if (runtimeFolder != nullptr && *runtimeFolder != '\0' && playersOwnFolder(runtimeFolder))
        return runtimeFolder;
    const fs::path own = temporaryFolder / ("vantorel-" + std::to_string(::geteuid()));
    // An existing folder is accepted here because the check below still decides whether its owner
    // and mode are right.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return playersOwnFolder(own) ? own : fs::path();
}

fs::path raiseChannelFolder() {
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec)
        temporary = "/tmp";
    return raiseChannelFolder(std::getenv("XDG_RUNTIME_DIR"), temporary);
}

QString raiseChannelName(const fs::path& channels, const fs::path& installation) {
    if (channels.empty())
        return {};
    std::error_code ec;
    // Different spellings of one folder, through links or "..", must give one name, or the two
    // launchers would miss each other.
    fs::path canonical = fs::weakly_canonical(installation, ec);
    if (ec)
        canonical = installation;
    const std::string path = canonical.string();
    // A digest keeps the file name at 33 characters (9 for "vantorel-" and 24 hex digits) however
    // long the installation path is; socket paths have a small fixed limit.
    const QByteArray digest = QCryptographicHash::hash(QByteArray(path.data(), static_cast<qsizetype>(path.size())),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(24);
    return QString::fromStdString((channels / ("vantorel-" + digest.toStdString())).string());
}

RaiseAnswer askToRaise(const fs::path& channels, const fs::path& installation, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds answerTimeout) {
    const QString name = raiseChannelName(channels, installation);
    if (name.isEmpty())
        return RaiseAnswer::NoOne;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Runs at least once, even with a zero timeout. The timeout only stops new attempts; one that
    // has connected returns its result without trying again.
    do {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(500)) {
            socket.write(kRaiseRequest);
            socket.waitForBytesWritten(1000);
            // The answer, or the end of the connection without one. The launcher there leaves
            // the connection open until this end has read it.
            const auto answerEnd = std::chrono::steady_clock::now() + answerTimeout;
            QByteArray answer = socket.readAll();
            while (!answer.contains('\n')) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    answerEnd - std::chrono::steady_clock::now());
                // The check for zero or less matters: Qt takes -1 as waiting without limit.
                if (left.count() <= 0 || !socket.waitForReadyRead(static_cast<int>(left.count()))) {
                    answer += socket.readAll();
                    break;
                }
                answer += socket.readAll();
            }
            return answer.startsWith(kRaisedAnswer) ? RaiseAnswer::Raised : RaiseAnswer::Unanswered;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return RaiseAnswer::NoOne;
}

RaiseListener::RaiseListener(const fs::path& channels, const fs::path& installation, std::function<bool()> raise)
    : server_(std::make_unique<QLocalServer>()), name_(raiseChannelName(channels, installation)) {
    if (name_.isEmpty())
        return;
    QLocalServer::removeServer(name_);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [server = server_.get(), raise = std::move(raise)] {
                         // One signal may stand for several waiting connections, so all are taken.
                         while (QLocalSocket* socket = server->nextPendingConnection()) {
                             QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                             if (!raise()) {
                                 socket->disconnectFromServer(); // no answer: the asker sees the end
                                 continue;
                             }
                             // The asker closes once it has read the answer (an answer followed
                             // at once by the end may be lost on its side); one that never does
                             // is let go after a while.
                             socket->write(kRaisedAnswer);
                             socket->flush();
                             // With the socket as context, the timer does nothing if the asker has
                             // closed and the socket is already deleted.
                             QTimer::singleShot(kAskerGrace, socket, [socket] { socket->disconnectFromServer(); });
                         }
                     });
    server_->listen(name_);
}

RaiseListener::~RaiseListener() { close(); }

bool RaiseListener::listening() const { return server_->isListening(); }

void RaiseListener::close() {
    // After an earlier close, the name may belong to a newer launcher's socket, which a second
    // removal would delete.
    if (!server_->isListening())
        return;
    server_->close();
    QLocalServer::removeServer(name_);
}

} // namespace vantorel::app
