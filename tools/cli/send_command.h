#pragma once
// kestrel-cli send: sends a message as the workstation's logged-in user,
// through the same send sequence as the window's send dialog.

#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kestrel_cli {

struct SendArguments {
  std::vector<std::string> to;  // users or groups of the recipient table
  std::string comment;
  std::string body_file;  // empty: the body comes from stdin
  std::string attach;     // empty: no attachment
  bool ack = false;
  bool notify = false;
  bool yes = false;  // answer the send's questions "Yes"
};

// 0 when every recipient got the message; 1 otherwise, with the program's
// message texts on err. Without --body-file the body is read from `in`.
int RunSend(const SendArguments& arguments, int in, std::ostream& out, std::ostream& err);

// Adds the "send" subcommand; when it runs, its exit code goes to exit_code.
void AddSendCommand(CLI::App& app, int& exit_code);

}  // namespace kestrel_cli
