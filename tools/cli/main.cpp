// kestrel-cli: the mail tools without the window. Each subcommand lives in
// its own file pair and registers itself here.

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>

#include "dump_command.h"
#include "list_command.h"
#include "read_command.h"
#include "recall_command.h"
#include "send_command.h"

int main(int argc, char** argv) {
  CLI::App app{"Kestrel mail tools", "kestrel-cli"};
  app.set_version_flag("--version", "kestrel-cli " KESTREL_VERSION);
  app.require_subcommand(1);
  int exit_code = 0;
  kestrel_cli::AddDumpCommand(app, exit_code);
  kestrel_cli::AddSendCommand(app, exit_code);
  kestrel_cli::AddListCommand(app, exit_code);
  kestrel_cli::AddReadCommands(app, exit_code);
  kestrel_cli::AddRecallCommands(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    exit_code = app.exit(e);  // --help and --version, on stdout
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  } catch (const std::exception& e) {
    // The subcommands run inside parse: nothing they throw ends the
    // program unexplained.
    std::cout.flush();
    std::cerr << "kestrel-cli: " << e.what() << "\n";
    return 1;
  }
  // Output that never arrived (a full disk, a closed pipe) is a failure.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "kestrel-cli: cannot write to standard output\n";
    return 1;
  }
  return exit_code;
}
