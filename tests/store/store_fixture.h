#pragma once
// A fresh temporary directory per test, and small byte helpers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "posix/fd.h"

namespace store_test {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

  static std::vector<std::uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteAll(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir_;
};

// Writes that would take a file past bytes fail with EFBIG in this process
// while the limit lives (a full disk without filling one).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_{};
};

// What another user may plant under a name we expect in a shared directory.
enum class Planted { LinkToFile, DanglingLink, Fifo, Directory };
inline constexpr Planted kAllPlanted[] = {Planted::LinkToFile, Planted::DanglingLink, Planted::Fifo,
                                          Planted::Directory};

inline const char* PlantedName(Planted kind) {
  switch (kind) {
    case Planted::LinkToFile:
      return "link to a file";
    case Planted::DanglingLink:
      return "dangling link";
    case Planted::Fifo:
      return "FIFO";
    case Planted::Directory:
      return "directory";
  }
  return "";
}

// Plants kind at path (a link points to victim, which must exist for
// LinkToFile). A FIFO is returned held open at both ends, so that a reader
// that wrongly opens it fails instead of hanging the test.
inline posix::UniqueFd Plant(Planted kind, const std::filesystem::path& path, const std::filesystem::path& victim) {
  switch (kind) {
    case Planted::LinkToFile:
      std::filesystem::create_symlink(victim, path);
      break;
    case Planted::DanglingLink:
      std::filesystem::create_symlink(victim.string() + ".absent", path);
      break;
    case Planted::Directory:
      std::filesystem::create_directory(path);
      break;
    case Planted::Fifo:
      EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0);
      return posix::UniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  }
  return posix::UniqueFd();
}

// Bytes this process has read through read(2) and friends so far.
inline std::uint64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

inline std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Little-endian bytes written out by hand in tests.
inline void Put(std::vector<std::uint8_t>& v, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  std::size_t i = at;
  for (auto b : bytes) v[i++] = b;
}
inline void PutText(std::vector<std::uint8_t>& v, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) v[at + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace store_test
