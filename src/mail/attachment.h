#pragma once
// The one file a message may carry: its size checks and its copy onto the end
// of the outgoing mail message file.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "posix/status.h"

namespace mail {

inline constexpr std::uint64_t kLargeAttachmentBytes = 2'000'000;  // above: warned, accepted
inline constexpr std::uint64_t kMaxAttachmentBytes = 5'000'000;    // above: refused
inline constexpr std::size_t kAttachmentCopyBlock = 640;

inline constexpr std::string_view kAttachmentNotFoundText =
    "File Attachment Not Found.\r\nPlease verify path and filename.";
inline constexpr std::string_view kAttachmentNotFoundTitle = "Send Error !";
inline constexpr std::string_view kAttachmentTooBigText =
    "The Attachment File Is To Big\r\n\r\nPlease compress the file or break it into\r\n"
    "smaller parts. Your maximum file size is 5 Meg.";
inline constexpr std::string_view kAttachmentTooBigTitle = "Attachment Error !";
inline constexpr std::string_view kLargeAttachmentText =
    "WARNING This Is A Large File  !\r\n\r\nLarge atachment files may slow down your network when\r\n"
    "distributed to other users. Your maximum file size is\r\n5 Meg. Please compress these files where posible.";
inline constexpr std::string_view kLargeAttachmentTitle = "Information !";
inline constexpr std::string_view kEmptyAttachmentText =
    "The Atachment File Is 0 Bytes\r\n\r\nFile attachments must contain data.";
inline constexpr std::string_view kEmptyAttachmentTitle = "Atachment Error !";
inline constexpr std::string_view kAttachmentLockedText = "File Attachment Locked By Another Application.";
inline constexpr std::string_view kAttachmentLockedTitle = "Attachment Error !";
inline constexpr std::string_view kNoAttachmentsLabel = "[ No Attachments ]";

// The chosen attachment: a directory ending with a separator and a bare file
// name, as the host names them (UTF-8). Both empty when there is none.
struct AttachmentChoice {
  std::string directory;
  std::string file_name;

  bool empty() const { return file_name.empty(); }
  std::string FullPath() const { return directory + file_name; }
  // Splits a full path at its last '/' or '\'.
  static AttachmentChoice FromPath(std::string_view full_path);
};

// True when the file at `host_path` may be attached; shows its own boxes
// (the large-file box every time it runs on a large file).
bool CheckAttachmentFile(platform::Desktop& desktop, const std::string& host_path);

struct AttachmentCopy {
  bool ok = false;
  posix::Status status;  // why the copy failed (empty when the checks refused the file)
  bool restored = true;  // after a failure: the mail file holds its body only again
  explicit operator bool() const { return ok; }
};

// AppendAttachment: checks the attachment again, appends its bytes in
// 640-byte blocks to the mail message file and records its name (in code
// page 1252, cut to the field's width) and length in the header record. On
// a copy failure the box is shown, the file is cut back to its body and the
// header is left saying no attachment. `attachment_host_path` is the
// resolved FullPath().
AttachmentCopy AppendAttachment(platform::Desktop& desktop, const AttachmentChoice& attachment,
                                const std::string& attachment_host_path, const std::string& mail_file_host_path);

}  // namespace mail
