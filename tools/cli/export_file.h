#pragma once
// Where kestrel-cli archive export writes: a new file, never over one that
// exists unless asked (replaced whole, or added to).

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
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
// fresh file beside the name, piece by piece, its pages sent to the disk as
// it goes (so that the last sync has little left to wait for); Finish syncs
// it and gives it the name. Until then nothing is at the name, and a sink
// dropped unfinished leaves nothing. An addition is held whole and written
// at Finish: a failure never leaves half an export in the file.
class ExportSink {
 public:
  ExportSink(std::filesystem::path path, ExportMode mode);
  ExportSink(const ExportSink&) = delete;
  ExportSink& operator=(const ExportSink&) = delete;
  ~ExportSink();
  // The first failure so far (EEXIST: a new export's name is taken).
  const posix::Status& status() const { return status_; }
  void Write(std::string_view piece);
  // Durable: synced, and the new name with its directory.
  ExportWritten Finish();

 private:
  std::filesystem::path path_;
  ExportMode mode_;
  posix::Status status_;
  std::unique_ptr<posix::Replacement> file_;  // create and replace
  std::string held_;                          // append
  off_t written_ = 0;
};

// Writes content durably (synced, and the new name with its directory).
ExportWritten WriteExport(const std::filesystem::path& path, std::string_view content, ExportMode mode);

// The name of the server of the workstation's default connection; empty
// when it cannot be told.
std::string ServerName(net::NetWareClient& client);

}  // namespace kestrel_cli
