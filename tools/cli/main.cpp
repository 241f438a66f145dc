// kestrel-cli: the mail tools without the window. Each subcommand lives in
// its own file pair and registers itself here.

#include <CLI/CLI.hpp>
#include <string>

#include "dump_command.h"
#include "list_command.h"
#include "send_command.h"
#include "store/version.h"

int main(int argc, char** argv) {
  CLI::App app{"Kestrel mail tools", "kestrel-cli"};
  app.set_version_flag("--version", std::string(store::VersionLabel));
  app.require_subcommand(1);
  int exit_code = 0;
  kestrel_cli::AddDumpCommand(app, exit_code);
  kestrel_cli::AddSendCommand(app, exit_code);
  kestrel_cli::AddListCommand(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help and --version, on stdout
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  return exit_code;
}
