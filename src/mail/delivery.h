#pragma once
// Delivery of a finished message file into a recipient's mail directory as
// the first free incoming file MAIL00.IN .. MAIL99.IN, with the optional
// new-mail broadcast to the recipient's connections.
//
// A slot is claimed atomically: the message is first copied to a temporary
// name in the recipient's directory that no reader matches, synced, and then
// hard-linked to the slot name. link(2) fails when the name exists, so two
// senders never share a slot and a reader never sees a half-written file.

#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace net {
class NetWareClient;
}

namespace mail {

inline constexpr int kSlotCount = 100;
inline constexpr int kMaxNotifiedConnections = 10;

inline constexpr std::string_view kNewMailBroadcastText = "You Have Received New Mail From User ";
inline constexpr std::string_view kMailNotSentText = "Mail Not Sent To User ";
inline constexpr std::string_view kMailNotSentReason = "\r\n\r\n Directory may be full or Mail Dir does not exist.";
// The program's default message-box title.
inline constexpr std::string_view kAppTitle = "Corvane Kestrel";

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

// What delivery needs of the running session.
struct DeliveryEnvironment {
  net::NetWareClient& client;
  platform::Desktop& desktop;
  std::string sys_drive;          // "F:", reaches SYS: of the server
  std::string sender_login_name;  // OwnLoginName, for the broadcast
};

struct DeliveryResult {
  bool delivered = false;
  int slot = -1;       // the slot taken, when delivered
  int broadcasts = 0;  // broadcasts sent (their results are not examined)
  explicit operator bool() const { return delivered; }
};

// Delivers the file at `source_path` (a DOS path such as MailDir +
// "$$$.nts", or a host path) to the user `recipient_name` whose object id
// is `recipient_id` (hex, leading zeros allowed). A failure is reported to
// the user with the "Mail Not Sent To User " box; with `notify` a delivered
// message is announced on at most 10 of the recipient's connections.
DeliveryResult DeliverToUser(const DeliveryEnvironment& environment, const std::string& source_path,
                             std::string_view recipient_name, std::string_view recipient_id, bool notify);

// True when `target_host_path` was created holding the source's content.
// Never overwrites: an existing target is a failure. Host paths.
bool CopyMailFile(net::NetWareClient& client, const std::string& source_host_path,
                  const std::string& target_host_path);

}  // namespace mail
