#pragma once
// The archive for other tools: an entry's texts as a reader sees them, the
// search over sender, comment and body, and the mboxrd form that standard
// mail readers open.

#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

// One mailbox entry, texts in code page 1252 with CR LF line ends.
struct ArchivedMessage {
  std::string sender;   // SenderName, trimmed
  std::string comment;  // Comment, plain and trimmed
  std::int32_t date_stamp = 0;
  std::string body;
};

// True when the sender, the comment or the body holds `needle`, without
// regard to the case of ASCII letters; an empty needle matches everything.
bool ArchiveEntryMatches(const ArchivedMessage& message, std::string_view needle);

// The date stamp as a message header's date ("Tue, 24 Dec 2026 04:19:00
// -0000": the stamp holds local time of an unknown zone); the epoch's
// first second when the stamp holds no date.
std::string MailHeaderDate(std::int32_t date_stamp);

// One message of an mboxrd file, UTF-8: the From_ line, From, Subject,
// Date and MIME headers, the body with LF line ends and every line that
// starts with ">"s and "From " quoted by one more ">", and a blank line.
std::string MboxrdMessage(const ArchivedMessage& message);

}  // namespace mail
