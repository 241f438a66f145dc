#pragma once
// Runs the built kestrel-cli as its own process on a workstation, with
// chosen standard input and output, and collects what it wrote.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"

namespace mail_testing {

struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// With `input` on stdin; or with the file or directory `stdin_path` as
// stdin, or `stdout_path` as stdout. The captured files live in scratch.
// Arguments that start with "strace" or "sh" run the command under strace
// or a shell, which name it themselves (KESTREL_CLI).
inline CliRun RunCli(const std::filesystem::path& scratch, const std::filesystem::path& workstation,
                     std::vector<std::string> args, const std::string& input = {}, std::string stdin_path = {},
                     std::string stdout_path = {}) {
  const std::string in_path = stdin_path.empty() ? (scratch / "cli.in").string() : stdin_path;
  const std::string out_path = stdout_path.empty() ? (scratch / "cli.out").string() : stdout_path;
  const std::string err_path = (scratch / "cli.err").string();
  if (stdin_path.empty()) WriteFile(in_path, input);
  if (args.empty() || (args[0] != "strace" && args[0] != "sh")) args.insert(args.begin(), KESTREL_CLI);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal: nothing may wait on one
    ::setenv("NW_WORKSTATION", workstation.c_str(), 1);
    // The leak checker cannot run under a tracer.
    if (std::string(argv[0]) == "strace") ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | (stdout_path.empty() ? O_TRUNC : 0), 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  CliRun run;
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (stdout_path.empty()) run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  return run;
}

}  // namespace mail_testing
