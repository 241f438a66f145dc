#include "mail/attachment.h"

#include <sys/stat.h>

#include <array>
#include <span>

#include "posix/fd.h"
#include "text/cp1252.h"
#include "store/message_format.h"
#include "store/record_file.h"

namespace mail {
namespace {

using platform::Buttons;
using platform::Icon;

void ShowStop(platform::Desktop& desktop, std::string_view text, std::string_view title) {
  platform::BeepAndAsk(desktop, {std::string(text), std::string(title), Buttons::Ok, Icon::Stop});
}

// Another program holding the file for writing (our exclusive open takes an
// open-file-description write lock) makes it "locked".
bool TakeSharedLock(int fd) {
  return posix::LockWholeFile(fd, posix::LockKind::Shared, posix::LockWait::No) == 0;
}

// Appends the attachment in 640-byte blocks; `total` receives its length.
bool CopyOnto(const std::string& attachment_host_path, const std::string& mail_file_host_path,
              std::uint64_t& total) {
  store::RecordFile source =
      store::RecordFile::Open(attachment_host_path, store::OpenMode::Read, posix::FinalLink::Follow);
  if (!source.is_open() || !TakeSharedLock(source.fd())) return false;
  store::RecordFile target = store::RecordFile::Open(mail_file_host_path, store::OpenMode::ReadWrite);
  if (!target.is_open()) return false;
  const std::int64_t source_size = source.Size();
  const std::int64_t base = target.Size();
  if (source_size <= 0 || base < 0 || static_cast<std::uint64_t>(source_size) > kMaxAttachmentBytes) return false;

  total = static_cast<std::uint64_t>(source_size);
  std::array<std::uint8_t, kAttachmentCopyBlock> block{};
  std::uint64_t remaining = total;
  std::int64_t position = 0;
  while (remaining > 0) {
    const std::size_t n = remaining > kAttachmentCopyBlock ? kAttachmentCopyBlock : static_cast<std::size_t>(remaining);
    remaining -= n;
    const std::span<std::uint8_t> piece(block.data(), n);
    if (source.ReadBytes(position, piece) != store::IoStatus::Ok) return false;
    if (target.WriteBytes(base + position, piece) != store::IoStatus::Ok) return false;
    position += static_cast<std::int64_t>(n);
  }
  return true;
}

// Names the attachment in record 1, which until now said "none". The host's
// file name is UTF-8; the field holds code page 1252.
bool RecordAttachment(const std::string& mail_file_host_path, std::string_view name, std::uint64_t length) {
  store::RecordFile file = store::RecordFile::Open(mail_file_host_path, store::OpenMode::ReadWrite);
  store::HeaderRecord header;
  if (!file.is_open() || file.ReadRecord(1, header.bytes) != store::IoStatus::Ok) return false;
  header.SetAttachmentName(store::PadOrCut(text::Utf8ToCp1252(name).text, kAttachmentNameWidth));
  header.SetAttachmentLength(static_cast<double>(length));
  return file.WriteRecord(1, header.bytes) == store::IoStatus::Ok;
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
    platform::BeepAndAsk(desktop, {std::string(kLargeAttachmentText), std::string(kLargeAttachmentTitle),
                                   Buttons::Ok, Icon::Information});
    return true;
  }
  if (size == 0) {
    ShowStop(desktop, kEmptyAttachmentText, kEmptyAttachmentTitle);
    return false;
  }
  return true;
}

bool AppendAttachment(platform::Desktop& desktop, const AttachmentChoice& attachment,
                      const std::string& attachment_host_path, const std::string& mail_file_host_path) {
  if (!CheckAttachmentFile(desktop, attachment_host_path)) return false;
  std::uint64_t total = 0;
  if (!CopyOnto(attachment_host_path, mail_file_host_path, total) ||
      !RecordAttachment(mail_file_host_path, attachment.file_name, total)) {
    ShowStop(desktop, kAttachmentLockedText, kAttachmentLockedTitle);
    return false;
  }
  return true;
}

}  // namespace mail
