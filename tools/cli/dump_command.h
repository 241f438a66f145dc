#pragma once
// kestrel-cli dump: decodes a mail message file or a mailbox and writes it
// as JSON, for administrators who need to look inside a file.

#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace kestrel_cli {

struct DumpArguments {
  std::string file;
  bool mailbox = false;      // decode as a mailbox whatever the name
  std::string own_id = "1";  // the reader's id, where a message names no recipients
};

// 0 with the JSON on out; 1 with one line on err when the file cannot be
// decoded.
int RunDump(const DumpArguments& arguments, std::ostream& out, std::ostream& err);

void AddDumpCommand(CLI::App& app, int& exit_code);

}  // namespace kestrel_cli
