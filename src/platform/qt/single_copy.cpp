#include "platform/qt/single_copy.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace platform::qt {
namespace {

// The first copy listens right after taking the lock; a later copy waits this
// long for it to start listening.
constexpr int kConnectMilliseconds = 3000;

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
std::string SocketPath(const QString& key) {
  return QFile::encodeName(RuntimeDirectory() + QLatin1Char('/') + key).toStdString();
}

// The socket's address; none when the path does not fit.
std::optional<sockaddr_un> Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

posix::UniqueFd StreamSocket() { return posix::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// Tells the copy holding the lock to come to the front; false when it could
// not be reached. The request waits in the socket until that copy reads it.
bool AskToActivate(const std::string& socket_path) {
  const std::optional<sockaddr_un> address = Address(socket_path);
  if (!address) {
    return false;
  }
  const QDeadlineTimer deadline(kConnectMilliseconds);
  posix::UniqueFd socket;
  while (true) {
    socket = StreamSocket();
    if (!socket.ok()) {
      return false;
    }
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
      break;
    }
    if (deadline.hasExpired()) {
      return false;
    }
    QThread::msleep(50);  // that copy has the lock but is not listening yet
  }
  const std::string request = std::string(kActivateRequest) + "\n";
  return posix::SendAll(socket.get(), request.data(), request.size()) == 0;
}

// A listening socket at path, reachable by this user only; invalid when it
// cannot be made.
posix::UniqueFd Listen(const std::string& path) {
  const std::optional<sockaddr_un> address = Address(path);
  posix::UniqueFd socket = StreamSocket();
  if (!address || !socket.ok()) {
    return posix::UniqueFd();
  }
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return posix::UniqueFd();
  }
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(socket.get(), SOMAXCONN) != 0 ||
      ::fcntl(socket.get(), F_SETFL, O_NONBLOCK) != 0) {
    (void)::unlink(path.c_str());
    return posix::UniqueFd();
  }
  return socket;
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
  const std::string socket_path = SocketPath(key);
  if (lock) {
    // A socket left by a copy that ended without cleaning up.
    (void)::unlink(socket_path.c_str());
  }
  posix::UniqueFd listener = Listen(socket_path);
  return std::unique_ptr<SingleCopy>(new SingleCopy(std::move(lock), std::move(listener), socket_path));
}

SingleCopy::SingleCopy(std::unique_ptr<QLockFile> lock, posix::UniqueFd listener, std::string socket_path)
    : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {
  if (listener_.ok()) {
    listen_notifier_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    connect(listen_notifier_.get(), &QSocketNotifier::activated, this, &SingleCopy::OnNewConnection);
  }
}

SingleCopy::~SingleCopy() {
  callers_.clear();
  if (listener_.ok()) {
    listen_notifier_.reset();
    listener_.Close();
    (void)::unlink(socket_path_.c_str());  // before the lock goes: the next copy's socket is its own
  }
}

void SingleCopy::OnNewConnection() {
  while (true) {
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // none left (EAGAIN), or one that went away meanwhile
    }
    auto caller = std::make_unique<Caller>();
    caller->fd = posix::UniqueFd(fd);
    caller->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    Caller* raw = caller.get();
    connect(raw->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { OnCallerReadable(raw); });
    callers_.push_back(std::move(caller));
    OnCallerReadable(raw);  // what it sent before we accepted
  }
}

void SingleCopy::OnCallerReadable(Caller* caller) {
  constexpr std::size_t kLongestLine = 64;  // far beyond the one request
  bool done = false;
  while (!done) {
    char buffer[kLongestLine];
    const ssize_t n = ::read(caller->fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;  // the rest comes later
    }
    if (n <= 0) {
      done = true;  // closed (or failed) before a whole line
      break;
    }
    caller->line.append(buffer, static_cast<std::size_t>(n));
    if (const std::size_t end = caller->line.find('\n'); end != std::string::npos) {
      if (caller->line.substr(0, end) == kActivateRequest) {
        emit ActivateRequested();
      }
      done = true;
    } else if (caller->line.size() > kLongestLine) {
      done = true;
    }
  }
  // One request a connection: then it is closed. Not from inside its own
  // notifier's signal: the notifier goes once the event loop has left it.
  caller->notifier->setEnabled(false);
  QMetaObject::invokeMethod(
      this,
      [this, caller] {
        std::erase_if(callers_, [caller](const std::unique_ptr<Caller>& c) { return c.get() == caller; });
      },
      Qt::QueuedConnection);
}

}  // namespace platform::qt
