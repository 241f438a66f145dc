/*
 * Carries out the nwemu subcommands on an emulated NetWare server directory and a workstation
 * directory: managing servers, users and groups, logging in and out, mapping drives, passing
 * broadcasts, clearing locks and checking a share. The functions keep no state of their own; they
 * load what is on disk through net, act, and print the result to out. A failure returns as
 * net::Error for the caller to report, and an empty Outcome means success. Names inside are in
 * code page 1252: ServerText converts on the way in, Shown on the way out. Demo ties the pieces
 * together, from creating a server to logging in.
 */
#include "commands.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <unordered_map>

#include "net/bindery.h"
#include "net/files.h"
#include "net/paths.h"
#include "net/server_rights.h"
#include "net/share_check.h"
#include "net/names.h"
#include "net/server.h"
#include "net/workstation.h"
#include "posix/lock_file.h"
#include "posix/status.h"
#include "text/ascii.h"
#include "text/cp1252.h"
#include "text/hex_id.h"

namespace nwemu {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDemoServerName = "DEMO";
constexpr const char* kDemoVersion = "3.12";
// Upper case matters: Demo compares these with the upper-cased login name to avoid listing a user
// twice.
const std::vector<std::string> kDemoUsers = {"ALICE", "BOB", "CAROL"};
constexpr const char* kNovellIniContent = "[Mailer]\n\n";

// Each result is five characters wide, so the names after it line up in List. Other types are
// shown as four hex digits and a space: type 7 gives "0007 ". A 16-bit value needs at most four
// digits, so the buffer is large enough.
std::string TypeWord(std::uint16_t type) {
  if (type == net::kObjectTypeUser) return "USER ";
  if (type == net::kObjectTypeGroup) return "GROUP";
  char text[8];
  std::snprintf(text, sizeof text, "%04X ", static_cast<unsigned>(type));
  return text;
}

std::string TwoDigits(unsigned value) {
  char text[4];
  // The remainder keeps the result at two digits and within the buffer: 7 gives "07" and 125 gives
  // "25".
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

// The fields are stored year first but printed as time, then month/day/year: {95, 3, 7, 14, 5, 9}
// becomes "14:05:09 03/07/95".
std::string FormatLoginTime(const net::LoginTime& time) {
  return TwoDigits(time[3]) + ":" + TwoDigits(time[4]) + ":" + TwoDigits(time[5]) + " " + TwoDigits(time[1]) + "/" +
         TwoDigits(time[2]) + "/" + TwoDigits(time[0]);
}

std::string DescribeLogin(const net::LoginResult& login) {
  std::string text = (login.already_logged_in ? "Already logged in to " : "Logged in to ") + Shown(login.server_name) +
                     " as " + Shown(login.user_name) + ", connection " + std::to_string(login.connection_number) +
                     " (connection id " + std::to_string(login.connection_id) + ").";
  // The drive sentence appears just when the login mapped one; the letter is not known beforehand,
  // so it is taken from the result.
  if (login.mapped_drive) {
    text += std::string(" Drive ") + *login.mapped_drive + ": = " + Shown(login.server_name) + "/SYS:";
  }
  return text;
}

// Gives "?" both for a connection id with no attachment and for an attachment without a name, so a
// drive left over from an ended connection can still be listed.
std::string AttachedName(const net::WorkstationState& state, net::ConnectionId id) {
  const auto* attachment = net::FindAttachment(state, id);
  if (!attachment) return "?";
  const std::string name = net::AttachedServerName(*attachment);
  return name.empty() ? "?" : Shown(name);
}

}  // namespace

std::string Shown(std::string_view cp1252) { return text::Cp1252ToUtf8(cp1252); }

net::Result<std::string> ServerText(std::string_view utf8, std::string_view what) {
  auto converted = text::Utf8ToCp1252(utf8);
  // A character without a code page 1252 form is an error here, not a replacement: a name stored
  // with a substitute would no longer be the name the user typed. The message quotes the original
  // UTF-8 text.
  if (!converted.exact) {
    return net::Error{"The " + std::string(what) + " \"" + std::string(utf8) +
                      "\" holds a character the server cannot store (it keeps names in code "
                      "page 1252, Western European)."};
  }
  return std::move(converted.text);
}

net::Outcome ServerCreate(const ServerCreateArgs& args, std::ostream& out) {
  net::ServerSettings settings;
  settings.name = args.name;
  // ParseVersion takes the settings and returns them with the version filled in, so the name set
  // before is carried along, and fields set before this call would be too.
  auto versioned = net::ParseVersion(settings, args.version);
  if (!versioned) return net::Error{versioned.error()};
  settings = versioned.value();
  // A note and not a refusal: "5.0" has major 5, prints the note and goes on to create the server,
  // while "3.12" stays silent.
  if (settings.major < 2 || settings.major > 4) {
    // Other versions are allowed, so that refusals can be tried out.
    out << "Note: NetWare " << args.version << " is a version the mail program refuses.\n";
  }
  settings.bindery = args.bindery == "on";
  if (!args.network.empty()) {
    // With no --network this block is skipped and the setting keeps its default. Otherwise "1F" is
    // taken as hexadecimal 31, while "0" and "FFFFFFFF" parse but are refused as reserved.
    const auto network = text::ParseHexId(args.network);
    if (!network) {
      return net::Error{"--network: \"" + args.network + "\" is not a hexadecimal number of 1 to 8 digits."};
    }
    if (*network == 0 || *network == 0xFFFFFFFFu) {
      return net::Error{"--network: the numbers 0 and FFFFFFFF are reserved."};
    }
    settings.network = *network;
  }
  settings.host_group = args.host_group;
  std::string note;
  if (auto created = net::CreateServer(args.dir, settings, &note); !created) return created;
  if (!note.empty()) out << "Note: " << note << '\n';
  // The settings are read back because the network number may not have come from the arguments.
  // When they cannot be read, "?" is printed and the command still succeeds, as the server has
  // been created.
  auto written = net::ReadServerSettings(args.dir);
  out << "Created server " << Shown(text::UpperAscii(args.name)) << " (NetWare " << args.version << ", network "
      << (written ? text::HexId(written->network) : "?") << ") in " << args.dir.string() << ".\n";
  return {};
}

net::Outcome UserAdd(const fs::path& dir, const std::string& name, const std::optional<std::string>& id_hex,
                     const std::optional<std::string>& host_user, std::ostream& out) {
  std::optional<net::ObjectId> id;
  if (id_hex) {  // given, even as "": an empty id is as malformed as any other
    id = text::ParseHexId(*id_hex);
    if (!id) {
      return net::Error{"--id: \"" + *id_hex + "\" is not a hexadecimal number of 1 to 8 digits."};
    }
  }
  std::string note;
  // Without --id an empty optional is passed and the id is chosen by AddUser, so the lines below
  // print the returned id and not the argument.
  auto added = net::AddUser(dir, name, id, host_user, &note);
  if (!added) return net::Error{added.error()};
  out << "Added user " << Shown(text::UpperAscii(name)) << " with id " << text::HexId(added.value())
      << "; mail directory SYS:MAIL\\" << text::HexId(added.value()) << ".\n";
  if (!note.empty()) out << "Note: " << note << '\n';
  return {};
}

net::Outcome UserRemove(const fs::path& dir, const std::string& name, std::ostream& out) {
  auto bindery = net::LoadBindery(dir);
  if (!bindery) return net::Error{bindery.error()};
  // The id is looked up before the removal, since the mail directory is named after it and the
  // user can no longer be found by name afterwards. The pointer belongs to the loaded bindery, so
  // the id is copied out.
  const auto* user = bindery->Find(name, net::kObjectTypeUser);
  const net::ObjectId id = user ? user->id : 0;
  if (auto removed = net::RemoveUser(dir, name); !removed) return removed;
  out << "Removed user " << Shown(text::UpperAscii(name)) << ".\n";
  std::error_code error;
  const fs::path mail = net::VolumeRoot(dir) / "MAIL" / text::HexId(id);
  // The error_code form does not throw, so a path that cannot be examined counts as absent and the
  // removal is still reported as a success.
  if (fs::exists(mail, error)) {
    out << "Its mail directory " << mail.string() << " still holds files and was kept.\n";
  }
  return {};
}

net::Outcome GroupAdd(const fs::path& dir, const std::string& name, const std::vector<std::string>& members,
                      std::ostream& out) {
  auto added = net::AddGroup(dir, name, members);
  if (!added) return net::Error{added.error()};
  out << "Added group " << Shown(text::UpperAscii(name)) << " with id " << text::HexId(added.value());
  if (!members.empty()) out << " and " << members.size() << " member(s)";
  out << ".\n";
  return {};
}

net::Outcome GroupRemove(const fs::path& dir, const std::string& name, std::ostream& out) {
  if (auto removed = net::RemoveGroup(dir, name); !removed) return removed;
  out << "Removed group " << Shown(text::UpperAscii(name)) << ".\n";
  return {};
}

net::Outcome GroupMembers(const fs::path& dir, const std::string& name, const std::vector<std::string>& add,
                          const std::vector<std::string>& remove, std::ostream& out) {
  // Refused before the bindery is touched, so a call that would change nothing is not reported as
  // a change. Both lists may be given together and go to ChangeGroupMembers in one call.
  if (add.empty() && remove.empty()) return net::Error{"Give --add or --remove (or both)."};
  if (auto changed = net::ChangeGroupMembers(dir, name, add, remove); !changed) return changed;
  out << "Group " << Shown(text::UpperAscii(name)) << " changed.\n";
  return {};
}

net::Outcome List(const fs::path& dir, std::ostream& out) {
  // Only the error matters here: a directory that is not a readable server is refused with that
  // reason before the bindery is loaded.
  if (auto settings = net::ReadServerSettings(dir); !settings) return net::Error{settings.error()};
  auto bindery = net::LoadBindery(dir);
  if (!bindery) return net::Error{bindery.error()};
  std::unordered_map<net::ObjectId, std::string> shown_names;
  shown_names.reserve(bindery->objects.size());
  // The names are gathered in a pass of their own, because a group can name a member whose entry
  // comes later in the list.
  for (const auto& object : bindery->objects) shown_names.emplace(object.id, Shown(object.name));
  for (const auto& object : bindery->objects) {
    out << text::HexId8(object.id) << ' ' << TypeWord(object.type) << ' ' << shown_names[object.id];
    if (object.type == net::kObjectTypeGroup) {
      out << ' ';
      bool first = true;
      for (net::ObjectId member : object.members) {
        if (!first) out << ',';
        first = false;
        const auto found = shown_names.find(member);
        // A member id without an entry is printed as its hex number, so a dangling reference stays
        // visible in the list instead of vanishing.
        out << (found != shown_names.end() ? found->second : text::HexId8(member));
      }
    }
    out << '\n';
  }
  return {};
}

net::Outcome Connections(const fs::path& dir, std::ostream& out) {
  if (auto settings = net::ReadServerSettings(dir); !settings) return net::Error{settings.error()};
  auto connections = net::ListConnections(dir);
  if (!connections) return net::Error{connections.error()};
  for (const auto& connection : connections.value()) {
    out << connection.number << ' ' << Shown(connection.object_name) << ' ' << text::HexId8(connection.object_id) << ' '
        << FormatLoginTime(connection.login_time) << ' ' << net::NodeText(connection.node) << '\n';
  }
  return {};
}

net::Outcome Clear(const fs::path& dir, unsigned number, std::ostream& out) {
  if (auto settings = net::ReadServerSettings(dir); !settings) return net::Error{settings.error()};
  // The range is checked on the unsigned value before the cast, so a number too large for
  // ConnectionNumber cannot wrap round to someone else's connection.
  if (number == 0 || number > net::kMaxConnectionNumbers) {
    return net::Error{"A connection number is 1 to 250."};
  }
  const auto connection = static_cast<net::ConnectionNumber>(number);
  if (auto closed = net::CloseConnection(dir, connection); !closed) return closed;
  out << "Connection " << number << " cleared.\n";
  return {};
}

net::Outcome Login(const fs::path& workstation, const fs::path& dir, const std::string& user, bool map_drive,
                   std::ostream& out) {
  auto login = net::Login(workstation, dir, user, map_drive);
  if (!login) return net::Error{login.error()};
  out << DescribeLogin(login.value()) << '\n';
  return {};
}

net::Outcome Logout(const fs::path& workstation, const std::optional<std::string>& server, std::ostream& out) {
  // Read before logging out, because the attachments that end are gone from the workstation
  // afterwards.
  auto before = net::ReadWorkstation(workstation);
  if (!before) return net::Error{before.error()};
  std::optional<std::string_view> name;
  // The view points into the caller's string, which outlives the call. Without a server name it
  // stays empty, and net::Logout decides what to leave.
  if (server) name = *server;
  auto left = net::Logout(workstation, name);
  if (!left) return net::Error{left.error()};
  for (const auto& attachment : before->attachments) {
    const std::string attached = net::AttachedServerName(attachment);
    // left holds the servers still attached, so the ones that ended are those found before and
    // missing now. With DEMO and OFFICE before and OFFICE left, the output is "Logged out of
    // DEMO."
    if (std::find(left->begin(), left->end(), attached) == left->end()) {
      out << "Logged out of " << (attached.empty() ? "?" : attached) << ".\n";
    }
  }
  return {};
}

net::Outcome Map(const fs::path& workstation, const std::string& letter, const std::string& target, bool remove,
                 std::ostream& out) {
  // No letter means listing the drives; the target and remove arguments are not looked at in that
  // case.
  if (letter.empty()) {
    auto state = net::ReadWorkstation(workstation);
    if (!state) return net::Error{state.error()};
    for (const auto& drive : state->drives) {
      out << drive.letter << ": = " << AttachedName(state.value(), drive.connection_id) << '/' << drive.path
          << (drive.temporary ? " (temporary)" : "") << '\n';
    }
    return {};
  }
  // Accepts "g" and "G:", refuses "GG" and "G:X". The casts to unsigned char are needed because
  // isalpha and toupper are undefined for negative char values, which code page 1252 letters can
  // be.
  if (letter.size() > 2 || (letter.size() == 2 && letter[1] != ':') ||
      !std::isalpha(static_cast<unsigned char>(letter[0]))) {
    return net::Error{"\"" + letter + "\" is not a drive letter like G:."};
  }
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
  if (remove) {
    if (auto unmapped = net::UnmapDrive(workstation, drive); !unmapped) return unmapped;
    out << "Drive " << drive << ": deleted.\n";
    return {};
  }
  if (target.empty()) return net::Error{"Give the target, like SERVER/SYS:PUBLIC."};
  auto mapped = net::MapDrive(workstation, drive, target);
  if (!mapped) return net::Error{mapped.error()};
  // MapDrive returns a connection id, so the state is read again to find the server's name. A
  // failed read shows "?" and no error, since the drive is mapped by then.
  auto state = net::ReadWorkstation(workstation);
  out << "Drive " << drive << ": = " << (state ? AttachedName(state.value(), mapped->connection_id) : std::string("?"))
      << '/' << mapped->path << '\n';
  return {};
}

net::Outcome Send(const fs::path& dir, const std::string& text, const std::vector<std::string>& users,
                  std::ostream& out) {
  // Although a parameter is called text, text::UpperAscii below still finds the namespace, because
  // the lookup of a name before :: passes over variables.
  if (auto settings = net::ReadServerSettings(dir); !settings) return net::Error{settings.error()};
  auto bindery = net::LoadBindery(dir);
  if (!bindery) return net::Error{bindery.error()};
  auto connections = net::ListConnections(dir);
  if (!connections) return net::Error{connections.error()};
  std::vector<const net::BinderyEntry*> recipients;
  // Every name is resolved before the first message is queued, so one unknown user means nobody
  // gets a message. The pointers stay valid because the bindery is not reloaded or changed below.
  for (const auto& name : users) {
    if (auto checked = net::CheckName(name, "user name"); !checked) return checked;
    const auto* user = bindery->Find(name, net::kObjectTypeUser);
    if (!user) return net::Error{"There is no user " + text::UpperAscii(name) + "."};
    recipients.push_back(user);
  }
  int sent = 0;
  std::string failure;  // the last queue that failed, with its cause
  for (const auto* user : recipients) {
    bool logged_in = false;
    // A user logged in at several stations gets the message at each of them. The connection list
    // was read once, so a login made after that is not seen.
    for (const auto& connection : connections.value()) {
      if (connection.object_id != user->id) continue;
      logged_in = true;
      if (auto queued = net::QueueBroadcast(dir, connection.number, text); !queued) {
        failure = queued.error();
        out << "No message for " << Shown(user->name) << " (connection " << connection.number << "): " << queued.error()
            << '\n';
        continue;
      }
      out << "Message sent to " << Shown(user->name) << " (connection " << connection.number << ").\n";
      ++sent;
    }
    if (!logged_in) out << Shown(user->name) << " is not logged in.\n";
  }
  // A failed queue outweighs the successes: with one message sent and one failed, both lines are
  // printed and the command still returns the error. Past this test, sent being 0 means that no
  // recipient was logged in.
  if (!failure.empty()) return net::Error{failure};
  if (sent == 0) return net::Error{"No message was sent: none of the users is logged in."};
  return {};
}

net::Outcome Messages(const fs::path& workstation, std::ostream& out) {
  auto state = net::ReadWorkstation(workstation);
  if (!state) return net::Error{state.error()};
  // Having no attachments is an error, unlike being logged in with nothing waiting, which prints
  // "No messages." and succeeds.
  if (state->attachments.empty()) return net::Error{"This workstation is not logged in."};
  int count = 0;
  for (const auto& attachment : state->attachments) {
    const std::string server = net::AttachedServerName(attachment);
    for (const auto& text : net::TakeBroadcasts(attachment.server_dir, attachment.number, attachment.token)) {
      out << Shown(server) << " [" << attachment.number << "]: " << Shown(text) << '\n';
      ++count;
    }
  }
  if (count == 0) out << "No messages.\n";
  return {};
}

net::Outcome WhoAmI(const fs::path& workstation, std::ostream& out) {
  auto state = net::ReadWorkstation(workstation);
  if (!state) return net::Error{state.error()};
  if (state->attachments.empty()) return net::Error{"This workstation is not logged in."};
  for (const auto& attachment : state->attachments) {
    const auto record = net::ReadConnection(attachment.server_dir, attachment.number);
    // The number alone does not prove that the login still stands, as it can be given out again.
    // If connection 3 was cleared and reused, a record exists but its token differs, and the line
    // says "no longer logged in". The record is read below just when this test holds.
    const bool valid = record && record->token == attachment.token;
    out << "[" << static_cast<int>(attachment.id) << "] Server " << AttachedName(state.value(), attachment.id)
        << ", connection " << attachment.number << ": "
        << (valid ? "user " + Shown(record->object_name) + " (id " + text::HexId(record->object_id) + "), logged in " +
                        FormatLoginTime(record->login_time)
                  : std::string("no longer logged in"))
        << (attachment.id == state->default_connection ? " (default)" : "") << '\n';
  }
  out << "Node address " << net::NodeText(state->node) << '\n';
  return {};
}

fs::path DefaultDemoDirectory() {
  // An empty variable is treated like an unset one. With XDG_DATA_HOME empty and HOME=/home/me the
  // result is /home/me/.local/share/nwemu/servers/DEMO; without HOME too, the path is relative to
  // the current directory.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    return fs::path(data) / "nwemu" / "servers" / kDemoServerName;
  }
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".local" / "share" / "nwemu" / "servers" / kDemoServerName;
}

std::string RunningUserName() {
  // The account database is asked first, for the effective user, and the USER variable serves just
  // when it has no entry. The result is in upper case but not yet converted or checked; Demo does
  // both.
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) {
    return text::UpperAscii(entry->pw_name);
  }
  const char* user = std::getenv("USER");
  return text::UpperAscii(user && *user ? user : "GUEST");
}

net::Outcome Demo(const fs::path& workstation, const fs::path& dir, std::ostream& out) {
  // The login name is converted and checked before anything is created, so a name the server would
  // refuse leaves no half-built demo behind.
  auto login_name = ServerText(RunningUserName(), "login name");
  if (!login_name) return net::Error{"Your login name cannot be a NetWare user name: " + login_name.error()};
  const std::string me = login_name.value();
  if (auto checked = net::CheckName(me, "user name"); !checked) {
    return net::Error{"Your login name cannot be a NetWare user name: " + checked.error()};
  }
  std::error_code error;
  // Each stage first looks at what exists, so Demo can be run again on the same directory. The
  // order counts: users need the server, groups need the users, and the login comes last.
  if (!fs::exists(dir / "SERVER.INI", error)) {
    net::ServerSettings settings;
    settings.name = kDemoServerName;
    // value() is taken without a test because the version is a constant; changing kDemoVersion to
    // text that ParseVersion refuses would break this line.
    settings = net::ParseVersion(settings, kDemoVersion).value();
    if (auto created = net::CreateServer(dir, settings); !created) return created;
    out << "Created demo server " << kDemoServerName << " in " << dir.string() << ".\n";
  } else if (auto settings = net::ReadServerSettings(dir); !settings) {
    return net::Error{settings.error()};
  }
  std::vector<std::string> everyone = {me};
  for (const auto& user : kDemoUsers) {
    // For the login name "alice", me is "ALICE", and everyone becomes ALICE, BOB, CAROL without a
    // second ALICE. The loop below relies on this, since its loaded bindery does not show the
    // users it adds.
    if (user != me) everyone.push_back(user);
  }
  auto bindery = net::LoadBindery(dir);
  if (!bindery) return net::Error{bindery.error()};
  for (const auto& user : everyone) {
    if (bindery->Find(user, net::kObjectTypeUser)) continue;
    auto added = net::AddUser(dir, user);
    if (!added) return net::Error{added.error()};
    out << "Added user " << Shown(user) << " with id " << text::HexId(added.value()) << ".\n";
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {{"STAFF", everyone},
                                                                                {"SALES", {"ALICE", "BOB"}}};
  for (const auto& [group, members] : groups) {
    // Loaded anew for each group, so that the users just added can be found by name. existing
    // points into this copy and must not be kept past the round.
    bindery = net::LoadBindery(dir);
    if (!bindery) return net::Error{bindery.error()};
    const auto* existing = bindery->Find(group, net::kObjectTypeGroup);
    if (!existing) {
      if (auto added = net::AddGroup(dir, group, members); !added) return net::Error{added.error()};
      out << "Added group " << Shown(group) << ".\n";
      continue;
    }
    std::vector<std::string> missing;
    for (const auto& member : members) {
      const auto* user = bindery->Find(member, net::kObjectTypeUser);
      // Just the absent members are collected, so people added to the group by hand stay in it. If
      // STAFF holds ALICE alone, the login name, BOB and CAROL are added; a name without a user is
      // passed over.
      if (user && std::find(existing->members.begin(), existing->members.end(), user->id) == existing->members.end()) {
        missing.push_back(member);
      }
    }
    if (!missing.empty()) {
      if (auto changed = net::ChangeGroupMembers(dir, group, missing, {}); !changed) return changed;
    }
  }
  auto novell_ini = net::HostPathOnVolume(dir, {"PUBLIC", "NOVELL.INI"});
  if (!novell_ini) return net::Error{novell_ini.error()};
  struct stat info {};
  // lstat does not follow links, so a link counts as present even when its target is gone, and an
  // existing file keeps its content. Should the file appear between this test and the creation,
  // that is accepted too: only kFailed is an error.
  if (::lstat(novell_ini->c_str(), &info) != 0) {
    std::string why;
    if (net::CreateFileExclusively(novell_ini.value(), kNovellIniContent, &why, 0644) == net::CreateOutcome::kFailed) {
      return net::Error{why};
    }
  }
  auto login = net::Login(workstation, dir, me, true);
  if (!login) return net::Error{login.error()};
  out << DescribeLogin(login.value()) << '\n';
  out << "Demo server: " << dir.string() << "\nWorkstation: " << workstation.string() << '\n';
  return {};
}

net::Outcome Unlock(const fs::path& lock_file, std::ostream& out) {
  // Under a lock file's name, an empty or damaged file is one whose writer
  // crashed before writing it; any other file must name a holder.
  const bool lock_file_name = text::UpperAscii(lock_file.filename().string()).ends_with(".OWN");
  // The flag decides how an empty or damaged file is judged. "mail.own" passes the name test in
  // either case of letters; an empty "notes.txt" does not, so it has to name a holder.
  const posix::ClearedLock cleared = posix::BreakLockFile(lock_file, lock_file_name);
  switch (cleared.outcome) {
    case posix::ClearedLock::Outcome::kRemoved:
      out << (cleared.holder ? "Removed the lock of " + cleared.holder->Describe() + ".\n"
                             : "Removed a lock file that named no holder (its writer stopped before writing it).\n");
      return {};
    case posix::ClearedLock::Outcome::kNotALockFile:
      return net::Error{lock_file.string() + " is not a lock file of Kestrel or nwemu."};
    case posix::ClearedLock::Outcome::kFailed:
      // Leaves the switch for the lines below, which tell a file that is already gone from one
      // that could not be removed.
      break;
  }
  if (cleared.status.error == ENOENT) return net::Error{lock_file.string() + " is gone (there is no lock to clear)."};
  return net::Error{"Cannot remove " + lock_file.string() + ": " + cleared.status.Describe()};
}

net::Outcome Check(const fs::path& dir, const std::optional<fs::path>& peer, bool fix, std::ostream& out) {
  // Rights are changed before the check, so the report describes the state after the fix. A failed
  // fix returns at once, without a report.
  if (fix) {
    bool changed = false;
    net::Outcome fixed = net::FixServerRights(dir, [&](const std::string& line) {
      out << Shown(line) << '\n';
      changed = true;
    });
    if (!fixed) return fixed;
    if (!changed) out << "Nothing to change in the rights of " << dir.string() << ".\n";
  }
  auto report = net::CheckShare(dir, peer);
  if (!report) return net::Error{report.error()};
  if (!report->tested_in.empty()) {
    std::string where = "SYS:";
    // The first part is skipped because "SYS:" already stands for it. A length above 4 means that
    // a part has been added, so the separator goes between parts and not after the colon:
    // SYS/MAIL/1A becomes "SYS:MAIL\1A".
    for (auto part = std::next(report->tested_in.begin()); part != report->tested_in.end(); ++part) {
      where += (where.size() > 4 ? "\\" : "") + part->string();
    }
    out << "Tested in " << where
        << ", your mail directory: the server directory is the administrator's. Lines marked \"needs the "
           "administrator\" and --fix need them.\n";
  }
  // Cleared by a property that is both missing and marked unsafe. Other missing ones, and those
  // not checked, are printed but do not fail the command.
  bool safe = true;
  for (const auto& property : report->properties) {
    using Verdict = net::ShareProperty::Verdict;
    out << Shown(property.name) << ": "
        << (property.verdict == Verdict::kOk        ? "ok"
            : property.verdict == Verdict::kMissing ? "missing"
                                                    : "not checked");
    if (!property.meaning.empty()) out << " - " << Shown(property.meaning);
    out << '\n';
    if (property.verdict == Verdict::kMissing && property.unsafe) safe = false;
  }
  // Returned after the loop, so the user sees the whole report and not just the first property
  // that fails it.
  if (!safe) return net::Error{"The share cannot hold mail safely (see the lines marked missing)."};
  return {};
}

}  // namespace nwemu
