#pragma once
// kestrel-cli sent and recall: the messages this user sent that still wait
// in a recipient's directory, and taking one of them back from everyone who
// has not taken it yet.

#include <cstdint>
#include <iosfwd>

namespace CLI {
class App;
}

namespace kestrel_cli {

struct SentArguments {
  bool json = false;
};

// 0 on success; 1 when the sent log cannot be used (reason on err).
int RunSent(const SentArguments& arguments, std::ostream& out, std::ostream& err);

struct RecallArguments {
  std::uint32_t number = 0;
};

// One line per recipient: "recalled", "recalled (it may have been on
// screen)" or "already taken". 0 when every copy was settled; 1 when the
// message is not in the log, the log cannot be used or a copy could not be
// taken back.
int RunRecall(const RecallArguments& arguments, std::ostream& out, std::ostream& err);

void AddRecallCommands(CLI::App& app, int& exit_code);

}  // namespace kestrel_cli
