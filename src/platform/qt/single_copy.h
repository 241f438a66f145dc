#pragma once
// One running copy of the program per workstation. The first copy holds a
// lock file and listens on a local socket, both named after the workstation
// directory; a later copy on the same workstation finds the lock taken, sends
// "activate" over the socket and ends. The socket is a plain Unix-domain
// one, so that the program needs no network library at start. Copies on other workstations (another
// user's, on the same desktop) use other names and run side by side.

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "posix/fd.h"

class QLockFile;
class QSocketNotifier;

namespace platform::qt {

inline constexpr char kActivateRequest[] = "activate";

class SingleCopy : public QObject {
  Q_OBJECT

 public:
  // The name both the lock and the socket are keyed by.
  static QString KeyFor(const std::filesystem::path& workstation_dir);

  // Takes the workstation's copy for this process. Null when another copy
  // already holds it; that copy has then been asked to come to the front
  // (as far as it could be reached).
  static std::unique_ptr<SingleCopy> Claim(const std::filesystem::path& workstation_dir);
  // The same without asking anything of the copy that holds it: a copy
  // started by another program (or restarting) takes over once it is free.
  static std::unique_ptr<SingleCopy> TryClaim(const std::filesystem::path& workstation_dir);

  ~SingleCopy() override;

 signals:
  // A later copy on this workstation asked for this one's window.
  void ActivateRequested();

 private:
  // A later copy's connection, read until its line is whole.
  struct Caller {
    posix::UniqueFd fd;
    std::unique_ptr<QSocketNotifier> notifier;
    std::string line;
  };

  SingleCopy(std::unique_ptr<QLockFile> lock, posix::UniqueFd listener, std::string socket_path);
  static std::unique_ptr<SingleCopy> Take(const std::filesystem::path& workstation_dir, bool& held_by_another);
  void OnNewConnection();
  void OnCallerReadable(Caller* caller);

  std::unique_ptr<QLockFile> lock_;
  posix::UniqueFd listener_;
  std::string socket_path_;
  std::unique_ptr<QSocketNotifier> listen_notifier_;
  std::vector<std::unique_ptr<Caller>> callers_;
};

}  // namespace platform::qt
