#pragma once
// Where kestrel-cli archive export writes: a new file, never over one that
// exists unless asked (replaced whole, or added to).

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <string_view>

#include "net/netware_client.h"
#include "posix/replace.h"
#include "posix/status.h"

namespace kestrel_cli {

enum class ExportMode {
  kCreate,   // refused with EEXIST when the name exists (anything under it)
  kReplace,  // the file replaced whole: the old one stays on any failure
  kAppend,   // added after a blank line; the file is made when missing
};

struct ExportWritten {
  posix::Status status;
  bool in_place = false;  // the file holds the export, though a failed last sync may let a crash undo it
};

// An export written as it is made. A new or replacing export goes to a
// fresh file beside the name, piece by piece, on a thread of its own that
// also sends the pages to the disk as it goes (so that the last sync has
// little left to wait for) while the caller makes the next piece; Finish
// syncs it and gives it the name. Until then nothing is at the name, and a
// sink dropped unfinished leaves nothing. An addition is held whole and
// written at Finish: a failure never leaves half an export in the file.
class ExportSink {
 public:
  ExportSink(std::filesystem::path path, ExportMode mode);
  ExportSink(const ExportSink&) = delete;
  ExportSink& operator=(const ExportSink&) = delete;
  ~ExportSink();
  // The failure of the creation (EEXIST: a new export's name is taken).
  const posix::Status& status() const { return status_; }
  // Takes the pieces (written one after the other) and leaves the vector
  // empty.
  void Write(std::vector<std::string>& pieces);
  // Durable: synced, and the new name with its directory.
  ExportWritten Finish();

 private:
  void WriteOut();  // the writer thread
  void StopWriter();

  std::filesystem::path path_;
  ExportMode mode_;
  posix::Status status_;
  std::unique_ptr<posix::Replacement> file_;  // create and replace
  std::vector<std::string> held_;             // append
  // Between this thread and the writer: one piece waits at most.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> waiting_;
  bool has_waiting_ = false;
  bool closing_ = false;
  posix::Status write_status_;  // the writer's first failure
  std::jthread writer_;
};

// A fresh file synced and linked to name, which fails (EEXIST) when
// something took the name meanwhile: an existing file is never overwritten;
// then the directory synced. in_place: the file has the name (a failed
// directory sync after the link is still reported).
ExportWritten PublishNewFile(posix::Replacement& fresh, const std::filesystem::path& name);

// The name of the server of the workstation's default connection; empty
// when it cannot be told.
std::string ServerName(net::NetWareClient& client);

}  // namespace kestrel_cli
