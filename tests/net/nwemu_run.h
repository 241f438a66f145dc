// Runs the nwemu binary once, as this process's account or as a host
// account (uid and gid), and keeps its exit code and output: for tests of
// nwemu check on shares and with throw-away host accounts.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct NwemuRun {
  int exit_code = -1;
  std::string out, err;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The first line of the output that starts with prefix, or nothing.
  std::optional<std::string> Line(const std::string& prefix) const {
    for (const auto& line : Lines()) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
  }
};

struct RunAs {
  uid_t uid;
  gid_t gid;
};

inline NwemuRun RunNwemu(const std::vector<std::string>& args, std::optional<RunAs> as = std::nullopt) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nwemu-run-XXXXXX").string();
  NwemuRun run;
  if (::mkdtemp(pattern.data()) == nullptr) return run;
  const std::filesystem::path dir = pattern;
  ::chmod(dir.c_str(), 01777);  // the account writes its output here
  const std::string out = (dir / "out").string(), err = (dir / "err").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (as && (::setgroups(1, &as->gid) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) ::_exit(120);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    std::vector<char*> argv = {const_cast<char*>(NWEMU_BINARY)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0";
    std::string path = "PATH=/usr/bin:/bin", home = "HOME=" + dir.string();
    std::vector<char*> envp = {sanitizer.data(), path.data(), home.data(), nullptr};
    ::execve(NWEMU_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  run.out = read(out);
  run.err = read(err);
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return run;
}

}  // namespace testing_support
