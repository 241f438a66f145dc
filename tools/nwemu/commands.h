// The nwemu subcommands: each takes its parsed arguments, writes what it did
// to out and returns its outcome (the caller prints a failure as one line).
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "net/result.h"

namespace nwemu {

// Text typed at the terminal is UTF-8; names and messages on the server are
// code page 1252. ServerText refuses what code page 1252 cannot hold.
net::Result<std::string> ServerText(std::string_view utf8, std::string_view what);
std::string Shown(std::string_view cp1252);

struct ServerCreateArgs {
  std::filesystem::path dir;
  std::string name;
  std::string version = "3.12";
  std::string bindery = "on";
  std::string network;     // hex; empty = choose one
  std::string host_group;  // empty: no host rights
};
net::Outcome ServerCreate(const ServerCreateArgs& args, std::ostream& out);

// id_hex: the --id given (nullopt when not given).
net::Outcome UserAdd(const std::filesystem::path& dir, const std::string& name,
                     const std::optional<std::string>& id_hex, const std::optional<std::string>& host_user,
                     std::ostream& out);
net::Outcome UserRemove(const std::filesystem::path& dir, const std::string& name, std::ostream& out);
net::Outcome GroupAdd(const std::filesystem::path& dir, const std::string& name,
                      const std::vector<std::string>& members, std::ostream& out);
net::Outcome GroupRemove(const std::filesystem::path& dir, const std::string& name, std::ostream& out);
net::Outcome GroupMembers(const std::filesystem::path& dir, const std::string& name,
                          const std::vector<std::string>& add, const std::vector<std::string>& remove,
                          std::ostream& out);
net::Outcome List(const std::filesystem::path& dir, std::ostream& out);
net::Outcome Connections(const std::filesystem::path& dir, std::ostream& out);
net::Outcome Clear(const std::filesystem::path& dir, unsigned number, std::ostream& out);

net::Outcome Login(const std::filesystem::path& workstation, const std::filesystem::path& dir, const std::string& user,
                   bool map_drive, std::ostream& out);
net::Outcome Logout(const std::filesystem::path& workstation, const std::optional<std::string>& server,
                    std::ostream& out);
// letter "G:" and target "SERVER/SYS:PATH"; both empty lists the drives.
net::Outcome Map(const std::filesystem::path& workstation, const std::string& letter, const std::string& target,
                 bool remove, std::ostream& out);
net::Outcome Send(const std::filesystem::path& dir, const std::string& text, const std::vector<std::string>& users,
                  std::ostream& out);
net::Outcome Messages(const std::filesystem::path& workstation, std::ostream& out);
net::Outcome WhoAmI(const std::filesystem::path& workstation, std::ostream& out);
// Tries what a share must do to hold a server for several machines and
// accounts; one line per property; fails when the share is unsafe for mail.
// fix: first gives every entry of the server's rights table its rights,
// one line per change.
net::Outcome Check(const std::filesystem::path& dir, const std::optional<std::filesystem::path>& peer, bool fix,
                   std::ostream& out);
// Removes a lock file (a mailbox's or the bindery's) whose holder is gone
// on another machine, where nothing else can tell it is stale.
net::Outcome Unlock(const std::filesystem::path& lock_file, std::ostream& out);

// $XDG_DATA_HOME/nwemu/servers/DEMO, else ~/.local/share/nwemu/servers/DEMO.
std::filesystem::path DefaultDemoDirectory();
// The host login name of the running user, upper-cased.
std::string RunningUserName();
net::Outcome Demo(const std::filesystem::path& workstation, const std::filesystem::path& dir, std::ostream& out);

}  // namespace nwemu
