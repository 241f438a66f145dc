#pragma once
// mail::Identity: who a run is and where its mail lives, as start-up found
// it. One object per run, owned by session::Session; sending, delivery,
// reading and kestrel-cli all take this one, so that no part of the program
// keeps its own copy of the user or the mail directory.

#include <string>
#include <string_view>

#include "net/netware_client.h"
#include "platform/desktop.h"

namespace mail {

struct Identity {
  net::NetWareClient& client;
  platform::Desktop& desktop;
  std::string OwnObjectId;   // hex, upper case, no leading zeros
  std::string OwnLoginName;  // the bindery name, cut at its first NUL
  std::string SysDrive;      // "F:", reaches SYS: of the server in use
  std::string MailDir;       // SysDrive + "\MAIL\" + OwnObjectId + "\"

  // MailDir + name on the host; not ok when the drive reaches nothing.
  net::ResolvedPath ResolveInMailDir(std::string_view name = {}) const {
    return client.ResolvePath(MailDir + std::string(name));
  }
};

}  // namespace mail
