#pragma once
// kestrel-cli read: one reading pass without the window, through the same
// core: the waiting messages in slot order as the window shows them, the
// acknowledgments asked for, the attachments extracted on request, and the
// kept messages archived; the slots read are deleted as at the end of a
// window pass. kestrel-cli archive: the mailbox's entries listed, shown,
// deleted, searched and exported as an mboxrd file.

#include <iosfwd>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace kestrel_cli {

struct ReadArguments {
  bool keep = false;
  bool keep_none = false;
  bool json = false;
  bool password_stdin = false;
  std::string extract_dir;
};

// 0 when the pass ran and every kept message was archived; 1 when the
// user's mail or mailbox cannot be reached (the mailbox in use among them),
// or anything that should have been read stays waiting: a message to be
// kept that could not be (with --keep a full archive or a format this
// version does not read too: never deleted unkept), or a file that could
// not be opened.
int RunRead(const ReadArguments& arguments, std::ostream& out, std::ostream& err);

struct ArchiveArguments {
  std::string action;  // list, show, delete, search, export, extract
  std::optional<long> position;
  std::string text;      // search
  std::string mbox;      // export: a file, or "-" for standard output
  bool force = false;    // export: replace an existing file
  bool append = false;   // export: add to an existing file
  std::string to = ".";  // extract: the directory written to
  bool json = false;
  bool password_stdin = false;
};

int RunArchive(const ArchiveArguments& arguments, std::ostream& out, std::ostream& err);

void AddReadCommands(CLI::App& app, int& exit_code);

}  // namespace kestrel_cli
