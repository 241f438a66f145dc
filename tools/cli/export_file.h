#pragma once
// Where kestrel-cli archive export writes: a new file, never over one that
// exists unless asked (replaced whole, or added to).

#include <filesystem>
#include <string>
#include <string_view>

#include "net/netware_client.h"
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

// Writes content durably (synced, and the new name with its directory).
ExportWritten WriteExport(const std::filesystem::path& path, std::string_view content, ExportMode mode);

// The name of the server of the workstation's default connection; empty
// when it cannot be told.
std::string ServerName(net::NetWareClient& client);

}  // namespace kestrel_cli
