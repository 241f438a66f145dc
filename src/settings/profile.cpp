#include "settings/profile.h"

// Bytes in, bytes out: the values are code page 1252 and must not be
// converted or validated. The template's bodies are compiled here, with that
// converter (the packaged shared library holds them built with another).
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cctype>
#include <cerrno>
#include <climits>

#include "posix/open.h"
#include "posix/replace.h"
#include "text/ascii.h"

namespace settings {
namespace {

// Far above any profile; a bigger file is not one.
constexpr std::size_t kMaxProfileBytes = 16 * 1024 * 1024;

bool IsCommentLine(std::string_view line) {
  const std::string_view trimmed = text::Trim(line);
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// The comment lines after the last entry of a file. The parser attaches a
// comment to the entry that follows it, so these would otherwise be lost.
std::string TrailingComments(std::string_view content) {
  std::size_t block_start = std::string_view::npos;  // first comment line after the last entry
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t next = content.find('\n', pos);
    next = (next == std::string_view::npos) ? content.size() : next + 1;
    std::string_view line = content.substr(pos, next - pos);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (IsCommentLine(line)) {
      if (block_start == std::string_view::npos) block_start = pos;
    } else if (!text::Trim(line).empty()) {
      block_start = std::string_view::npos;
    }
    pos = next;
  }
  if (block_start == std::string_view::npos) return {};
  std::string block(content.substr(block_start));
  if (!block.empty() && block.back() != '\n') block += '\n';
  return block;
}

std::string CutToBuffer(std::string_view value, std::size_t buffer_size) {
  if (buffer_size == 0) return {};
  return std::string(value.substr(0, buffer_size - 1));
}

int ParseProfileInt(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  int base = 10;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  long long number = 0;
  for (; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    int digit = 0;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::toupper(c) - 'A' + 10;
    } else {
      break;
    }
    number = number * base + digit;
    if (number > static_cast<long long>(UINT_MAX)) number = UINT_MAX;  // saturate, never overflow
  }
  if (negative) number = -number;
  // The profile call returned 32 bits; larger texts wrap as they did.
  return static_cast<int>(static_cast<unsigned int>(number & 0xFFFFFFFFLL));
}

}  // namespace

struct ProfileFile::Impl {
  CSimpleIniA ini{/*is_utf8=*/false, /*multi_key=*/false, /*multi_line=*/false};
  std::string trailing_comments;
  int load_error = 0;  // the file is there but could not be read: never write over it
  Impl() { ini.SetSpaces(false); }
};

ProfileFile::ProfileFile(std::filesystem::path path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {}
ProfileFile::~ProfileFile() = default;
ProfileFile::ProfileFile(ProfileFile&&) noexcept = default;
ProfileFile& ProfileFile::operator=(ProfileFile&&) noexcept = default;

void ProfileFile::Load() {
  impl_ = std::make_unique<Impl>();
  // The user's own file: a link to it is followed, a FIFO is not waited on.
  posix::ReadFile read = posix::ReadRegularFile(path_, kMaxProfileBytes, posix::FinalLink::Follow);
  if (read.status.error == ENOENT && std::string_view(read.status.step) == "open") return;
  if (!read.status) {
    impl_->load_error = read.status.error;
    return;
  }
  const std::string& data = read.content;
  if (impl_->ini.LoadData(data) < 0) {
    impl_ = std::make_unique<Impl>();
    impl_->load_error = EIO;
    return;
  }
  impl_->trailing_comments = TrailingComments(data);
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view default_value,
                                   std::size_t buffer_size) const {
  const std::string section_name(section);
  const std::string key_name(key);
  const char* value = impl_->ini.GetValue(section_name.c_str(), key_name.c_str(), nullptr);
  return CutToBuffer(value != nullptr ? std::string_view(value) : default_value, buffer_size);
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int default_value) const {
  const std::string section_name(section);
  const std::string key_name(key);
  const char* value = impl_->ini.GetValue(section_name.c_str(), key_name.c_str(), nullptr);
  if (value == nullptr || *value == '\0') return default_value;
  return ParseProfileInt(value);
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string section_name(section);
  const std::string key_name(key);
  const std::string value_text(value);
  impl_->ini.SetValue(section_name.c_str(), key_name.c_str(), value_text.c_str());
}

posix::Status ProfileFile::Save() const {
  if (impl_->load_error != 0) return posix::Status::Failed("read", impl_->load_error);
  std::string content;
  if (impl_->ini.Save(content) < 0) return posix::Status::Failed("format", EINVAL);
  if (!impl_->trailing_comments.empty()) {
    if (!content.empty() && content.back() != '\n') content += '\n';
    content += impl_->trailing_comments;
  }
  return posix::ReplaceFileContents(path_, content);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view default_value,
                                    std::size_t buffer_size, const std::filesystem::path& file) {
  ProfileFile profile(file);
  profile.Load();
  return profile.GetString(section, key, default_value, buffer_size);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int default_value,
                         const std::filesystem::path& file) {
  ProfileFile profile(file);
  profile.Load();
  return profile.GetInt(section, key, default_value);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::filesystem::path& file) {
  ProfileFile profile(file);
  profile.Load();
  profile.WriteString(section, key, value);
  return profile.Save().ok();
}

}  // namespace settings
