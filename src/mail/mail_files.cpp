/*
 * Holds the rules and actions behind the mail file dialogs. Names are checked by
 * IsValidMailFileName and shown in upper case by FillFileList, while MailFilePath turns such a
 * name back into the directory's own spelling before a file is written or removed. Saving runs
 * from SaveDialogOk through SaveComposedMail to store::WriteMailFile. The dialogs' current name is
 * a string owned by the caller, which several functions here change in place, even when they
 * return false.
 */
#include "mail/mail_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "mail/send.h"
#include "net/names.h"
#include "posix/directory.h"
#include "posix/open.h"
#include "posix/status.h"
#include "store/mail_file.h"
#include "text/ascii.h"

namespace mail {
namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

constexpr std::string_view kRefusedNameCharacters = "/\\ *?!|:;";
constexpr std::string_view kRefusedKeyCharacters = "/\\ *?!|";
constexpr std::size_t kMaxExtension = 3;
constexpr std::size_t kMaxNameWithoutDot = 8;

constexpr char32_t kBackspace = 8;
constexpr char32_t kEnter = 13;

void TrimBlanks(std::string& name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) {
    name.clear();
    return;
  }
  // The tail is cut first, because erasing the front would shift the positions that were just
  // found.
  name.erase(name.find_last_not_of(' ') + 1);
  name.erase(0, first);
}

}  // namespace

bool IsValidMailFileName(std::string& name, std::string_view extension) {
  TrimBlanks(name);
  bool dot_seen = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto code = static_cast<unsigned char>(name[i]);
    if (name[i] == '.') {
      // The subtraction counts the characters after the dot: in "LETTER.NTS" the dot is at 6, so
      // 10 - 6 - 1 = 3 passes, while "A.HTML" gives 4 and is refused.
      if (dot_seen || name.size() - i - 1 > kMaxExtension) return false;
      dot_seen = true;
      continue;
    }
    // The code is unsigned, so bytes of 128 and up fall above '~' and are refused rather than
    // turning negative.
    if (code < '!' || code > '~' || kRefusedNameCharacters.find(name[i]) != std::string_view::npos) return false;
  }
  if (name.empty()) return false;
  if (!dot_seen) {
    if (name.size() > kMaxNameWithoutDot) return false;
    // "LETTER" with ".nts" becomes "LETTER.nts". The 8-character limit is tested before this, on
    // the bare name.
    name += extension;
  }
  // Finding ".NTS" anywhere is as good as finding it at the end, since at most three characters
  // may follow the only dot. An empty extension is found at position 0.
  return text::UpperAscii(name).find(text::UpperAscii(extension)) != std::string::npos;
}

bool RefusesFileNameKey(char32_t character) {
  // Both codes lie below '#', so they must be let through before the range test. That test in turn
  // keeps the cast to char below within ASCII.
  if (character == kBackspace || character == kEnter) return false;
  if (character < U'#' || character > U'~') return true;
  return kRefusedKeyCharacters.find(static_cast<char>(character)) != std::string_view::npos;
}

std::vector<std::string> FillFileList(const std::filesystem::path& directory, std::string_view pattern) {
  std::vector<std::string> names;
  // A failed listing lists nothing.
  (void)posix::ForEachName(directory, [&](const posix::DirectoryEntry& entry) {
    if (!net::MatchesPattern(pattern, entry.name)) return;
    // Not followed: a planted link is never listed, whatever it points to.
    bool regular = entry.type == DT_REG;
    // Where the file system reports no type, fstatat decides, and an entry it cannot examine is
    // left out.
    if (entry.type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(entry.directory_fd, std::string(entry.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode);
    }
    if (regular) names.push_back(text::UpperAscii(entry.name));
  });
  std::sort(names.begin(), names.end());
  // Host names that differ only in case became equal in upper case, so they are listed once.
  // unique drops only neighbours and therefore needs the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::filesystem::path MailFilePath(const std::filesystem::path& directory, std::string_view name) {
  // The name as the directory spells it, else upper case for a new file.
  std::optional<std::string> found;
  (void)posix::ForEachName(directory, [&](const posix::DirectoryEntry& entry) {
    // The first match in directory order is kept. A failed listing finds nothing and so ends in
    // the upper-case name as well.
    if (!found && text::EqualsIgnoringAsciiCase(entry.name, name)) found = std::string(entry.name);
  });
  return directory / (found ? *found : text::UpperAscii(name));
}

bool FindListedMailFile(platform::Desktop& desktop, std::string& text, const std::vector<std::string>& listed) {
  // The parameter does not hide the namespace, because a name before :: is looked up only among
  // namespaces and types. The list is in upper case, so the text must be too before the exact
  // comparison.
  text = text::UpperAscii(text);
  if (std::find(listed.begin(), listed.end(), text) != listed.end()) return true;
  platform::BeepAndAsk(desktop, {text + std::string(kCannotFindFileText), std::string(kCannotFindFileTitle),
                                 Buttons::Ok, Icon::Exclamation});
  return false;
}

bool DeleteListedMailFile(platform::Desktop& desktop, const std::filesystem::path& directory, std::string_view name) {
  std::string checked(name);
  // The empty extension means nothing is appended: a name typed without a dot stays that way and
  // is then not found among the "*.nts" files.
  if (!IsValidMailFileName(checked, "")) return false;
  // Exactly as listed, and only among the mail files: the mailbox and the
  // incoming slots share the directory and are not the dialog's to delete.
  const std::vector<std::string> listed = FillFileList(directory, kMailFilePattern);
  // The comparison is exact and the list is in upper case, so "letter.nts" is refused even when
  // the file exists.
  if (std::find(listed.begin(), listed.end(), checked) == listed.end()) return false;
  const Answer answer = platform::BeepAndAsk(
      desktop, {std::string(kDeleteQuestionText) + "\r\n" + checked, std::string(kDeleteQuestionTitle), Buttons::YesNo,
                Icon::Exclamation, 2});
  if (answer != Answer::Yes) return false;
  // The checked name is in upper case, while the host entry may be spelled otherwise, and unlink
  // needs the real spelling.
  const std::filesystem::path path = MailFilePath(directory, checked);
  // A file that could not be removed stays in the list the dialog shows again.
  return ::unlink(path.c_str()) == 0;
}

void ReportUnreadableMailFile(platform::Desktop& desktop, std::string_view name, const store::ReadMailResult& read) {
  // Only an I/O error has its cause in the status; other outcomes explain themselves in detail. An
  // empty cause leaves out the parentheses.
  std::string cause = read.outcome == store::ReadMailOutcome::IoError ? read.status.Describe() : read.detail;
  platform::BeepAndAsk(desktop, {std::string(kUnreadableMailFileText) + std::string(name) +
                                     (cause.empty() ? std::string() : " (" + cause + ")"),
                                 std::string(kUnreadableMailFileTitle), Buttons::Ok, Icon::Exclamation, 1, cause});
}

bool SaveComposedMail(const MailFileWriter& writer, store::CurrentMessage& message, std::string_view name,
                      std::string_view body, std::string_view comment) {
  store::MailFileContent content;
  content.body = body;
  content.comment = comment;
  content.own_login_name = writer.own_login_name;
  content.own_object_id = writer.own_object_id;
  // MailFilePath makes saving LETTER.NTS replace an existing letter.nts instead of adding a second
  // file beside it.
  const store::WriteMailResult written = store::WriteMailFile(message, MailFilePath(writer.directory, name), content);
  if (written) return true;
  // A failed write can come back with an ok status, which describes no error, so the text for EIO
  // stands in.
  const std::string cause = written.status.ok() ? posix::ErrorText(EIO) : written.status.Describe();
  platform::BeepAndAsk(writer.desktop, {std::string(kCannotCreateMailFileText), std::string(kFileErrorTitle),
                                        Buttons::Ok, Icon::Stop, 1, cause});
  return false;
}

std::string SaveDialogStartText(std::string& current_mail_file) {
  // The pattern put here is itself no valid name because of its '*', so pressing OK on it
  // unchanged is refused by SaveDialogOk.
  if (!IsValidMailFileName(current_mail_file, kMailFileExtension)) current_mail_file = kMailFilePattern;
  return current_mail_file;
}

bool SaveDialogOk(const MailFileWriter& writer, store::CurrentMessage& message, std::string& current_mail_file,
                  std::string_view typed, std::string_view body, std::string_view comment) {
  // Stored before the check, so a refused text is kept too, and SaveDialogStartText replaces it at
  // the next load.
  current_mail_file = typed;
  if (!IsValidMailFileName(current_mail_file, ".NTS")) return false;
  return SaveComposedMail(writer, message, current_mail_file, body, comment);
}

}  // namespace mail
