#pragma once
// The archive for other tools: an entry's texts as a reader sees them, the
// search over sender, comment and body, and the mboxrd form that standard
// mail readers open.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// An attachment kept with an archived message.
struct ArchivedAttachment {
  std::string name;   // AttachmentName, trimmed, code page 1252
  std::string bytes;  // as sent
};

// One mailbox entry, texts in code page 1252 with CR LF line ends.
struct ArchivedMessage {
  std::string sender;   // SenderName, trimmed
  std::string comment;  // Comment, plain and trimmed
  std::int32_t date_stamp = 0;
  std::string body;
  std::vector<std::string> recipients;  // the names the archive knows, trimmed
  std::optional<ArchivedAttachment> attachment = std::nullopt;
};

// A search of the archive for one text without regard to the case of ASCII
// letters, made ready once (the text folded, its skip table built) and used
// for every entry, from any thread.
class ArchiveSearch {
 public:
  explicit ArchiveSearch(std::string_view needle);
  // True when the sender, the comment or the body holds the text; an empty
  // text matches everything.
  bool Matches(const ArchivedMessage& message) const;
  // One text, with the vector scan of at most vector_bytes places at a time.
  bool In(std::string_view text, std::size_t vector_bytes) const;

 private:
  std::string folded_;
  std::array<std::size_t, 256> skip_{};
};

// The same for one entry.
bool ArchiveEntryMatches(const ArchivedMessage& message, std::string_view needle);
namespace testing {
// Its search of one text, with the vector scan of `bytes` places at a time
// (16 or 32; more than the processor has is the widest it has).
bool HoldsWithVectors(std::string_view haystack, std::string_view needle, std::size_t bytes);
}  // namespace testing

// The date stamp as a message header's date ("Tue, 24 Dec 2026 04:19:00
// -0000": the stamp holds local time of an unknown zone); the epoch's
// first second when the stamp holds no date.
std::string MailHeaderDate(std::int32_t date_stamp);

// A user of the server as an RFC 5322 address: "ALICE <ALICE@HQ.invalid>".
// The domain is the server's name under "invalid", the top-level domain
// that never resolves: nobody can answer mail there by mistake. A name that
// is no plain word is quoted or encoded in the display name; the local part
// keeps its letters, digits and marks and has "_" for anything else.
std::string MailAddress(std::string_view name, std::string_view server_name);

// The Message-ID of each message of an archive, in order: derived from the
// entry's texts and date and its ordinal among entries with the same ones,
// so it stays the same while the archive is unchanged (and when other
// entries are deleted), and no two entries ever share one.
std::vector<std::string> ArchiveMessageIds(const std::vector<ArchivedMessage>& messages, std::string_view server_name);

// One message of an mboxrd file, UTF-8: the From_ line; From, To, Subject,
// Date, Message-ID and MIME headers (texts that are no plain ASCII as RFC
// 2047 encoded words of at most 75 characters); the body with LF line
// ends and every line that starts with ">"s and "From " quoted by one more
// ">"; and a blank line. A message with an attachment is multipart/mixed:
// the text, then the attachment in base64 under its name.
std::string MboxrdMessage(const ArchivedMessage& message, std::string_view server_name, std::string_view message_id);

// An mboxrd file built one message at a time, with the Message-IDs that
// ArchiveMessageIds gives, so that no archive is held whole in memory.
// A message made ready for an mbox on any thread: all of it but the
// Message-ID, whose ordinal depends on the messages before it.
struct PreparedMessage {
  std::uint64_t fingerprint = 0;
  std::string head;  // the From_ line to the Date
  std::string rest;  // after the Message-ID: the rest of the header, the text
};
PreparedMessage PrepareMessage(const ArchivedMessage& message, std::string_view server_name);

class MboxWriter {
 public:
  explicit MboxWriter(std::string_view server_name);
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }
  void Add(const ArchivedMessage& message);
  // For a message prepared beforehand, in archive order: its head with its
  // Message-ID, to be written before its rest (the text is not touched).
  std::string HeadOf(const PreparedMessage& message);
  const std::string& text() const { return text_; }
  // After the text so far was written out: the ids go on counting.
  void ClearText() { text_.clear(); }
  std::size_t count() const { return count_; }

 private:
  std::string server_name_;
  std::string domain_;
  std::map<std::uint64_t, int> seen_;  // ordinals by content hash
  std::string text_;
  std::size_t count_ = 0;
};

// The whole archive as an mboxrd file.
std::string MboxrdArchive(const std::vector<ArchivedMessage>& messages, std::string_view server_name);

}  // namespace mail
