/*
 * Keeps an emulated server as a directory tree on the host: settings in SERVER.INI, users and
 * groups in a bindery, logins as numbered files in CONN and queued broadcasts below MSG.
 * CreateServer lays the tree out, and changes to users and groups run as callbacks of
 * UpdateBindery. OpenConnection claims a free number for a user found in the bindery and stores a
 * random token in the record. Broadcast files carry that token in their names, and logout and
 * polling compare it, so a login that reuses a number is not mixed up with the one before.
 * Processes meet only in these files, where link, rename and unlink decide who wins.
 */
#include "net/server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <system_error>

#include "net/bindery.h"
#include "net/files.h"
#include "net/kept_file.h"
#include "net/host_rights.h"
#include "net/names.h"
#include "posix/directory.h"
#include "posix/fd.h"
#include "posix/status.h"
#include "posix/temp.h"
#include "text/ascii.h"
#include "text/hex_id.h"

namespace net {

namespace fs = std::filesystem;

namespace {

// CreateLayout writes these two ids into every new bindery, and RemoveUser recognizes the
// supervisor by id, not by name.
constexpr ObjectId kSupervisorId = 1;
constexpr ObjectId kEveryoneId = 2;
constexpr std::string_view kSupervisor = "SUPERVISOR";
constexpr std::string_view kEveryone = "EVERYONE";
// ParseConnection compares the whole first line with this text, so changing it makes the records
// of current logins unreadable.
constexpr std::string_view kConnectionMagic = "NWEMU-CONNECTION 1";
constexpr std::string_view kMessageSuffix = ".MSG";
constexpr mode_t kConnectionFileMode = 0644;
constexpr mode_t kMessageDirectoryMode = 0777;
constexpr mode_t kMessageFileMode = 0644;

fs::path ServerIni(const fs::path& server_dir) { return server_dir / "SERVER.INI"; }
fs::path ConnectionDir(const fs::path& server_dir) { return server_dir / "CONN"; }
fs::path MessageDir(const fs::path& server_dir, ConnectionNumber number) {
  return server_dir / "MSG" / std::to_string(number);
}
fs::path MailDir(const fs::path& server_dir, ObjectId id) { return VolumeRoot(server_dir) / "MAIL" / text::HexId(id); }

// An INI line without its blanks and the CR of a DOS line end.
std::string_view TrimLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return text::Trim(line);
}

// The whole text must be digits: "12x" stops at the x and is refused, as are a sign, a blank and a
// number too large for unsigned. Leading zeros pass, so "007" is 7; a caller that needs one
// spelling must check that itself.
Result<unsigned> ParseDecimal(std::string_view text, unsigned max) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
    return Error{"\"" + std::string(text) + "\" is not a number from 0 to " + std::to_string(max) + "."};
  }
  return value;
}

// ParseServerSettings reads this text back, so a key renamed here must be renamed there. An empty
// host group writes no line and thus reads back as the default.
std::string FormatSettings(const ServerSettings& settings) {
  return "[Server]\nName=" + settings.name + "\nVersion=" + std::to_string(settings.major) + "." +
         std::to_string(settings.minor) + "\nBindery=" + (settings.bindery ? "1" : "0") +
         "\nNetwork=" + text::HexId8(settings.network) + "\n" +
         (settings.host_group.empty() ? std::string() : "HostGroup=" + settings.host_group + "\n");
}

std::uint32_t RandomNetworkNumber() {
  std::random_device random;
  // 0 must not come out, because CreateLayout takes it as "no number chosen yet".
  std::uint32_t value = 0;
  while (value == 0 || value == 0xFFFFFFFFu) value = static_cast<std::uint32_t>(random());
  return value;
}

Outcome MakeDirectory(const fs::path& path) {
  std::error_code error;
  // A directory that is there already is no error, and missing parents are made too.
  fs::create_directories(path, error);
  if (error) return Error{"Cannot create " + path.string() + ": " + error.message()};
  return {};
}

LoginTime Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The order is year, month, day, hour, minute, second, weekday. tm_year counts from 1900, so
  // 2024 arrives as 124 and is stored as 24; tm_mon counts from 0, hence the 1 added; the weekday
  // is 0 for Sunday.
  return LoginTime{static_cast<std::uint8_t>(local.tm_year % 100), static_cast<std::uint8_t>(local.tm_mon + 1),
                   static_cast<std::uint8_t>(local.tm_mday),       static_cast<std::uint8_t>(local.tm_hour),
                   static_cast<std::uint8_t>(local.tm_min),        static_cast<std::uint8_t>(local.tm_sec),
                   static_cast<std::uint8_t>(local.tm_wday)};
}

std::string NewToken() {
  std::random_device random;
  // Two 32-bit draws make sixteen digits, within the 32 that ParseConnection accepts. The digits
  // must be upper case, or the record would be refused when read.
  return text::HexId8(static_cast<std::uint32_t>(random())) + text::HexId8(static_cast<std::uint32_t>(random()));
}

std::string FormatConnection(const ConnectionRecord& record) {
  std::string time;
  for (auto byte : record.login_time) {
    if (!time.empty()) time += ' ';
    time += std::to_string(byte);
  }
  // Four digits and the closing NUL. The fixed width matters: ParseConnection expects the type at
  // offset 9 of the OBJECT line and the name at offset 14.
  char type[5];
  std::snprintf(type, sizeof type, "%04X", static_cast<unsigned>(record.object_type));
  return std::string(kConnectionMagic) + "\nOBJECT " + text::HexId8(record.object_id) + " " + type + " " +
         record.object_name + "\nTIME " + time + "\nNODE " + NodeText(record.node) + "\nTOKEN " + record.token + "\n";
}

}  // namespace

// Gives a record only when the first line is the magic and OBJECT, TIME, NODE and TOKEN are all
// present and well formed, so an incomplete file counts as no login. The keys may come in any
// order, a repeated key replaces the earlier value, and an unknown key is skipped. The number is
// not in the text; it comes from the caller, who knows the file name.
std::optional<ConnectionRecord> ParseConnection(std::string_view text, ConnectionNumber number) {
  ConnectionRecord record;
  record.number = number;
  bool object = false, time = false, node = false;
  std::size_t start = 0;
  bool first = true;
  // The test is < and not <=, so the newline that ends the last line does not produce an empty
  // line, which would fail the test for a blank below.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kConnectionMagic) return std::nullopt;
      first = false;
      continue;
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, space);
    const std::string_view rest = line.substr(space + 1);
    if (key == "OBJECT") {
      // In "00000001 0001 SUPERVISOR" the blanks stand at 8 and 13 and the name starts at 14, so
      // 15 characters is the least that holds a name of one letter.
      if (rest.size() < 15 || rest[8] != ' ' || rest[13] != ' ') return std::nullopt;
      const auto id = text::ParseHexId(rest.substr(0, 8));
      const auto type = text::ParseHexId(rest.substr(9, 4));
      if (!id || !type) return std::nullopt;
      record.object_id = *id;
      record.object_type = static_cast<std::uint16_t>(*type);
      record.object_name = std::string(rest.substr(14));
      // The name is everything after the second blank, with any further blanks in it, so CheckName
      // has to decide whether it can stand.
      if (!CheckName(record.object_name, "object name")) return std::nullopt;
      object = true;
    } else if (key == "TIME") {
      std::size_t i = 0, field = 0;
      // Stops once login_time is full and ignores what follows. With too few numbers, as in "24
      // 5", i runs past the end after two fields and time stays false, which refuses the record at
      // the end.
      while (i <= rest.size() && field < record.login_time.size()) {
        std::size_t next = rest.find(' ', i);
        if (next == std::string_view::npos) next = rest.size();
        auto value = ParseDecimal(rest.substr(i, next - i), 255);
        if (!value) return std::nullopt;
        record.login_time[field++] = static_cast<std::uint8_t>(value.value());
        i = next + 1;
      }
      time = field == record.login_time.size();
    } else if (key == "NODE") {
      auto parsed = ParseNodeText(rest);
      if (!parsed) return std::nullopt;
      record.node = *parsed;
      node = true;
    } else if (key == "TOKEN") {
      // The token names message files: hexadecimal digits only, never a path.
      if (rest.empty() || rest.size() > 32 || rest.find_first_not_of("0123456789ABCDEF") != std::string_view::npos) {
        return std::nullopt;
      }
      record.token = std::string(rest);
    }
  }
  // The token needs no flag of its own: an empty one is refused where it is parsed, so empty here
  // means that the line was absent.
  if (!object || !time || !node || record.token.empty()) return std::nullopt;
  return record;
}

namespace {

// Writing the number back and comparing refuses names such as "007", so each connection number has
// exactly one file name and cannot be counted twice.
std::optional<ConnectionNumber> ConnectionNumberOf(const std::string& file_name) {
  auto value = ParseDecimal(file_name, kMaxConnectionNumbers);
  if (!value || value.value() == 0 || std::to_string(value.value()) != file_name) {
    return std::nullopt;
  }
  return static_cast<ConnectionNumber>(value.value());
}

enum class Sweep { kNo, kYes };

// The names of directory that are connection numbers, ascending. kYes
// removes the stale temporaries of the emulation in the same listing.
Result<std::vector<ConnectionNumber>> ListNumberedNames(const fs::path& directory, Sweep sweep = Sweep::kNo) {
  std::vector<ConnectionNumber> numbers;
  const posix::Status listed = posix::ForEachName(directory, [&](const posix::DirectoryEntry& entry) {
    const std::string_view name = entry.name;
    // Temporaries share the directory with the numbered files, so one pass can do both jobs.
    // RemoveIfStale judges by age whether a temporary goes; one still being written has to survive
    // this.
    if (sweep == Sweep::kYes && name.starts_with(kTemporaryPrefix)) {
      (void)posix::RemoveIfStale(entry.directory_fd, std::string(name).c_str());
      return;
    }
    if (name.empty() || name[0] < '1' || name[0] > '9') return;  // skip before any parse
    if (const auto number = ConnectionNumberOf(std::string(name))) numbers.push_back(*number);
  });
  // Numbers gathered before a failed listing are dropped, so a caller does not take a partial list
  // for the whole.
  if (!listed) return Error{"Cannot list " + directory.string() + ": " + listed.Describe()};
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Nanoseconds since the epoch and random digits: names that sort in the
// order they were made and that no other writer chooses.
std::string TimeOrderedName() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  char time[17];
  // Sixteen digits with leading zeros and the NUL fill the buffer. The fixed width is what makes
  // the order of the names the order of time, on which the sort in TakeBroadcasts relies.
  std::snprintf(time, sizeof time, "%016llX",
                static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  return std::string(time) + "." + posix::RandomHex();
}

// Creates a directory (and its parents) below server_dir, refusing to pass
// through a link planted there.
Outcome MakeDirectoryInside(const fs::path& server_dir, const fs::path& path, mode_t mode) {
  // Checked before mkdir, so that no directory is made on the far side of a link.
  if (auto inside = RefuseLinks(server_dir, path); !inside) return inside;
  if (::mkdir(path.c_str(), mode) == 0) {
    // Below a folder shared with the server's host group (set-group-id),
    // the group keeps the rights the umask took.
    struct stat parent {};
    // For example, mode 0777 under umask 022 leaves 0755, and the group could not write. The chmod
    // makes it 02770: the group gets its rights back, others get none, and new entries stay in the
    // group. A failure is ignored, as the directory itself exists.
    if (::stat(path.parent_path().c_str(), &parent) == 0 && (parent.st_mode & S_ISGID) != 0) {
      (void)::chmod(path.c_str(), S_ISGID | (mode & 0770));
    }
  } else if (errno != EEXIST) {
    // ENOENT means that a parent is missing, and only then is the whole chain made; another error
    // is reported as it is.
    if (errno != ENOENT) return FileError("create", path, posix::Status::Failed("mkdir", errno));
    if (auto made = MakeDirectory(path); !made) return made;
  }
  // Checked again because mkdir also reports EEXIST when the name is a link, so reaching this line
  // does not yet prove a real directory.
  return RefuseLinks(server_dir, path);
}

// The connections of one object, by id.
void CloseConnectionsOf(const fs::path& server_dir, ObjectId id) {
  // Failures are dropped: RemoveUser calls this when the user is already out of the bindery, and
  // there is nothing left to undo.
  auto connections = ListConnections(server_dir);
  if (!connections) return;
  for (const auto& connection : connections.value()) {
    if (connection.object_id == id) CloseConnection(server_dir, connection.number);
  }
}

// The ids come back in the order of names, one for one and with repeats kept; ChangeGroupMembers
// uses the index to get from an id back to its name. One bad name fails the whole call before the
// caller has changed anything.
Result<std::vector<ObjectId>> UserIds(const BinderyFile& bindery, const std::vector<std::string>& names) {
  std::vector<ObjectId> ids;
  for (const auto& name : names) {
    if (auto checked = CheckName(name, "user name"); !checked) return Error{checked.error()};
    const auto* user = bindery.Find(name, kObjectTypeUser);
    if (!user) return Error{"There is no user " + text::UpperAscii(name) + "."};
    ids.push_back(user->id);
  }
  return ids;
}

// A fresh id: never 0 or FFFFFFFF, never one handed out before.
Result<ObjectId> TakeNextId(BinderyFile& bindery) {
  // With next_id 5 and objects 5 and 6 present, the loop stops at 7 and next_id becomes 8. The max
  // keeps a next_id of 0 from handing out id 0.
  ObjectId id = std::max<ObjectId>(bindery.next_id, 1);
  while (id != 0xFFFFFFFFu && bindery.FindId(id)) ++id;
  if (id == 0xFFFFFFFFu) return Error{"The bindery has no object ids left."};
  bindery.next_id = id + 1;
  return id;
}

void AddMember(BinderyEntry& group, ObjectId id) {
  // Members form a set kept in order of arrival, so a name given twice, or a user who is in the
  // group already, adds nothing.
  if (std::find(group.members.begin(), group.members.end(), id) == group.members.end()) {
    group.members.push_back(id);
  }
}

}  // namespace

// HostPathOnVolume starts its walk here, which keeps SERVER.INI, CONN and MSG outside the tree
// that volume paths can name.
fs::path VolumeRoot(const fs::path& server_dir) { return server_dir / "SYS"; }

// Works on its own copy of settings and returns it with only the version changed. "3.12" gives 3
// and 12, "3" gives 3 and 0, and "3.1" gives minor 1, not 10. "3.1.2" is refused, since "1.2" is
// not a number.
Result<ServerSettings> ParseVersion(ServerSettings settings, std::string_view version) {
  const auto dot = version.find('.');
  auto major = ParseDecimal(version.substr(0, dot), 255);
  if (!major) return Error{"The version \"" + std::string(version) + "\" is not like 3.12."};
  unsigned minor = 0;
  if (dot != std::string_view::npos) {
    auto parsed = ParseDecimal(version.substr(dot + 1), 255);
    if (!parsed) return Error{"The version \"" + std::string(version) + "\" is not like 3.12."};
    minor = parsed.value();
  }
  settings.major = static_cast<std::uint8_t>(major.value());
  settings.minor = static_cast<std::uint8_t>(minor);
  return settings;
}

namespace {

// The layout of a new server in an empty (or missing) server_dir.
Outcome CreateLayout(const fs::path& server_dir, ServerSettings settings, std::string* note) {
  // The name is stored in upper case, as ParseServerSettings also makes it when reading.
  settings.name = text::UpperAscii(settings.name);
  if (settings.network == 0) settings.network = RandomNetworkNumber();
  // MakeDirectory creates parents as well, so the first entry also brings server_dir into being
  // when it is missing.
  for (const fs::path& directory : {ConnectionDir(server_dir), server_dir / "MSG", VolumeRoot(server_dir) / "MAIL",
                                    VolumeRoot(server_dir) / "PUBLIC", VolumeRoot(server_dir) / "SYSTEM",
                                    VolumeRoot(server_dir) / "LOGIN", MailDir(server_dir, kSupervisorId)}) {
    if (auto made = MakeDirectory(directory); !made) return made;
  }
  std::map<ObjectId, std::string> host_users;
  if (!settings.host_group.empty()) {
    // CreateServer has looked the group up before, but only to refuse early; here its id is
    // needed.
    auto group = FindHostGroup(settings.host_group);
    if (!group) return Error{group.error()};
    // The account that runs this becomes the host account of SUPERVISOR: it owns the supervisor's
    // mail directory and is entered in the map of host users.
    const std::string administrator = RunningHostUser();
    auto account = FindHostUser(administrator);
    if (!account) return Error{account.error()};
    // Readers of the server's state need search and read; logins and
    // broadcasts create and remove their own files in CONN and MSG (the
    // sticky bit keeps them from others'); set-group-id keeps every file
    // in the server's group.
    const std::vector<std::pair<fs::path, mode_t>> shared = {{server_dir, 02750},
                                                             {ConnectionDir(server_dir), 03770},
                                                             {server_dir / "MSG", 03770},
                                                             {VolumeRoot(server_dir), 02750},
                                                             {VolumeRoot(server_dir) / "MAIL", 02750},
                                                             {VolumeRoot(server_dir) / "PUBLIC", 02750},
                                                             {VolumeRoot(server_dir) / "SYSTEM", 02750},
                                                             {VolumeRoot(server_dir) / "LOGIN", 02750}};
    for (const auto& [path, mode] : shared) {
      if (auto made = ShareWithGroup(path, group.value(), mode); !made) return made;
    }
    if (auto box = MakeDropBox(MailDir(server_dir, kSupervisorId), account->uid, group.value(), note); !box) {
      return box;
    }
    host_users[kSupervisorId] = account->name;
    // The map is written only for a server with a host group, the one kind whose users have host
    // accounts.
    if (auto written = WriteHostUsers(server_dir, host_users); !written) return written;
  }
  BinderyFile bindery;
  // The two fixed ids are taken, so the first user or group added later gets 3.
  bindery.next_id = kEveryoneId + 1;
  bindery.objects.push_back({kSupervisorId, kObjectTypeUser, std::string(kSupervisor), {}});
  // SUPERVISOR is put into EVERYONE here because this user does not pass through AddUser, which
  // does it for the others.
  bindery.objects.push_back({kEveryoneId, kObjectTypeGroup, std::string(kEveryone), {kSupervisorId}});
  if (auto written = WriteBindery(server_dir, bindery); !written) return written;
  // SERVER.INI last: its presence means the layout is complete.
  return ReplaceFile(ServerIni(server_dir), FormatSettings(settings), kSharedFileMode);
}

}  // namespace

// Makes all its checks before it touches the disk, since a failure in CreateLayout is answered by
// deleting what is in the directory. That is right only because the directory was missing or empty
// at the start.
Outcome CreateServer(const fs::path& server_dir, ServerSettings settings, std::string* note) {
  if (auto checked = CheckName(settings.name, "server name"); !checked) return checked;
  std::error_code error;
  if (fs::exists(ServerIni(server_dir), error)) {
    return Error{server_dir.string() + " already holds a server."};
  }
  const bool existed = fs::exists(server_dir, error);
  // is_empty gives false when it fails, so a directory that cannot be read counts as not empty and
  // is refused.
  if (existed && !fs::is_empty(server_dir, error)) {
    return Error{server_dir.string() + " exists and is not empty."};
  }
  // An unknown group is found here, before any directory has been made.
  if (!settings.host_group.empty()) {
    if (auto group = FindHostGroup(settings.host_group); !group) return Error{group.error()};
  }
  Outcome created = CreateLayout(server_dir, std::move(settings), note);
  if (!created) {
    // Half a server is none: leave the directory as it was.
    if (existed) {
      // The directory was there before, so only its contents go and the directory itself stays.
      for (const auto& entry : fs::directory_iterator(server_dir, error)) fs::remove_all(entry.path(), error);
    } else {
      fs::remove_all(server_dir, error);
    }
  }
  return created;
}

namespace {

Result<ServerSettings> LoadServerSettings(const fs::path& server_dir) {
  std::error_code error;
  // The presence of SERVER.INI is what marks a directory as a server, so its absence gets a
  // message of its own instead of a plain read error.
  if (!fs::exists(ServerIni(server_dir), error)) {
    return Error{server_dir.string() + " is not an emulated NetWare server (no SERVER.INI)."};
  }
  auto text = ReadWholeFile(ServerIni(server_dir), 64 * 1024);
  if (!text) return Error{text.error()};
  return ParseServerSettings(text.value(), ServerIni(server_dir));
}

}  // namespace

// Reads the [Server] section and passes over other sections, unknown keys and lines without "=". A
// key that is absent keeps its default, and of a repeated key the last one counts. A malformed
// version or network number fails the whole file. file serves only to name the source in messages
// and is not opened.
Result<ServerSettings> ParseServerSettings(std::string_view text, const fs::path& file) {
  ServerSettings settings;
  bool in_server = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    // Without a newline end is npos and substr takes the remainder, so the last line need not be
    // terminated.
    std::string_view line = TrimLine(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // Another section header turns reading off until [Server] comes again, so a Name= elsewhere
      // does no harm.
      in_server = text::UpperAscii(line) == "[SERVER]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_server || equals == std::string_view::npos) continue;
    // " hostgroup = staff" gives the key HOSTGROUP and the value "staff". The value starts after
    // the first "=", so it may hold others itself.
    const std::string key = text::UpperAscii(text::Trim(line.substr(0, equals)));
    const std::string_view value = text::Trim(line.substr(equals + 1));
    const auto bad = [&](const std::string& why) { return Error{file.string() + ": " + key + ": " + why}; };
    if (key == "NAME") {
      settings.name = text::UpperAscii(value);
    } else if (key == "VERSION") {
      auto parsed = ParseVersion(settings, value);
      if (!parsed) return bad(parsed.error());
      // ParseVersion was given the settings read so far and returns them with the version added;
      // starting it from a fresh value would lose a Name line that came earlier.
      settings = parsed.value();
    } else if (key == "BINDERY") {
      // Only the exact value "0" turns the bindery off; anything else, an empty value too, leaves
      // it on.
      settings.bindery = value != "0";
    } else if (key == "HOSTGROUP") {
      // Unlike the server name this keeps its case, because group names on the host are
      // case-sensitive.
      settings.host_group = std::string(value);
    } else if (key == "NETWORK") {
      const auto network = text::ParseHexId(value);
      if (!network) return bad("\"" + std::string(value) + "\" is not a hexadecimal number.");
      settings.network = *network;
    }
  }
  // Checked after the loop, so that a file without a Name line is tested too, with the default
  // name.
  if (auto checked = CheckName(settings.name, "server name"); !checked) {
    return Error{file.string() + ": " + checked.error()};
  }
  return settings;
}

Result<ServerSettings> ReadServerSettings(const fs::path& server_dir, KeptFile<ServerSettings>* kept) {
  // Without a kept copy the file is read on each call; otherwise kept gets the path and the
  // loader, which reads the same file.
  if (kept == nullptr) return LoadServerSettings(server_dir);
  return kept->Get(ServerIni(server_dir), [&] { return LoadServerSettings(server_dir); });
}

Result<std::vector<BinderyEntry>> ReadBindery(const fs::path& server_dir) {
  auto bindery = LoadBindery(server_dir);
  if (!bindery) return Error{bindery.error()};
  // next_id is left out, so this list is for reading only. Changes have to go through
  // UpdateBindery, or the count of ids handed out would be lost.
  return std::move(bindery.value().objects);
}

// Finds the host account and group first, then does the rest inside one bindery update: free name,
// free id, mail directory, host account, and the entry last. In that order a user who appears in
// the bindery already has a mail directory and, on a server with a host group, an account.
Result<ObjectId> AddUser(const fs::path& server_dir, std::string_view name, std::optional<ObjectId> id,
                         const std::optional<std::string>& host_user, std::string* note) {
  if (auto checked = CheckName(name, "user name"); !checked) return Error{checked.error()};
  auto settings = ReadServerSettings(server_dir);
  if (!settings) return Error{settings.error()};
  const std::string upper = text::UpperAscii(name);
  // These are the values that TakeNextId does not hand out either.
  if (id && (*id == 0 || *id == 0xFFFFFFFFu)) {
    return Error{"The object id " + text::HexId(*id) + " is reserved."};
  }
  std::optional<HostAccount> account;
  gid_t group = 0;
  if (!settings->host_group.empty()) {
    // With no host user named, the account running this call is taken.
    auto found = FindHostUser(host_user ? *host_user : RunningHostUser());
    if (!found) return Error{found.error()};
    auto found_group = FindHostGroup(settings->host_group);
    if (!found_group) return Error{found_group.error()};
    account = found.value();
    group = found_group.value();
  } else if (host_user) {
    return Error{"Server " + settings->name +
                 " has no host group, so its users have no host accounts (create it with "
                 "--host-group)."};
  }
  // Set inside the callback and returned only when the update has succeeded.
  ObjectId new_id = 0;
  const auto outcome = UpdateBindery(server_dir, [&](BinderyFile& bindery) -> Outcome {
    if (bindery.Find(upper, kObjectTypeUser)) return Error{"The user " + upper + " exists already."};
    if (id) {
      if (const auto* taken = bindery.FindId(*id)) {
        return Error{"The object id " + text::HexId(*id) + " belongs to " + taken->name + "."};
      }
      new_id = *id;
      // An explicit id moves the counter past itself: id 20 with next_id 5 makes next_id 21, while
      // id 3 leaves it at 5. Otherwise automatic ids would later run into this one.
      if (new_id >= bindery.next_id) bindery.next_id = new_id + 1;
    } else {
      auto next = TakeNextId(bindery);
      if (!next) return Error{next.error()};
      new_id = next.value();
    }
    const fs::path mail = MailDir(server_dir, new_id);
    if (auto made = MakeDirectoryInside(server_dir, mail, 0777); !made) return made;
    if (account) {
      // The rmdir that follows a failure removes only an empty directory, so mail kept there from
      // before stays.
      if (auto box = MakeDropBox(mail, account->uid, group, note); !box) {
        ::rmdir(mail.c_str());  // no user, no directory: the bindery stays as it was
        return box;
      }
      auto accounts = ReadHostUsers(server_dir);
      // A map that cannot be read stops the call; going on with an empty one would overwrite the
      // accounts of all other users.
      if (!accounts) return Error{accounts.error()};
      accounts.value()[new_id] = account->name;
      if (auto written = WriteHostUsers(server_dir, accounts.value()); !written) return written;
    }
    bindery.objects.push_back({new_id, kObjectTypeUser, upper, {}});
    // EVERYONE is looked up after push_back, which may move the entries and leave an earlier
    // pointer dangling. RemoveGroup can delete the group, so its absence is no error.
    if (auto* everyone = bindery.Find(kEveryone, kObjectTypeGroup)) AddMember(*everyone, new_id);
    return {};
  });
  if (!outcome) return Error{outcome.error()};
  return new_id;
}

// Takes the user out of the bindery first and only then closes the logins and removes the mail
// directory, so a refused or failed removal logs nobody out.
Outcome RemoveUser(const fs::path& server_dir, std::string_view name) {
  if (auto checked = CheckName(name, "user name"); !checked) return checked;
  const std::string upper = text::UpperAscii(name);
  ObjectId removed = 0;
  auto outcome = UpdateBindery(server_dir, [&](BinderyFile& bindery) -> Outcome {
    const auto* user = bindery.Find(upper, kObjectTypeUser);
    if (!user) return Error{"There is no user " + upper + "."};
    if (user->id == kSupervisorId) return Error{"The user SUPERVISOR cannot be removed."};
    // The id is copied because erase_if below destroys the entry that user points to.
    removed = user->id;
    auto accounts = ReadHostUsers(server_dir);
    // An unreadable map does not hold up the removal, and the file is written only when the user
    // was in it.
    if (accounts && accounts->erase(removed) != 0) {
      if (auto written = WriteHostUsers(server_dir, accounts.value()); !written) return written;
    }
    std::erase_if(bindery.objects, [&](const BinderyEntry& e) { return e.id == removed; });
    // The id goes out of every member list as well, so that no group is left naming a user who is
    // not there.
    for (auto& object : bindery.objects) std::erase(object.members, removed);
    return {};
  });
  if (!outcome) return outcome;
  CloseConnectionsOf(server_dir, removed);
  std::error_code error;
  fs::remove(MailDir(server_dir, removed), error);  // only when empty: mail is kept
  return {};
}

Result<ObjectId> AddGroup(const fs::path& server_dir, std::string_view name, const std::vector<std::string>& members) {
  if (auto checked = CheckName(name, "group name"); !checked) return Error{checked.error()};
  // The settings are not used; reading them refuses a directory that holds no server.
  if (auto settings = ReadServerSettings(server_dir); !settings) return Error{settings.error()};
  const std::string upper = text::UpperAscii(name);
  ObjectId new_id = 0;
  const auto outcome = UpdateBindery(server_dir, [&](BinderyFile& bindery) -> Outcome {
    // Names are looked up together with their type, so a group may have the same name as a user.
    if (bindery.Find(upper, kObjectTypeGroup)) {
      return Error{"The group " + upper + " exists already."};
    }
    // Members are resolved before an id is taken, so an unknown name fails before next_id has
    // moved.
    auto ids = UserIds(bindery, members);
    if (!ids) return Error{ids.error()};
    auto next = TakeNextId(bindery);
    if (!next) return Error{next.error()};
    new_id = next.value();
    BinderyEntry group{new_id, kObjectTypeGroup, upper, {}};
    // AddMember drops repeats, so a user listed twice is a member once.
    for (ObjectId id : ids.value()) AddMember(group, id);
    bindery.objects.push_back(std::move(group));
    return {};
  });
  if (!outcome) return Error{outcome.error()};
  return new_id;
}

Outcome RemoveGroup(const fs::path& server_dir, std::string_view name) {
  if (auto checked = CheckName(name, "group name"); !checked) return checked;
  const std::string upper = text::UpperAscii(name);
  return UpdateBindery(server_dir, [&](BinderyFile& bindery) -> Outcome {
    const auto* group = bindery.Find(upper, kObjectTypeGroup);
    if (!group) return Error{"There is no group " + upper + "."};
    // Copied before the erase, for which the pointer would no longer hold. No other entry needs a
    // change: membership is stored in the group alone, and groups hold users, not groups.
    const ObjectId id = group->id;
    std::erase_if(bindery.objects, [&](const BinderyEntry& e) { return e.id == id; });
    return {};
  });
}

// Resolves both lists to ids before changing anything, then adds, then removes. A user named in
// both lists therefore ends up outside the group.
Outcome ChangeGroupMembers(const fs::path& server_dir, std::string_view group_name, const std::vector<std::string>& add,
                           const std::vector<std::string>& remove) {
  if (auto checked = CheckName(group_name, "group name"); !checked) return checked;
  const std::string upper = text::UpperAscii(group_name);
  return UpdateBindery(server_dir, [&](BinderyFile& bindery) -> Outcome {
    auto* group = bindery.Find(upper, kObjectTypeGroup);
    if (!group) return Error{"There is no group " + upper + "."};
    auto added = UserIds(bindery, add);
    if (!added) return Error{added.error()};
    auto removed = UserIds(bindery, remove);
    if (!removed) return Error{removed.error()};
    for (ObjectId id : added.value()) AddMember(*group, id);
    for (std::size_t i = 0; i < removed.value().size(); ++i) {
      // removed and remove run in step, so the same index gives the name for the message. A name
      // listed twice in remove fails the second time, as the first has taken it out. An error here
      // comes after the adds, so it relies on the update not being kept when the callback fails.
      const ObjectId id = removed.value()[i];
      if (std::find(group->members.begin(), group->members.end(), id) == group->members.end()) {
        return Error{text::UpperAscii(remove[i]) + " is not a member of " + upper + "."};
      }
      std::erase(group->members, id);
    }
    return {};
  });
}

// Returns the logins in ascending order of number. A record that vanishes between the listing and
// the read, or does not parse, is left out, so the list can be shorter than CountConnections says.
Result<std::vector<ConnectionRecord>> ListConnections(const fs::path& server_dir) {
  const fs::path directory = ConnectionDir(server_dir);
  if (auto inside = RefuseLinks(server_dir, directory); !inside) return Error{inside.error()};
  auto numbers = ListNumberedNames(directory);
  if (!numbers) return Error{numbers.error()};
  std::vector<ConnectionRecord> records;
  records.reserve(numbers->size());
  for (ConnectionNumber number : numbers.value()) {  // ascending
    if (auto record = ReadConnection(server_dir, number)) records.push_back(std::move(*record));
  }
  return records;
}

// Counts by file name and opens no record, which costs one listing however many logins there are;
// a malformed record is counted as well.
Result<std::size_t> CountConnections(const fs::path& server_dir) {
  const fs::path directory = ConnectionDir(server_dir);
  if (auto inside = RefuseLinks(server_dir, directory); !inside) return Error{inside.error()};
  auto numbers = ListNumberedNames(directory);
  if (!numbers) return Error{numbers.error()};
  return numbers->size();
}

// Gives nothing alike for a number out of range, a missing file and a malformed record, so callers
// treat all of them as "not logged in".
std::optional<ConnectionRecord> ReadConnection(const fs::path& server_dir, ConnectionNumber number) {
  if (number == 0 || number > kMaxConnectionNumbers) return std::nullopt;
  auto text = ReadWholeFile(ConnectionDir(server_dir) / std::to_string(number), 4096);
  if (!text) return std::nullopt;
  return ParseConnection(text.value(), number);
}

// Builds the record completely, stages it under a temporary name and then claims the lowest free
// number by linking it into place. Two logins at the same moment cannot get the same number,
// because a link does not replace an existing file.
Result<ConnectionRecord> OpenConnection(const fs::path& server_dir, std::string_view user_name,
                                        const NodeAddress& node) {
  if (auto checked = CheckName(user_name, "user name"); !checked) return Error{checked.error()};
  auto settings = ReadServerSettings(server_dir);
  if (!settings) return Error{settings.error()};
  auto bindery = LoadBindery(server_dir);
  if (!bindery) return Error{bindery.error()};
  const auto* user = bindery->Find(user_name, kObjectTypeUser);
  if (!user) {
    return Error{"There is no user " + text::UpperAscii(user_name) + " on server " + settings->name + "."};
  }
  const fs::path directory = ConnectionDir(server_dir);
  if (auto inside = RefuseLinks(server_dir, directory); !inside) return Error{inside.error()};
  ConnectionRecord record;
  record.object_id = user->id;
  record.object_type = kObjectTypeUser;
  // The name is taken from the bindery and not from the caller, so the record holds the stored
  // spelling.
  record.object_name = user->name;
  record.login_time = Now();
  record.node = node;
  record.token = NewToken();
  // The record is written and synced once; then only the numbers the
  // listing shows free are tried, each a link. A number taken between the
  // listing and the link is skipped; a full pass without a claim lists again.
  // The first listing also sweeps stale temporaries (ours is fresh).
  auto staged = StagedFile::Write(directory, FormatConnection(record), kConnectionFileMode);
  if (!staged) return Error{staged.error()};
  for (int pass = 0; pass < 8; ++pass) {
    auto taken = ListNumberedNames(directory, pass == 0 ? Sweep::kYes : Sweep::kNo);
    if (!taken) return Error{taken.error()};
    if (taken->size() >= kMaxConnectionNumbers) break;
    // One slot more than there are numbers, so that a number is its own index; slot 0 is not used.
    std::vector<bool> used(kMaxConnectionNumbers + 1, false);
    for (ConnectionNumber number : taken.value()) used[number] = true;
    for (ConnectionNumber number = 1; number <= kMaxConnectionNumbers; ++number) {
      if (used[number]) continue;
      std::string error;
      // The third outcome, a number taken meanwhile, falls through to the next one. With 1, 2 and
      // 4 in use the first try is 3, and if that is lost the next is 5.
      const auto outcome = staged->Claim(directory / std::to_string(number), &error);
      if (outcome == CreateOutcome::kFailed) return Error{error};
      if (outcome == CreateOutcome::kCreated) {
        // The number is not part of the written text; the file name carries it, and it is known
        // only now.
        record.number = number;
        return record;
      }
    }
  }
  return Error{"Server " + settings->name + " has no free connection (all " + std::to_string(kMaxConnectionNumbers) +
               " are in use)."};
}

// With a token this ends one particular login, and finding that login gone or the number in other
// hands counts as success. With an empty token it clears whatever login holds the number and
// reports when there is none. The record goes before the messages, so that QueueBroadcast finds no
// login to write to while the queue is cleaned.
Outcome CloseConnection(const fs::path& server_dir, ConnectionNumber number, std::string_view token) {
  const fs::path directory = ConnectionDir(server_dir);
  if (auto inside = RefuseLinks(server_dir, directory); !inside) return inside;
  const fs::path path = directory / std::to_string(number);
  // The record is moved aside under a name of our own before it is read:
  // what we then read is what we removed, and a login that takes the number
  // meanwhile creates a fresh file we never touch.
  const fs::path releasing = directory / (std::string(kTemporaryPrefix) + "close." + std::to_string(number) + "." +
                                          posix::RandomHex());
  // rename settles who closes the connection: of two calls at once, one moves the file and the
  // other gets ENOENT.
  if (const int error = posix::Rename(path, releasing)) {
    if (error == ENOENT) {
      if (!token.empty()) return {};  // that login is gone already
      return Error{"Connection " + std::to_string(number) + " is not logged in."};
    }
    // Shared CONN is sticky: a record we may not move is another account's
    // (EPERM from a local disk, EACCES from GlusterFS).
    if ((error == EPERM || error == EACCES) && !token.empty()) return {};
    return FileError("remove", path, posix::Status::Failed("rename", error));
  }
  auto text = ReadWholeFile(releasing, 4096);
  std::optional<ConnectionRecord> record;
  if (text) record = ParseConnection(text.value(), number);
  // A record that cannot be read is put back too, since nothing shows that it belongs to this
  // token.
  if (!token.empty() && (!record || record->token != token)) {
    // Another login holds the number now: put its record back. link never
    // replaces, so a login that took the number in the meantime keeps it.
    (void)posix::Link(releasing, path);
    (void)::unlink(releasing.c_str());
    return {};
  }
  // The name carries the prefix of temporaries, so a sweep may have removed the file first; ENOENT
  // then means that the work is done.
  if (::unlink(releasing.c_str()) != 0 && errno != ENOENT) {
    return FileError("remove", releasing, posix::Status::Failed("unlink", errno));
  }
  // Without a readable record the token is unknown and its messages cannot be told from others.
  // TakeBroadcasts removes them when a later login of this number polls.
  if (!record) return {};
  const fs::path messages = MessageDir(server_dir, number);
  if (!RefuseLinks(server_dir, messages)) return {};
  std::error_code error;
  // When there is no message directory the iterator starts at its end, so a login that was never
  // sent anything needs no special case.
  for (const auto& entry : fs::directory_iterator(messages, error)) {
    // rfind from position 0 tests the start of the name only. Names without this token are left
    // alone, as they may belong to the login that has the number now.
    if (entry.path().filename().string().rfind(record->token, 0) == 0) {
      fs::remove(entry.path(), error);
    }
  }
  return {};
}

// Writes the message as a file of its own in the queue directory of the connection, which is made
// on first use. Delivery is by polling: the station finds the file in TakeBroadcasts, so success
// here means queued, not shown.
Outcome QueueBroadcast(const fs::path& server_dir, ConnectionNumber number, std::string_view message) {
  const auto record = ReadConnection(server_dir, number);
  if (!record) return Error{"Connection " + std::to_string(number) + " is not logged in."};
  // Cut at the NUL first and to length second, the same order in which TakeBroadcasts treats the
  // text it reads.
  const std::string cut = CutAtNul(message).substr(0, kMaxBroadcastLength);
  const fs::path directory = MessageDir(server_dir, number);
  if (auto made = MakeDirectoryInside(server_dir, directory, kMessageDirectoryMode); !made) {
    return made;
  }
  // The token ties the message to this login; the time orders messages.
  const fs::path target = directory / (record->token + "-" + TimeOrderedName() + std::string(kMessageSuffix));
  // A broadcast is a transient message, as on the server: it is never synced.
  auto staged = StagedFile::Write(directory, cut, kMessageFileMode, Durability::kTransient);
  if (!staged) return Error{staged.error()};
  std::string error;
  if (staged->Claim(target, &error) != CreateOutcome::kCreated) {
    // A target name that is already taken counts as a failure as well. It may leave error empty,
    // hence the text made here.
    return Error{error.empty() ? "Cannot queue the message for connection " + std::to_string(number) + "." : error};
  }
  return {};
}

std::vector<std::string> TakeBroadcasts(const fs::path& server_dir, ConnectionNumber number, std::string_view token) {
  // A station whose login was cleared must not touch the queue of the login
  // that holds the number now.
  const auto record = ReadConnection(server_dir, number);
  // Returning before the listing matters: the loop below deletes messages of other tokens, which
  // for an outdated station would be those of the current login.
  if (!record || record->token != token) return {};
  const fs::path directory = MessageDir(server_dir, number);
  if (!RefuseLinks(server_dir, directory)) return {};
  // One listing per poll: the stale temporaries go in the same pass.
  std::vector<fs::path> mine;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    SweepIfTemporary(entry.path());
    const std::string name = entry.path().filename().string();
    if (name.size() < kMessageSuffix.size() || !name.ends_with(kMessageSuffix)) continue;
    // The "-" must follow at once: without that test a token "AB" would also match "ABCD-...", the
    // message of another login.
    if (name.size() > token.size() && name.compare(0, token.size(), token) == 0 && name[token.size()] == '-') {
      mine.push_back(entry.path());
    } else {
      fs::remove(entry.path(), error);  // left for an earlier login of this number
    }
  }
  // All these paths share the directory and the token, so the order is decided by the time digits,
  // oldest first.
  std::sort(mine.begin(), mine.end());
  std::vector<std::string> texts;
  for (const auto& path : mine) {
    // Read before the unlink, after which the text would be out of reach. Two polls may both read
    // a file, but only one unlink succeeds. A file that cannot be read is still removed, so it
    // does not come up again at every poll.
    auto text = ReadWholeFile(path, 64 * 1024);
    // Whoever removes the file takes the message: it is shown once.
    if (::unlink(path.c_str()) != 0) continue;
    // Any station may write here: a planted file is shown as a broadcast holds it.
    if (text) texts.push_back(CutAtNul(text.value()).substr(0, kMaxBroadcastLength));
  }
  return texts;
}

}  // namespace net
