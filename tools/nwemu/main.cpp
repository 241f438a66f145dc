// nwemu: creates and administers emulated NetWare servers and logs this
// workstation in to them. Exit 0 on success, 1 on failure (one line on
// stderr), 2 on a usage error.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "net/workstation.h"
#include "posix/status.h"
#include "text/cp1252.h"

namespace {

// Turns the command line into one call of an nwemu subcommand and its outcome into an exit code.
// Parsing only fills variables and stores the chosen call in run; nothing is carried out until
// parsing has succeeded and the names and texts have been converted to the server's code page. The
// stored call reads the same variables by reference, so it sees the converted values. Results go
// to stdout, while failures, including a failed write of the output itself, become one line on
// stderr.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// KESTREL_VERSION must be a macro that expands to a string literal, because the two are joined at
// compile time.
constexpr const char* kVersion = "nwemu " KESTREL_VERSION;

// An error line names objects in the server's code page 1252; a line that
// is not UTF-8 of such characters is shown converted.
std::string ErrorLine(const std::string& line) {
  // Plain ASCII passes unchanged. A lone byte E9, which is é in code page 1252, is not valid
  // UTF-8, so that line is converted and the terminal gets C3 A9.
  return text::Utf8ToCp1252(line).exact ? line : text::Cp1252ToUtf8(line);
}

}  // namespace

// The variables bound to options are locals of main, declared outside the callbacks, because both
// the parser and the stored call refer to them by reference until run() returns.
int main(int argc, char** argv) {
  CLI::App app{
      "Emulated NetWare servers and workstations: administration and workstation "
      "utilities.",
      "nwemu"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  // Lets an option that a subcommand does not know be matched by the main app, so --workstation
  // also works after the subcommand. Subcommands inherit this setting when they are added, so it
  // has to come before them.
  app.fallthrough();

  std::string workstation;
  app.add_option("--workstation", workstation,
                 "Workstation directory (default: $NW_WORKSTATION, else "
                 "$XDG_STATE_HOME/nwemu/workstation)");

  // Empty until the callback of the chosen subcommand fills it during the parse. Keeping the call
  // for later leaves room for the conversion below and keeps the command's own work outside the
  // parser's try block.
  std::function<net::Outcome()> run;
  std::ostream& out = std::cout;
  // Evaluated when the command runs, not when it is declared, so --workstation has been read by
  // then. An empty value counts as not given.
  const auto ws = [&] {
    return workstation.empty() ? net::DefaultWorkstationDirectory() : std::filesystem::path(workstation);
  };

  // server create
  auto* server = app.add_subcommand("server", "Server administration")->require_subcommand(1);
  nwemu::ServerCreateArgs create;
  auto* server_create = server->add_subcommand("create", "Create a server in DIR");
  server_create->add_option("DIR", create.dir, "Server directory")->required();
  server_create->add_option("--name", create.name, "Server name")->required();
  server_create->add_option("--version", create.version, "NetWare version, like 3.12")->capture_default_str();
  // Any other value is refused in the parse and ends as a usage error, so ServerCreate gets only
  // on or off from here.
  server_create->add_option("--bindery", create.bindery, "Bindery access (version 4)")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  server_create->add_option("--network", create.network, "IPX network number (hex)");
  server_create->add_option("--host-group", create.host_group,
                            "Host group of the server's users: mail directories become drop "
                            "boxes of each user's host account");
  server_create->callback([&] { run = [&] { return nwemu::ServerCreate(create, out); }; });

  // user add / remove
  std::filesystem::path dir;
  std::string name;
  // Stays nullopt without --id, which lets UserAdd tell an absent id from an empty one.
  std::optional<std::string> id_hex;
  auto* user = app.add_subcommand("user", "Users of a server")->require_subcommand(1);
  auto* user_add = user->add_subcommand("add", "Add a user");
  user_add->add_option("DIR", dir, "Server directory")->required();
  user_add->add_option("NAME", name, "User name")->required();
  user_add->add_option("--id", id_hex, "Object id (hex); default: a new one");
  std::optional<std::string> host_user;
  user_add->add_option("--host-user", host_user,
                       "Host account owning the mail directory (servers with a host group; "
                       "default: you)");
  user_add->callback([&] { run = [&] { return nwemu::UserAdd(dir, name, id_hex, host_user, out); }; });
  auto* user_remove = user->add_subcommand("remove", "Remove a user");
  user_remove->add_option("DIR", dir, "Server directory")->required();
  user_remove->add_option("NAME", name, "User name")->required();
  user_remove->callback([&] { run = [&] { return nwemu::UserRemove(dir, name, out); }; });

  // group add / remove / members
  std::vector<std::string> members, add, remove;
  auto* group = app.add_subcommand("group", "Groups of a server")->require_subcommand(1);
  auto* group_add = group->add_subcommand("add", "Add a group");
  group_add->add_option("DIR", dir, "Server directory")->required();
  group_add->add_option("NAME", name, "Group name")->required();
  // The delimiter splits one argument into several names: ALICE,BOB gives two elements. Each is
  // converted on its own later.
  group_add->add_option("--members", members, "Members, like ALICE,BOB")->delimiter(',');
  group_add->callback([&] { run = [&] { return nwemu::GroupAdd(dir, name, members, out); }; });
  auto* group_remove = group->add_subcommand("remove", "Remove a group");
  group_remove->add_option("DIR", dir, "Server directory")->required();
  group_remove->add_option("NAME", name, "Group name")->required();
  group_remove->callback([&] { run = [&] { return nwemu::GroupRemove(dir, name, out); }; });
  auto* group_members = group->add_subcommand("members", "Add or remove members of a group");
  group_members->add_option("DIR", dir, "Server directory")->required();
  group_members->add_option("NAME", name, "Group name")->required();
  group_members->add_option("--add", add, "Users to add, like ALICE,BOB")->delimiter(',');
  group_members->add_option("--remove", remove, "Users to remove")->delimiter(',');
  group_members->callback([&] { run = [&] { return nwemu::GroupMembers(dir, name, add, remove, out); }; });

  // list / connections / clear
  auto* list = app.add_subcommand("list", "List the bindery: hex id, type, name, members");
  list->add_option("DIR", dir, "Server directory")->required();
  list->callback([&] { run = [&] { return nwemu::List(dir, out); }; });
  auto* connections = app.add_subcommand("connections", "List the logged-in connections");
  connections->add_option("DIR", dir, "Server directory")->required();
  connections->callback([&] { run = [&] { return nwemu::Connections(dir, out); }; });
  // Text that is not a number fails in the parse with exit code 2, so Clear never sees it.
  unsigned number = 0;
  auto* clear = app.add_subcommand("clear", "Clear a connection (log it out from the server)");
  clear->add_option("DIR", dir, "Server directory")->required();
  clear->add_option("NUMBER", number, "Connection number")->required();
  clear->callback([&] { run = [&] { return nwemu::Clear(dir, number, out); }; });

  // workstation utilities
  bool no_map = false;
  auto* login = app.add_subcommand("login", "Log this workstation in to a server");
  login->add_option("DIR", dir, "Server directory")->required();
  login->add_option("USER", name, "User name")->required();
  login->add_flag("--no-map", no_map, "Map no drive to SYS:");
  // The flag is negative but Login's parameter is positive, hence the inversion: without --no-map,
  // map_drive is true.
  login->callback([&] { run = [&] { return nwemu::Login(ws(), dir, name, !no_map, out); }; });

  std::optional<std::string> server_name;
  auto* logout = app.add_subcommand("logout", "Log out of one server, or of all");
  // Not required: without it server_name stays nullopt, which stands for all servers.
  logout->add_option("SERVER", server_name, "Server name");
  logout->callback([&] { run = [&] { return nwemu::Logout(ws(), server_name, out); }; });

  std::string letter, target;
  bool delete_drive = false;
  auto* map = app.add_subcommand("map", "Show the drives, or map LETTER: to SERVER/SYS:PATH");
  // Neither positional is required, so a bare map passes two empty strings, the form that lists
  // the drives.
  map->add_option("LETTER", letter, "Drive, like G:");
  map->add_option("TARGET", target, "SERVER/SYS:PATH, or SYS:PATH on the default server");
  map->add_flag("--delete", delete_drive, "Delete the drive's mapping");
  map->callback([&] { run = [&] { return nwemu::Map(ws(), letter, target, delete_drive, out); }; });

  std::string text;
  std::vector<std::string> users;
  auto* send = app.add_subcommand("send", "Send a broadcast message to users' stations");
  send->add_option("DIR", dir, "Server directory")->required();
  send->add_option("TEXT", text, "Message")->required();
  // Takes one or more separate words, with no comma splitting: send SRV "Back at 5" ALICE BOB
  // reaches two users. The message needs quotes, or its second word would be read as a user.
  send->add_option("USER", users, "Users")->required();
  send->callback([&] { run = [&] { return nwemu::Send(dir, text, users, out); }; });

  auto* messages = app.add_subcommand("messages", "Take and show the waiting broadcasts");
  messages->callback([&] { run = [&] { return nwemu::Messages(ws(), out); }; });
  std::optional<std::filesystem::path> peer;
  auto* check = app.add_subcommand("check", "Self-test of the share holding a server, before several machines use it");
  check->add_option("DIR", dir, "Server directory")->required();
  check->add_option("--peer", peer, "The same server directory through a second mount");
  bool fix = false;
  check->add_flag("--fix", fix,
                  "First give every folder and file of the server's rights table its owner, group, mode and "
                  "default ACL (the administrator)");
  check->callback([&] { run = [&] { return nwemu::Check(dir, peer, fix, out); }; });

  std::filesystem::path lock_file;
  auto* unlock = app.add_subcommand("unlock", "Remove a lock file whose holder is gone (on another machine)");
  unlock->add_option("FILE", lock_file, "The lock file, like SRV/BINDERY.OWN")->required();
  unlock->callback([&] { run = [&] { return nwemu::Unlock(lock_file, out); }; });
  auto* whoami = app.add_subcommand("whoami", "Show this workstation's logins");
  whoami->callback([&] { run = [&] { return nwemu::WhoAmI(ws(), out); }; });

  // Kept apart from dir because it is optional here; empty selects the default directory when the
  // command runs.
  std::filesystem::path demo_dir;
  auto* demo = app.add_subcommand("demo", "Create (once) the demo server and log this workstation in as you");
  demo->add_option("DIR", demo_dir, "Server directory (default: $XDG_DATA_HOME/nwemu/servers/DEMO)");
  demo->callback([&] {
    run = [&] { return nwemu::Demo(ws(), demo_dir.empty() ? nwemu::DefaultDemoDirectory() : demo_dir, out); };
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& success) {
    return app.exit(success);  // --help, --version: on stdout, exit 0
  } catch (const CLI::ParseError& error) {
    std::cerr << "nwemu: " << error.what() << " (see nwemu --help)\n";
    // Returned directly because app.exit would give the library's own code for each kind of parse
    // error instead of 2.
    return kExitUsage;
  }
  // Calling an empty std::function throws, so a subcommand added without a callback ends here as a
  // usage error.
  if (!run) {
    std::cerr << "nwemu: no command given (see nwemu --help)\n";
    return kExitUsage;
  }
  // Names and texts arrive in the terminal's UTF-8; the server keeps code page 1252.
  net::Outcome converted;
  // Converts value in place and keeps the first error: once converted holds a failure, later calls
  // return at once and cannot overwrite it.
  const auto convert = [&](std::string& value, std::string_view what) {
    if (!converted) return;
    auto server_text = nwemu::ServerText(value, what);
    if (server_text) value = std::move(server_text.value());
    else converted = net::Error{server_text.error()};
  };
  // The conversions run whichever command was chosen; strings it does not use are still empty.
  // Values not passed through here, such as the host account and host group, reach the command as
  // typed. A new option holding a server-side name needs its own line here.
  convert(create.name, "server name");
  convert(name, "name");
  for (auto& member : members) convert(member, "member name");
  for (auto& user_name : add) convert(user_name, "user name");
  for (auto& user_name : remove) convert(user_name, "user name");
  for (auto& user_name : users) convert(user_name, "user name");
  convert(text, "message");
  if (server_name) convert(*server_name, "server name");
  // A failed conversion skips run() altogether, so a name the server cannot hold is reported
  // before the command has changed anything.
  const net::Outcome outcome = converted ? run() : converted;
  // Pushes buffered output out now, so that a failed write, on a full disk for example, shows in
  // the stream state tested below. Left to program exit, it would come after the exit code was
  // chosen. It also puts the command's output ahead of the error line.
  out.flush();
  if (!outcome) {
    std::cerr << "nwemu: " << ErrorLine(outcome.error()) << '\n';
    return kExitFailure;
  }
  // Reached only when the command succeeded; if both fail, the command's error is the one shown.
  if (!out) {
    // Copied before anything is written to cerr, since that output may change errno. Zero means no
    // system error is known, and the general text is used.
    const int error = errno;
    std::cerr << "nwemu: cannot write the output: "
              << (error != 0 ? posix::ErrorText(error) : std::string("write error")) << '\n';
    return kExitFailure;
  }
  return 0;
}
