#pragma once
// Delivery of a finished message file into recipients' mail directories as
// the first free incoming file MAIL00.IN .. MAIL99.IN, with the optional
// new-mail broadcast to each recipient's connections.
//
// A slot is claimed atomically: the message is first copied to a temporary
// name in the recipient's directory that no reader matches, synced, and then
// hard-linked to the slot name. link(2) fails when the name exists, so two
// senders never share a slot and a reader never sees a half-written file.
// The directory is synced after the link, before the delivery counts as
// done, so that a crash cannot lose the new name.
//
// Many recipients are delivered as one batch: every copy is staged and
// synced first (a few dozen files at a time, so their writeback overlaps),
// then all slots are claimed, then each directory is synced once. Results,
// boxes and broadcasts still come in recipient order.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mail/identity.h"
#include "posix/status.h"

namespace mail {

inline constexpr int kSlotCount = 100;
inline constexpr int kMaxNotifiedConnections = 10;

inline constexpr std::string_view kNewMailBroadcastText = "You Have Received New Mail From User ";
inline constexpr std::string_view kMailNotSentText = "Mail Not Sent To User ";
inline constexpr std::string_view kMailNotSentReason = "\r\n\r\n Directory may be full or Mail Dir does not exist.";

// Temporary names in a recipient's directory start with this and end in
// ".TMP": readers look only for MAILnn.IN.
inline constexpr std::string_view kDeliveryTempPrefix = "~DLV";
inline constexpr std::string_view kDeliveryTempSuffix = ".TMP";

// "MAIL07.IN"
std::string SlotFileName(int slot);

// The id text without its leading zeros, as it names a mail directory
// ("0001A2B3" -> "1A2B3"). Empty when nothing is left or the text is not
// hexadecimal.
std::string MailDirectoryId(std::string_view id_text);

// The mail directory of the user whose id that is, on the identity's
// server; not ok for an id that names none (an empty one would name the
// MAIL directory itself).
net::ResolvedPath ResolveMailDirectoryOf(const Identity& identity, std::string_view id_text);

struct Recipient {
  std::string name;       // the login name as the boxes show it
  std::string object_id;  // hex, leading zeros allowed
  // The whole bindery name, which may be longer than the recipient table
  // shows: the connections are looked up by it. Empty: name.
  std::string bindery_name;
};

enum class DeliveryFailure {
  None,
  NoDirectory,    // no such mail directory (or an id that names none)
  DirectoryFull,  // all 100 slots are taken
  Source,         // the outgoing file could not be read
  Io,             // a step failed in the recipient's directory: see status
};

struct DeliveryResult {
  bool delivered = false;
  int slot = -1;       // the slot taken, when delivered
  int broadcasts = 0;  // broadcasts sent (their results are not examined)
  DeliveryFailure failure = DeliveryFailure::None;
  posix::Status status;  // the failing step and its errno
  explicit operator bool() const { return delivered; }
  // Why the message did not arrive, in a few words; empty when delivered.
  std::string Cause() const;
};

// A copy that took a slot, and what identifies its file there.
struct ClaimedCopy {
  const Recipient* recipient = nullptr;
  int slot = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

// Told of the claimed copies after the claims and before the directories
// are synced, and again after the syncs: a record of the send shares the
// batch's syncs.
class DeliveryRecorder {
 public:
  virtual ~DeliveryRecorder() = default;
  virtual void Claimed(int source_fd, std::span<const ClaimedCopy> copies) = 0;
  virtual void Synced() = 0;
};

// Delivers the file at `source_path` (a DOS path such as MailDir +
// "$$$.nts", or a host path) from `sender` to every recipient. A failure is reported to
// the user with the "Mail Not Sent To User " box; with `notify` each
// delivered message is announced on at most 10 of its recipient's
// connections. One result per recipient, in the given order. A recorder
// is told which slots the copies took.
std::vector<DeliveryResult> DeliverToUsers(const Identity& sender, const std::string& source_path,
                                           std::span<const Recipient> recipients, bool notify,
                                           DeliveryRecorder* recorder = nullptr);

// DeliverToUser: the same for one recipient whose login name is
// `recipient_name` and whose object id is `recipient_id`.
DeliveryResult DeliverToUser(const Identity& sender, const std::string& source_path, std::string_view recipient_name,
                             std::string_view recipient_id, bool notify);

// True when `target_host_path` was created holding the source's content.
// Never overwrites: an existing target is a failure. Host paths.
bool CopyMailFile(const std::string& source_host_path, const std::string& target_host_path);

// Removes delivery temporaries older than an hour from a mail directory:
// the leftovers of a sender that crashed or whose unlink failed.
void SweepDeliveryTemporaries(const std::string& directory_host_path);

}  // namespace mail
