// The BINDERY file: text, one object a line, replaced atomically under
// BINDERY.LCK so a reader never sees half of a change.
//
//   NWEMU-BINDERY 1
//   NEXT-ID 00000005                       next id to hand out; ids are never reused
//   00000001 0001 SUPERVISOR               id (hex), type (hex), name
//   00000002 0002 EVERYONE 00000001 ...    groups: member ids follow the name
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/result.h"
#include "net/server.h"

namespace net {

struct BinderyFile {
  ObjectId next_id = 1;
  std::vector<BinderyEntry> objects;  // ascending id

  BinderyEntry* Find(std::string_view name, std::uint16_t type);
  const BinderyEntry* Find(std::string_view name, std::uint16_t type) const;
  const BinderyEntry* FindId(ObjectId id) const;
};

Result<BinderyFile> ParseBindery(std::string_view text);
std::string FormatBindery(const BinderyFile& bindery);

Result<BinderyFile> LoadBindery(const std::filesystem::path& server_dir);

// Keeps the last bindery read, and reads again only when the file was
// replaced (every change renames a new file into place, so the identity
// of the file says whether the copy is current).
class BinderyCache {
 public:
  // The bindery of server_dir; null with error set when it cannot be read.
  std::shared_ptr<const BinderyFile> Load(const std::filesystem::path& server_dir, std::string* error = nullptr);

 private:
  struct Identity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  std::filesystem::path server_dir_;
  Identity identity_;
  std::shared_ptr<const BinderyFile> bindery_;
};

// Runs change on the current bindery under the lock and writes the result
// when change succeeds.
Outcome UpdateBindery(const std::filesystem::path& server_dir, const std::function<Outcome(BinderyFile&)>& change);

// Writes a first bindery (no lock needed: the server is being created).
Outcome WriteBindery(const std::filesystem::path& server_dir, const BinderyFile& bindery);

}  // namespace net
