#pragma once
// kestrel-cli list: the incoming messages waiting for the logged-in user, in
// slot order, and the number of archived messages.

#include <filesystem>
#include <iosfwd>

namespace CLI {
class App;
}

namespace kestrel_cli {

struct ListArguments {
  bool json = false;
  bool password_stdin = false;
};

// 0 on success; 1 when the user's mail cannot be looked at (reason on err)
// or a waiting file or the mailbox is damaged (listed as far as readable).
int RunList(const ListArguments& arguments, std::ostream& out, std::ostream& err);

void AddListCommand(CLI::App& app, int& exit_code);

}  // namespace kestrel_cli
