#include "mail/attachment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>

#include "posix/fd.h"
#include "posix/open.h"
#include "text/cp1252.h"
#include "store/message_format.h"

namespace mail {
namespace {

using platform::Buttons;
using platform::Icon;

void ShowStop(platform::Desktop& desktop, std::string_view text, std::string_view title) {
  platform::BeepAndAsk(desktop, {std::string(text), std::string(title), Buttons::Ok, Icon::Stop});
}

// Another program holding the file for writing (our exclusive open takes an
// open-file-description write lock) makes it "locked".
int TakeSharedLock(int fd) { return posix::LockWholeFile(fd, posix::LockKind::Shared, posix::LockWait::No); }

// Appends the attachment in 640-byte blocks at the end of the mail file
// (`base`, which the caller truncates back to on failure) and names it in
// record 1, which until now said "none". The host's file name is UTF-8;
// the field holds code page 1252.
posix::Status CopyOnto(const std::string& attachment_host_path, int mail_file, off_t base, std::string_view name) {
  // A link to the attachment is the user's choice; a FIFO put in its place
  // since the check is not waited on (reads of a regular file never block).
  posix::Opened opened = posix::OpenRegular(attachment_host_path, O_RDONLY, 0, posix::FinalLink::Follow);
  if (!opened.status) return opened.status;
  const posix::UniqueFd& source = opened.fd;
  const struct stat& info = opened.info;
  if (const int error = TakeSharedLock(source.get())) return posix::Status::Failed("lock", error);
  if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > kMaxAttachmentBytes) {
    return posix::Status::Failed("size", EFBIG);  // changed since it was checked
  }
  const auto total = static_cast<std::uint64_t>(info.st_size);
  std::array<std::uint8_t, kAttachmentCopyBlock> block{};
  std::uint64_t remaining = total;
  off_t position = 0;
  while (remaining > 0) {
    const std::size_t n = remaining > kAttachmentCopyBlock ? kAttachmentCopyBlock : static_cast<std::size_t>(remaining);
    remaining -= n;
    const ssize_t got = posix::PReadFull(source.get(), block.data(), n, position);
    if (got < 0) return posix::Status::Failed("read", errno);
    if (static_cast<std::size_t>(got) != n) return posix::Status::Failed("read", EIO);  // shrank meanwhile
    if (const int error = posix::PWriteAll(mail_file, block.data(), n, base + position)) {
      return posix::Status::Failed("write", error);
    }
    position += static_cast<off_t>(n);
  }

  store::HeaderRecord header;
  const ssize_t got = posix::PReadFull(mail_file, header.bytes.data(), header.bytes.size(), 0);
  if (got < 0) return posix::Status::Failed("read", errno);
  if (static_cast<std::size_t>(got) != header.bytes.size()) return posix::Status::Failed("read", EIO);
  header.SetAttachmentName(store::PadOrCut(text::Utf8ToCp1252(name).text, store::header_layout::AttachmentNameWidth));
  header.SetAttachmentLength(static_cast<double>(total));
  if (const int error = posix::PWriteAll(mail_file, header.bytes.data(), header.bytes.size(), 0)) {
    return posix::Status::Failed("write", error);
  }
  return {};
}

}  // namespace

AttachmentChoice AttachmentChoice::FromPath(std::string_view full_path) {
  const std::size_t cut = full_path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {"", std::string(full_path)};
  return {std::string(full_path.substr(0, cut + 1)), std::string(full_path.substr(cut + 1))};
}

bool CheckAttachmentFile(platform::Desktop& desktop, const std::string& host_path) {
  struct stat info {};
  if (host_path.empty() || ::stat(host_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    ShowStop(desktop, kAttachmentNotFoundText, kAttachmentNotFoundTitle);
    return false;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxAttachmentBytes) {
    ShowStop(desktop, kAttachmentTooBigText, kAttachmentTooBigTitle);
    return false;
  }
  if (size > kLargeAttachmentBytes) {
    platform::BeepAndAsk(desktop, {std::string(kLargeAttachmentText), std::string(kLargeAttachmentTitle), Buttons::Ok,
                                   Icon::Information});
    return true;
  }
  if (size == 0) {
    ShowStop(desktop, kEmptyAttachmentText, kEmptyAttachmentTitle);
    return false;
  }
  return true;
}

AttachmentCopy AppendAttachment(platform::Desktop& desktop, const AttachmentChoice& attachment,
                                const std::string& attachment_host_path, const std::string& mail_file_host_path) {
  AttachmentCopy copy;
  if (!CheckAttachmentFile(desktop, attachment_host_path)) return copy;
  // The outgoing file lies in a directory other users can write into.
  posix::Opened mail_file = posix::OpenRegular(mail_file_host_path, O_RDWR);
  copy.status = mail_file.status;
  struct stat info {};
  if (copy.status && ::fstat(mail_file.fd.get(), &info) != 0) copy.status = posix::Status::Failed("fstat", errno);
  if (copy.status) {
    copy.status = CopyOnto(attachment_host_path, mail_file.fd.get(), info.st_size, attachment.file_name);
    // Bytes already appended would travel with the message: cut them off
    // again (the header was written last, so it still says no attachment).
    if (!copy.status) copy.restored = posix::Truncate(mail_file.fd.get(), info.st_size) == 0;
  }
  if (!copy.status) {
    platform::BeepAndAsk(desktop, {std::string(kAttachmentLockedText), std::string(kAttachmentLockedTitle), Buttons::Ok,
                                   Icon::Stop, 1, copy.status.Describe()});
    return copy;
  }
  copy.ok = true;
  return copy;
}

}  // namespace mail
