#pragma once
// Profile (INI) files as the old desktop's profile functions saw them:
// section and key names match without regard to ASCII case, a missing file,
// section or key gives the caller's default, and a write changes one value
// while the rest of the file (other sections, keys, comments) stays as it
// was. Values are code page 1252 bytes, passed through unchanged.
//
// ProfileFile holds one file in memory so that several writes reach the disk
// in one atomic replace; the three free functions are single calls on a file.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "posix/status.h"

namespace settings {

class ProfileFile {
 public:
  // An empty profile for path; nothing is read yet.
  explicit ProfileFile(std::filesystem::path path);
  ~ProfileFile();
  ProfileFile(ProfileFile&&) noexcept;
  ProfileFile& operator=(ProfileFile&&) noexcept;

  // Reads the file. A missing or unreadable file leaves the profile empty,
  // as the profile functions treat it: every read gives its default. A file
  // that is there but cannot be read is never saved over.
  void Load();

  // The value of key in section; default_value when either is missing. At
  // most buffer_size - 1 bytes, as a buffer of that size holds with its NUL;
  // a buffer_size of 0 gives "".
  std::string GetString(std::string_view section, std::string_view key, std::string_view default_value,
                        std::size_t buffer_size) const;

  // The value read as a whole number (leading blanks, an optional sign, then
  // decimal digits, or hexadecimal after "0x"; reading stops at the first
  // other byte, and nothing readable gives 0). default_value when the key is
  // missing or its value empty.
  int GetInt(std::string_view section, std::string_view key, int default_value) const;

  // Sets key in section, creating either when missing; an existing key keeps
  // its place and its spelling.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // Writes the profile to its path through an atomic replace: on failure the
  // file on disk is the one that was there before.
  posix::Status Save() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Impl;
  std::filesystem::path path_;
  std::unique_ptr<Impl> impl_;
};

// GetPrivateProfileString: the value cut to buffer_size - 1 bytes, or the
// default (also cut) when the file, section or key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view default_value,
                                    std::size_t buffer_size, const std::filesystem::path& file);

int GetPrivateProfileInt(std::string_view section, std::string_view key, int default_value,
                         const std::filesystem::path& file);

// True when the file now holds the value; the old file survives a failure.
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::filesystem::path& file);

}  // namespace settings
