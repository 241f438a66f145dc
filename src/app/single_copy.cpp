#include "app/single_copy.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <system_error>

namespace app {
namespace {

// The first copy listens right after taking the lock; a later copy waits this
// long for it to start listening.
constexpr int kConnectMilliseconds = 3000;
constexpr int kWriteMilliseconds = 1000;

// The per-user runtime directory (private to the user), else the temporary
// one; looked up once, since the lookup warns every time it falls back.
QString RuntimeDirectory() {
  static const QString dir = [] {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
  }();
  return dir;
}

QString LockPath(const QString& key) { return RuntimeDirectory() + QLatin1Char('/') + key + QStringLiteral(".lock"); }
QString SocketPath(const QString& key) { return RuntimeDirectory() + QLatin1Char('/') + key; }

// Tells the copy holding the lock to come to the front; false when it could
// not be reached.
bool AskToActivate(const QString& socket_path) {
  const QDeadlineTimer deadline(kConnectMilliseconds);
  QLocalSocket socket;
  while (true) {
    socket.connectToServer(socket_path);
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      break;
    }
    if (deadline.hasExpired()) {
      return false;
    }
    QThread::msleep(50);
  }
  socket.write(kActivateRequest);
  socket.write("\n");
  const bool sent = socket.waitForBytesWritten(kWriteMilliseconds);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) {
    socket.waitForDisconnected(kWriteMilliseconds);
  }
  return sent;
}

}  // namespace

QString SingleCopy::KeyFor(const std::filesystem::path& workstation_dir) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(workstation_dir), error);
  if (error) {
    path = std::filesystem::absolute(workstation_dir).lexically_normal();
  }
  const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(QString::fromStdString(path.string())),
                                                     QCryptographicHash::Sha256);
  return QStringLiteral("kestrel-") + QString::fromLatin1(digest.toHex().left(24));
}

std::unique_ptr<SingleCopy> SingleCopy::Claim(const std::filesystem::path& workstation_dir) {
  bool held_by_another = false;
  auto claimed = Take(workstation_dir, held_by_another);
  if (held_by_another) {
    AskToActivate(SocketPath(KeyFor(workstation_dir)));
  }
  return claimed;
}

std::unique_ptr<SingleCopy> SingleCopy::TryClaim(const std::filesystem::path& workstation_dir) {
  bool held_by_another = false;
  return Take(workstation_dir, held_by_another);
}

std::unique_ptr<SingleCopy> SingleCopy::Take(const std::filesystem::path& workstation_dir, bool& held_by_another) {
  const QString key = KeyFor(workstation_dir);
  auto lock = std::make_unique<QLockFile>(LockPath(key));
  lock->setStaleLockTime(0);  // stale only when its process has ended
  if (!lock->tryLock(0)) {
    if (lock->error() == QLockFile::LockFailedError) {
      held_by_another = true;
      return nullptr;
    }
    // The lock cannot be made at all (no writable runtime directory): run
    // without the guard rather than not at all.
    lock.reset();
  }
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (lock) {
    // A socket left by a copy that ended without cleaning up.
    QLocalServer::removeServer(SocketPath(key));
  }
  if (!server->listen(SocketPath(key))) {
    server.reset();
  }
  return std::unique_ptr<SingleCopy>(new SingleCopy(std::move(lock), std::move(server)));
}

SingleCopy::SingleCopy(std::unique_ptr<QLockFile> lock, std::unique_ptr<QLocalServer> server)
    : lock_(std::move(lock)), server_(std::move(server)) {
  if (server_) {
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleCopy::OnNewConnection);
  }
}

SingleCopy::~SingleCopy() {
  if (server_) {
    server_->close();
  }
}

void SingleCopy::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        return;
      }
      const QByteArray line = socket->readLine().trimmed();
      if (line == kActivateRequest) {
        emit ActivateRequested();
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace app
