#include "mail/user_table.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "posix/open.h"
#include "store/codec.h"
#include "text/ascii.h"

namespace mail {
namespace {

// Far above any NOVELL.INI; a bigger file hides nothing.
constexpr std::size_t kMaxNovellIniBytes = 4 * 1024 * 1024;

// Plain byte order, as the old string comparison did: bytes above 127 sort last.
bool GreaterByBytes(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

std::string UserRow::TrimmedName() const { return std::string(text::TrimTrailingSpaces(DisplayName)); }

bool ExcludedNames::Hides(std::string_view name) const {
  if (name.empty()) return false;
  return std::any_of(names_.begin(), names_.end(),
                     [&](const std::string& hidden) { return text::EqualsIgnoringAsciiCase(hidden, name); });
}

ExcludedNames ReadExcludedNames(std::istream& ini) {
  std::vector<std::string> names;
  std::string line;
  bool in_section = false;
  while (std::getline(ini, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!in_section) {
      in_section = line.find("[Mailer]") != std::string::npos;
      continue;
    }
    // Inside [Mailer]: an empty line or any section header ends it; a header
    // that ends it is consumed and not looked at again.
    if (line.empty() || line.find('[') != std::string::npos) {
      in_section = false;
      continue;
    }
    if (line.find('=') != std::string::npos) continue;  // belongs to other features
    std::string_view name = text::Trim(line);
    if (!name.empty()) names.emplace_back(name);
  }
  return ExcludedNames(std::move(names));
}

ExcludedNames ReadExcludedNamesFile(const std::string& host_path) {
  // On the shared volume: a link or FIFO under its name is no file.
  posix::ReadFile read = posix::ReadRegularFile(host_path, kMaxNovellIniBytes);
  if (!read.status) return {};
  std::istringstream ini(std::move(read.content));
  return ReadExcludedNames(ini);
}

std::string FitDisplayName(std::string_view text) { return store::PadOrCut(text, kDisplayNameWidth); }

void SortUserTable(UserTable& table) {
  for (std::size_t limit = table.size(); limit > 1; --limit) {
    for (std::size_t i = 0; i + 1 < limit; ++i) {
      if (GreaterByBytes(table[i].DisplayName, table[i + 1].DisplayName)) std::swap(table[i], table[i + 1]);
    }
  }
}

int FindUserRow(const UserTable& table, std::string_view name) {
  // Compare as the table shows names: cut to the display width.
  const std::string_view wanted = text::Trim(name);
  const std::string as_user = std::string(text::Trim(FitDisplayName(wanted)));
  const std::string as_group = std::string(text::Trim(FitDisplayName(std::string(kGroupPrefix) + std::string(wanted))));
  int group_row = -1;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string shown = table[i].TrimmedName();
    if (text::EqualsIgnoringAsciiCase(shown, as_user)) return static_cast<int>(i);
    if (group_row < 0 && text::EqualsIgnoringAsciiCase(shown, as_group)) group_row = static_cast<int>(i);
  }
  return group_row;
}

}  // namespace mail
