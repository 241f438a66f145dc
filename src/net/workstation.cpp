/*
 * Keeps the shell state of an emulated workstation in a small text file and changes it under a
 * lock. UpdateWorkstation is the path for changes after creation: it takes the lock, parses the
 * file, drops temporary drives whose process has ended, runs the caller's change on the result and
 * writes the state back if the change succeeds. Login, Logout, MapDrive and UnmapDrive pass their
 * work to it as such a change; the first two also open or close connection records on the server
 * while the lock is held. ReadWorkstation takes no lock. FormatState and ParseState are two halves
 * of one file format and must be changed together.
 */
#include "net/workstation.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <system_error>

#include "net/files.h"
#include "net/kept_file.h"
#include "net/names.h"
#include "net/paths.h"
#include "net/server.h"
#include "posix/temp.h"
#include "text/ascii.h"

namespace net {

namespace fs = std::filesystem;

namespace {

// The first line of the file that is not blank must equal this text exactly; any other first line
// makes ParseState report damage there.
constexpr std::string_view kMagic = "NWEMU-WORKSTATION 1";
constexpr char kFirstNetworkDrive = 'F';

fs::path ShellFile(const fs::path& workstation_dir) { return workstation_dir / "SHELL"; }
// The lock is a file of its own beside SHELL, so that SHELL can be replaced while the lock is
// held.
fs::path ShellLock(const fs::path& workstation_dir) { return workstation_dir / "SHELL.LCK"; }

// Writes one record a line, with single blanks between the fields, in the field order ParseState
// expects. The token must hold no blank, because SplitFields would cut it there.
std::string FormatState(const WorkstationState& state) {
  std::string text(kMagic);
  text += "\nNODE " + NodeText(state.node) + "\nDEFAULT " + std::to_string(state.default_connection) + "\n";
  // The server directory stands last because it may hold blanks: ParseState takes three words off
  // the line and the rest as the path.
  for (const auto& attachment : state.attachments) {
    text += "ATTACH " + std::to_string(attachment.id) + " " + std::to_string(attachment.number) + " " +
            attachment.token + " " + attachment.server_dir.string() + "\n";
  }
  // The drive that Login maps for connection 1 with handle 1 becomes "DRIVE F 1 1 P 0 0 SYS:".
  // Permanent drives write 0 for both owner fields, as ParseState wants all seven fields for
  // either kind.
  for (const auto& drive : state.drives) {
    text += std::string("DRIVE ") + drive.letter + " " + std::to_string(drive.connection_id) + " " +
            std::to_string(drive.handle) + " " + (drive.temporary ? "T" : "P") + " " + std::to_string(drive.owner_pid) +
            " " + std::to_string(drive.owner_start) + " " + drive.path + "\n";
  }
  return text;
}

// Splits off `count` leading words; the rest of the line (which may hold
// blanks, as a directory name can) is the last element.
std::optional<std::vector<std::string>> SplitFields(std::string_view line, std::size_t count) {
  // With a count of 3, "1 7 abc /srv/my mail" gives "1", "7", "abc" and "/srv/my mail". Two blanks
  // in a row give an empty word, which Number then refuses.
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < count; ++i) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    fields.emplace_back(line.substr(0, space));
    line.remove_prefix(space + 1);
  }
  // Nothing after the last counted blank means that the path is missing, so a path from here is
  // never empty.
  if (line.empty()) return std::nullopt;
  fields.emplace_back(line);
  return fields;
}

// Accepts plain digits only: no sign, no blank, no empty text. The limit of 19 digits keeps
// std::stoull from throwing, since 9999999999999999999 still fits into 64 bits while some numbers
// of 20 digits do not.
std::optional<unsigned long long> Number(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
    return std::nullopt;
  }
  return std::stoull(text);
}

}  // namespace

// Reads the text line by line and stops at the first line it cannot accept, so a caller gets a
// whole state or an error, never part of one. Blank lines are skipped but counted, which keeps the
// line number in the error true to the file. An unknown keyword counts as damage. A file without
// NODE or DEFAULT lines keeps the zero values of a new state.
Result<WorkstationState> ParseState(std::string_view text, const fs::path& file) {
  WorkstationState state;
  std::size_t line_number = 0;
  bool seen_magic = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a line feed is still read: the line then takes all that is left, and the
    // empty text ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    if (line.empty()) continue;
    const auto damaged = [&] {
      return Error{file.string() + " is damaged at line " + std::to_string(line_number) + "."};
    };
    if (!seen_magic) {
      if (line != kMagic) return damaged();
      seen_magic = true;
      continue;
    }
    if (line.starts_with("NODE ")) {
      auto node = ParseNodeText(line.substr(5));
      if (!node) return damaged();
      state.node = *node;
    } else if (line.starts_with("DEFAULT ")) {
      auto id = Number(std::string(line.substr(8)));
      // 0 is accepted here, as it stands for no default connection. Whether the id names an
      // attachment is not checked; Login chooses a new default when it does not.
      if (!id || *id > kMaxConnectionIds) return damaged();
      state.default_connection = static_cast<ConnectionId>(*id);
    } else if (line.starts_with("ATTACH ")) {
      auto fields = SplitFields(line.substr(7), 3);
      if (!fields) return damaged();
      auto id = Number((*fields)[0]);
      auto number = Number((*fields)[1]);
      // Unlike DEFAULT, an attachment may not have id 0, because that value means none wherever an
      // id is looked up.
      if (!id || *id == 0 || *id > kMaxConnectionIds || !number || *number > kMaxConnectionNumbers) {
        return damaged();
      }
      state.attachments.push_back({static_cast<ConnectionId>(*id), static_cast<ConnectionNumber>(*number), (*fields)[2],
                                   fs::path((*fields)[3])});
    } else if (line.starts_with("DRIVE ")) {
      auto fields = SplitFields(line.substr(6), 6);
      if (!fields) return damaged();
      const auto& f = *fields;
      auto id = Number(f[1]);
      auto handle = Number(f[2]);
      auto pid = Number(f[4]);
      auto start = Number(f[5]);
      // Handle 0 is refused because FreeDirectoryHandle returns it for "none left"; a drive holds
      // 1 to 255, the range that function hands out.
      if (f[0].size() != 1 || f[0][0] < 'A' || f[0][0] > 'Z' || !id || *id > kMaxConnectionIds || !handle ||
          *handle == 0 || *handle > 255 || (f[3] != "T" && f[3] != "P") || !pid || !start) {
        return damaged();
      }
      state.drives.push_back({f[0][0], static_cast<ConnectionId>(*id), static_cast<DirectoryHandle>(*handle), f[6],
                              f[3] == "T", static_cast<long>(*pid), *start});
    } else {
      return damaged();
    }
  }
  if (!seen_magic) return Error{file.string() + " is empty or not a workstation file."};
  // The order of the lines in the file does not matter after this. ForgetAttachment relies on the
  // order by id when it takes the first attachment as the new default.
  std::sort(state.attachments.begin(), state.attachments.end(),
            [](const Attachment& a, const Attachment& b) { return a.id < b.id; });
  std::sort(state.drives.begin(), state.drives.end(),
            [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
  return state;
}

namespace {

// The process must exist and have the recorded start time, as a pid alone may have passed to
// another process. ProcessStartTime gives 0 when it cannot tell, so a recorded 0 must not count as
// a match.
bool OwnerAlive(const DriveMapping& drive) {
  return drive.owner_pid > 0 && ProcessStartTime(drive.owner_pid) == drive.owner_start && drive.owner_start != 0;
}

// Changes the state in memory only; the dropped drives leave the file at the next update that
// succeeds.
void DropEndedTemporaryDrives(WorkstationState& state) {
  std::erase_if(state.drives, [](const DriveMapping& drive) { return drive.temporary && !OwnerAlive(drive); });
}

Result<WorkstationState> ParseShellFile(const fs::path& workstation_dir) {
  const fs::path file = ShellFile(workstation_dir);
  std::error_code error;
  // Asked before reading, so that a directory without a shell gets its own message and not a read
  // error. A failed check also counts as no file, since exists then returns false.
  if (!fs::exists(file, error)) {
    return Error{"No network shell: " + workstation_dir.string() + " is not a workstation."};
  }
  auto text = ReadWholeFile(file, 1024 * 1024);
  if (!text) return Error{text.error()};
  return ParseState(text.value(), file);
}

// Used by UpdateWorkstation under the lock. It reads the file itself and no kept copy, so that a
// change starts from what is on disk.
Result<WorkstationState> LoadState(const fs::path& workstation_dir) {
  auto state = ParseShellFile(workstation_dir);
  if (state) DropEndedTemporaryDrives(state.value());
  return state;
}

NodeAddress RandomNode() {
  std::random_device random;
  NodeAddress node{};
  for (auto& byte : node) byte = static_cast<std::uint8_t>(random() & 0xFF);
  // Clears the two lowest bits and sets the second: 0x01 becomes 0x02, and 0xFF becomes 0xFE.
  node[0] = static_cast<std::uint8_t>((node[0] & 0xFC) | 0x02);  // locally administered, unicast
  return node;
}

// Brings different spellings of one directory, such as a relative path or one through a symbolic
// link, to the same path, so that a server is not attached twice. When a step fails, the path
// reached so far is used.
fs::path CanonicalServer(const fs::path& server_dir) {
  std::error_code error;
  fs::path absolute = fs::absolute(server_dir, error);
  if (error) return server_dir;
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute : canonical;
}

// Expects server_dir in canonical form already; only the stored side is converted here. The
// pointer leads into state.attachments and is void once that list changes.
Attachment* FindAttachmentByServer(WorkstationState& state, const fs::path& server_dir) {
  for (auto& attachment : state.attachments) {
    if (CanonicalServer(attachment.server_dir) == server_dir) return &attachment;
  }
  return nullptr;
}

// Removes the attachment together with its drives, which would otherwise name a connection id that
// is gone. If it was the default, the lowest id left takes over: with 1, 2 and 3 attached and 1
// the default, forgetting 1 makes it 2. With none left the default is 0.
void ForgetAttachment(WorkstationState& state, ConnectionId id) {
  std::erase_if(state.attachments, [&](const Attachment& a) { return a.id == id; });
  std::erase_if(state.drives, [&](const DriveMapping& d) { return d.connection_id == id; });
  if (state.default_connection == id) {
    state.default_connection = state.attachments.empty() ? 0 : state.attachments.front().id;
  }
}

// Keeps one mapping per letter, so a drive already on that letter is replaced, and sorts again
// because the new one was added at the end.
void PutDrive(WorkstationState& state, DriveMapping drive) {
  std::erase_if(state.drives, [&](const DriveMapping& d) { return d.letter == drive.letter; });
  state.drives.push_back(std::move(drive));
  std::sort(state.drives.begin(), state.drives.end(),
            [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
}

}  // namespace

// A variable that is set but empty counts as not set. Without HOME the path is relative to the
// current directory.
fs::path DefaultWorkstationDirectory() {
  if (const char* explicit_dir = std::getenv("NW_WORKSTATION"); explicit_dir && *explicit_dir) {
    return explicit_dir;
  }
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    return fs::path(state) / "nwemu" / "workstation";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".local" / "state" / "nwemu" / "workstation";
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

// Takes the start time from the process's stat file under /proc. Every failure gives 0, be it a
// missing process, a short line or a field that is no number; OwnerAlive treats 0 as no owner.
std::uint64_t ProcessStartTime(long pid) {
  auto text = ReadWholeFile(fs::path("/proc") / std::to_string(pid) / "stat", 64 * 1024);
  if (!text) return 0;
  // Field 22, counted after the command name, which is in parentheses and may hold blanks.
  const auto close = text->rfind(')');
  if (close == std::string::npos) return 0;
  // The search above runs from the end because the name may itself hold a parenthesis: in "42 (a)
  // b) S 1" the text left over is " S 1".
  std::string_view rest = std::string_view(text.value()).substr(close + 1);
  // Counting starts at 3, since the pid and the name are fields 1 and 2.
  for (int field = 3; field <= 22; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    if (field == 22) {
      auto value = Number(std::string(word));
      return value ? *value : 0;
    }
    if (end == std::string_view::npos) return 0;
    rest.remove_prefix(end);
  }
  return 0;
}

// Does nothing when the workstation exists, so its node address stays even if another one is
// given.
Outcome CreateWorkstation(const fs::path& workstation_dir, std::optional<NodeAddress> node) {
  std::error_code error;
  if (fs::exists(ShellFile(workstation_dir), error)) return {};
  // Must come before the lock, whose file lies in this directory.
  fs::create_directories(workstation_dir, error);
  if (error) return Error{"Cannot create " + workstation_dir.string() + ": " + error.message()};
  auto lock = FileLock::Acquire(ShellLock(workstation_dir));
  if (!lock) return Error{lock.error()};
  // Asked again under the lock: another process may have created the file since the first look,
  // and writing now would wipe its node address and attachments.
  if (fs::exists(ShellFile(workstation_dir), error)) return {};
  WorkstationState state;
  state.node = node ? *node : RandomNode();
  return ReplaceFile(ShellFile(workstation_dir), FormatState(state));
}

Result<WorkstationState> ReadWorkstation(const fs::path& workstation_dir, KeptFile<WorkstationState>* kept) {
  // What is kept is the file as parsed, before ended temporary drives are dropped.
  auto state = kept == nullptr ? ParseShellFile(workstation_dir)
                               : kept->Get(ShellFile(workstation_dir), [&] { return ParseShellFile(workstation_dir); });
  // Done on every call, with or without a kept copy, because a process can end without the file
  // changing.
  if (state) DropEndedTemporaryDrives(state.value());
  return state;
}

// The lock object lives to the end of the function, so reading, changing and writing form one step
// for others who take the lock.
Outcome UpdateWorkstation(const fs::path& workstation_dir, const std::function<Outcome(WorkstationState&)>& change) {
  auto lock = FileLock::Acquire(ShellLock(workstation_dir));
  if (!lock) return Error{lock.error()};
  posix::SweepStaleFiles(workstation_dir, "SHELL.", ".TMP");
  auto state = LoadState(workstation_dir);
  if (!state) return Error{state.error()};
  // A refused change returns before the write, so whatever the callback did to the state is thrown
  // away and the file stays as it was. What it did on a server is not undone here.
  if (auto changed = change(state.value()); !changed) return changed;
  return ReplaceFile(ShellFile(workstation_dir), FormatState(state.value()));
}

// Handles are counted per connection, so drives on two connections may both hold 1. With 1, 2 and
// 4 in use the result is 3.
DirectoryHandle FreeDirectoryHandle(const WorkstationState& state, ConnectionId connection_id) {
  for (unsigned handle = 1; handle <= 255; ++handle) {
    const bool used = std::any_of(state.drives.begin(), state.drives.end(), [&](const auto& d) {
      return d.connection_id == connection_id && d.handle == handle;
    });
    if (!used) return static_cast<DirectoryHandle>(handle);
  }
  return 0;
}

const Attachment* FindAttachment(const WorkstationState& state, ConnectionId connection_id) {
  for (const auto& attachment : state.attachments) {
    if (attachment.id == connection_id) return &attachment;
  }
  return nullptr;
}

std::string AttachedServerName(const Attachment& attachment) {
  auto settings = ReadServerSettings(attachment.server_dir);
  return settings ? settings->name : std::string();
}

// Works in two updates, first the login and then the drive, so a drive that cannot be mapped does
// not undo the login. The user name and the server's settings are checked before
// CreateWorkstation, so a bad name leaves no new directory behind.
Result<LoginResult> Login(const fs::path& workstation_dir, const fs::path& server_dir, std::string_view user_name,
                          bool map_drive) {
  if (auto checked = CheckName(user_name, "user name"); !checked) return Error{checked.error()};
  auto settings = ReadServerSettings(server_dir);
  if (!settings) return Error{settings.error()};
  if (auto created = CreateWorkstation(workstation_dir); !created) return Error{created.error()};
  const fs::path server = CanonicalServer(server_dir);
  LoginResult result;
  result.server_name = settings->name;
  std::optional<ConnectionRecord> opened;  // the connection record this login made
  const auto outcome = UpdateWorkstation(workstation_dir, [&](WorkstationState& state) -> Outcome {
    ConnectionId id = 0;
    if (Attachment* existing = FindAttachmentByServer(state, server)) {
      const auto record = ReadConnection(server, existing->number);
      // The attachment counts as still valid only if the server's record carries the same token;
      // the number alone could by now belong to another login.
      if (record && record->token == existing->token && record->object_name == text::UpperAscii(user_name)) {
        result.already_logged_in = true;
        result.connection_id = existing->id;
        result.connection_number = existing->number;
        result.object_id = record->object_id;
        result.user_name = record->object_name;
        return {};
      }
      // Logged in as someone else, or the login was cleared: log in anew
      // on the same connection id, keeping its drives.
      CloseConnection(server, existing->number, existing->token);
      id = existing->id;
    } else {
      // Takes the lowest free id: with 1 and 3 in use it is 2. An id still 0 after the loop means
      // that all are taken.
      for (ConnectionId candidate = 1; candidate <= kMaxConnectionIds && id == 0; ++candidate) {
        if (!FindAttachment(state, candidate)) id = candidate;
      }
      if (id == 0) {
        return Error{"This workstation is attached to " + std::to_string(kMaxConnectionIds) + " servers already."};
      }
    }
    auto record = OpenConnection(server, user_name, state.node);
    if (!record) {
      ForgetAttachment(state, id);
      return Error{record.error()};
    }
    opened = record.value();
    // Replaces the entry under this id, while drives, which refer to the id only, stay mapped.
    // From here on the pointer found above must not be used.
    std::erase_if(state.attachments, [&](const Attachment& a) { return a.id == id; });
    state.attachments.push_back({id, record->number, record->token, server});
    std::sort(state.attachments.begin(), state.attachments.end(),
              [](const Attachment& a, const Attachment& b) { return a.id < b.id; });
    // Sets the default on the first login, or when the old default names no attachment; otherwise
    // it stays.
    if (state.default_connection == 0 || !FindAttachment(state, state.default_connection)) {
      state.default_connection = id;
    }
    result.connection_id = id;
    result.connection_number = record->number;
    result.object_id = record->object_id;
    result.user_name = record->object_name;
    return {};
  });
  if (!outcome) {
    // The station's state does not name the new connection: its record
    // would be a login of nobody's.
    if (opened && !outcome.in_place()) (void)CloseConnection(server, opened->number, opened->token);
    return Error{outcome.error()};
  }
  if (!map_drive) return result;
  // Map the lowest free drive from F: to SYS:, unless one reaches SYS: already.
  const auto mapped = UpdateWorkstation(workstation_dir, [&](WorkstationState& state) -> Outcome {
    // Any path on SYS: will do, such as "SYS:MAIL\1A2B3", not just its root. The first one in
    // letter order is reported.
    for (const auto& drive : state.drives) {
      if (drive.connection_id == result.connection_id && drive.path.starts_with("SYS:")) {
        result.mapped_drive = drive.letter;
        return {};
      }
    }
    // A: to E: are never tried. If F: to Z: are all taken, the login still succeeds and
    // mapped_drive stays empty.
    for (char letter = kFirstNetworkDrive; letter <= 'Z'; ++letter) {
      const bool used = std::any_of(state.drives.begin(), state.drives.end(),
                                    [&](const DriveMapping& d) { return d.letter == letter; });
      if (used) continue;
      const DirectoryHandle handle = FreeDirectoryHandle(state, result.connection_id);
      if (handle == 0) return {};
      PutDrive(state, {letter, result.connection_id, handle, "SYS:", false, 0, 0});
      result.mapped_drive = letter;
      return {};
    }
    return {};
  });
  // A failure with in_place() set keeps its own message; only the others are worded as a login
  // without a drive.
  if (!mapped && mapped.in_place()) return Error{mapped.error(), true};
  if (!mapped) {
    return Error{"Logged in to " + result.server_name + " as " + result.user_name +
                 ", but no drive was mapped: " + mapped.error()};
  }
  return result;
}

// Works in one update for one server or for all. The list returned names the servers still
// attached, not those just logged out of; a name is empty where the server's settings cannot be
// read.
Result<std::vector<std::string>> Logout(const fs::path& workstation_dir, std::optional<std::string_view> server_name) {
  std::vector<std::string> left;
  const auto outcome = UpdateWorkstation(workstation_dir, [&](WorkstationState& state) -> Outcome {
    if (state.attachments.empty()) return Error{"This workstation is not logged in."};
    // The ids are collected first because ForgetAttachment erases from the list this loop walks
    // through.
    std::vector<ConnectionId> leaving;
    for (const auto& attachment : state.attachments) {
      if (!server_name || AttachedServerName(attachment) == text::UpperAscii(*server_name)) {
        leaving.push_back(attachment.id);
      }
    }
    // Can be true only when a server name was given, since without one every attachment matches;
    // that is why the name may be used below.
    if (leaving.empty()) {
      return Error{"This workstation is not attached to server " + text::UpperAscii(*server_name) + "."};
    }
    for (ConnectionId id : leaving) {
      const Attachment* attachment = FindAttachment(state, id);
      // Must come before ForgetAttachment, which removes the entry the pointer leads to. The
      // result is not looked at, so the attachment goes whatever the server answers.
      CloseConnection(attachment->server_dir, attachment->number, attachment->token);
      ForgetAttachment(state, id);
    }
    for (const auto& attachment : state.attachments) left.push_back(AttachedServerName(attachment));
    return {};
  });
  if (!outcome) return Error{outcome.error()};
  return left;
}

Result<DriveMapping> MapDrive(const fs::path& workstation_dir, char letter, std::string_view target) {
  letter = text::UpperAscii(letter);
  if (letter < 'A' || letter > 'Z') return Error{"A drive letter is A to Z."};
  auto path = ParseVolumePath(target);
  if (!path) return Error{path.error()};
  DriveMapping mapping;
  const auto outcome = UpdateWorkstation(workstation_dir, [&](WorkstationState& state) -> Outcome {
    const Attachment* attachment = nullptr;
    for (const auto& candidate : state.attachments) {
      // A target without a server name goes to the default connection; with one, the name is
      // compared with the name in each server's settings.
      if (path->server.empty() ? candidate.id == state.default_connection
                               : AttachedServerName(candidate) == path->server) {
        attachment = &candidate;
      }
    }
    if (!attachment) {
      return Error{path->server.empty() ? std::string("This workstation is not logged in.")
                                        : "This workstation is not attached to server " + path->server + "."};
    }
    std::error_code error;
    auto host = HostPathOnVolume(attachment->server_dir, path->components, VolumeTarget::kDirectory);
    if (!host) return Error{host.error()};
    if (!fs::is_directory(host.value(), error)) {
      return Error{FormatVolumePath(path->components) + " does not exist on server " + AttachedServerName(*attachment) +
                   "."};
    }
    // The letter's old mapping goes first so that its handle is free again: if F: is the only
    // drive and holds handle 1, mapping it anew gives 1 and not 2. If no handle is found, the
    // error keeps this removal from being written.
    std::erase_if(state.drives, [&](const DriveMapping& d) { return d.letter == letter; });
    const DirectoryHandle handle = FreeDirectoryHandle(state, attachment->id);
    if (handle == 0) return Error{"No directory handle is left on that connection."};
    // The path is stored without the server name, as the connection id already tells the server.
    mapping = {letter, attachment->id, handle, FormatVolumePath(path->components), false, 0, 0};
    PutDrive(state, mapping);
    return {};
  });
  if (!outcome) return Error{outcome.error()};
  return mapping;
}

// Needs no check of the range: a character outside A to Z matches no drive and gets the "not
// mapped" error. The handle needs no release, since FreeDirectoryHandle looks only at the drives
// present.
Outcome UnmapDrive(const fs::path& workstation_dir, char letter) {
  letter = text::UpperAscii(letter);
  return UpdateWorkstation(workstation_dir, [&](WorkstationState& state) -> Outcome {
    const auto removed = std::erase_if(state.drives, [&](const DriveMapping& d) { return d.letter == letter; });
    if (removed == 0) return Error{std::string("Drive ") + letter + ": is not mapped."};
    return {};
  });
}

}  // namespace net
