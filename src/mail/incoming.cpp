/*
 * Classifies the names in a mail directory and gathers the waiting messages in one pass.
 * ScanIncoming filters each entry through MatchesIncomingPattern, settles whether it is a
 * directory, then uses IncomingSlotOf to place it in a slot list. The lists are sorted only after
 * the pass, since directory order is arbitrary.
 */
#include "mail/incoming.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "posix/directory.h"
#include "posix/fd.h"
#include "text/ascii.h"

namespace mail {
namespace {

constexpr std::string_view kPatternHead = "MAIL";  // then two characters
constexpr std::string_view kPatternTail = ".IN";
constexpr std::size_t kPatternLength = kPatternHead.size() + 2 + kPatternTail.size();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool MatchesIncomingPattern(std::string_view name) {
  return name.size() == kPatternLength &&
         text::EqualsIgnoringAsciiCase(name.substr(0, kPatternHead.size()), kPatternHead) &&
         text::EqualsIgnoringAsciiCase(name.substr(kPatternHead.size() + 2), kPatternTail);
}

std::optional<int> IncomingSlotOf(std::string_view name) {
  // The match fixes the length at 9, so the two reads at offsets 4 and 5 stay inside the name.
  if (!MatchesIncomingPattern(name)) return std::nullopt;
  const char tens = name[kPatternHead.size()];
  const char units = name[kPatternHead.size() + 1];
  if (!IsDigit(tens) || !IsDigit(units)) return std::nullopt;
  return (tens - '0') * 10 + (units - '0');
}

IncomingScan ScanIncoming(const std::filesystem::path& mail_dir) {
  IncomingScan scan;
  scan.status = posix::ForEachName(mail_dir, [&](const posix::DirectoryEntry& entry) {
    const std::string_view name = entry.name;
    if (!MatchesIncomingPattern(name)) return;
    bool directory = entry.type == DT_DIR;
    // Some file systems leave the type unknown. If fstatat fails the entry counts as a file, and a
    // link to a directory does too, as links are not followed.
    if (entry.type == DT_UNKNOWN) {
      struct stat st {};
      directory = ::fstatat(entry.directory_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISDIR(st.st_mode);
    }
    const auto slot = IncomingSlotOf(name);
    if (directory) {
      if (slot) scan.directories.push_back({*slot, std::string(name)});
      return;
    }
    // MAILAB.IN is counted here but has no slot, so waiting can exceed slots.size().
    ++scan.waiting;
    if (slot) scan.slots.push_back({*slot, std::string(name)});
  });
  // Two names of one slot in different cases: both, in name order.
  for (auto* slots : {&scan.slots, &scan.directories}) {
    std::sort(slots->begin(), slots->end(), [](const IncomingSlot& a, const IncomingSlot& b) {
      return a.slot != b.slot ? a.slot < b.slot : a.name < b.name;
    });
  }
  return scan;
}

}  // namespace mail
