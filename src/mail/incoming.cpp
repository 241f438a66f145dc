#include "mail/incoming.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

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
  if (!MatchesIncomingPattern(name)) return std::nullopt;
  const char tens = name[kPatternHead.size()];
  const char units = name[kPatternHead.size() + 1];
  if (!IsDigit(tens) || !IsDigit(units)) return std::nullopt;
  return (tens - '0') * 10 + (units - '0');
}

IncomingScan ScanIncoming(const std::filesystem::path& mail_dir) {
  IncomingScan scan;
  posix::UniqueFd dir_fd(::open(mail_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.ok()) {
    scan.status = posix::Status::Failed("open", errno);
    return scan;
  }
  DIR* dir = ::fdopendir(dir_fd.get());
  if (dir == nullptr) {
    scan.status = posix::Status::Failed("opendir", errno);
    return scan;
  }
  const int fd = dir_fd.release();  // closedir closes it
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!MatchesIncomingPattern(name)) continue;
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      directory = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (directory) continue;
    ++scan.waiting;
    if (const auto slot = IncomingSlotOf(name)) scan.slots.push_back({*slot, std::string(name)});
  }
  if (errno != 0) scan.status = posix::Status::Failed("readdir", errno);
  ::closedir(dir);
  // Two names of one slot in different cases: both, in name order.
  std::sort(scan.slots.begin(), scan.slots.end(), [](const IncomingSlot& a, const IncomingSlot& b) {
    return a.slot != b.slot ? a.slot < b.slot : a.name < b.name;
  });
  return scan;
}

}  // namespace mail
