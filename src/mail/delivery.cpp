/*
 * Puts a copy of one outgoing file into the mail directory of each recipient and reports how each
 * delivery went. A Delivery carries a copy through its stages: written under a temporary name,
 * synced, claimed under a slot name, its directory synced, and then announced by a box or a
 * broadcast. A failure is noted in the Delivery and the later stages pass it over, so one
 * recipient's trouble does not stop the others. CopyMailFile sends a single file through the same
 * stages to a fixed name.
 */
#include "mail/delivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "net/netware_client.h"
#include "posix/claim.h"
#include "posix/fd.h"
#include "posix/open.h"
#include "posix/temp.h"
#include "store/version.h"
#include "text/ascii.h"
#include "text/hex_id.h"

namespace mail {
namespace {

namespace fs = std::filesystem;

// Copies staged and synced together: their writeback overlaps, while the
// number of open files and of dirty pages stays bounded.
constexpr std::size_t kSyncWindow = 32;

// The file being copied, opened once and shared by all copies; fd and size count only when status
// is good.
struct Source {
  posix::UniqueFd fd;
  std::uint64_t size = 0;
  posix::Status status;
};

Source OpenSource(const std::string& host_path) {
  Source source;
  posix::Opened opened = posix::OpenRegular(host_path, O_RDONLY);
  if (!opened.status) {
    source.status = opened.status;
    return source;
  }
  source.fd = std::move(opened.fd);
  // Taken once at opening, so every copy is asked for the same length even if the file grows
  // during the send.
  source.size = static_cast<std::uint64_t>(opened.info.st_size);
  return source;
}

// One recipient's copy on its way to a slot.
struct Delivery {
  // Points into the caller's recipients, which must outlive the Delivery; stays null in
  // CopyMailFile.
  const Recipient* recipient = nullptr;
  std::string directory;  // host path of the mail directory; empty: none
  fs::path temporary;     // while the temporary name exists
  posix::UniqueFd fd;     // while staging
  struct stat staged {};  // the copy's file
  DeliveryResult result;

  // Also takes back an earlier success, which SyncDirectories needs for names already claimed. The
  // slot is left alone, so that caller resets it itself.
  void Fail(DeliveryFailure failure, posix::Status status = {}) {
    result.delivered = false;
    result.failure = failure;
    result.status = status;
  }
  // Not the opposite of delivered: until Claim has run, both are false.
  bool failed() const { return result.failure != DeliveryFailure::None; }
};

// Writes the copy into the target directory itself, so that taking a slot later is a matter of
// names and not of a second copy. On success the descriptor stays open in the Delivery for Sync;
// when the copy fails it closes on return and only the temporary name is left to remove.
void Stage(Delivery& delivery, const Source& source) {
  posix::TempFile temp = posix::CreateTempFile(delivery.directory, kDeliveryTempPrefix, kDeliveryTempSuffix);
  if (!temp.status) {
    // A missing path or a component that is no directory means the recipient has no mail
    // directory; anything else, such as a full disk, is an I/O failure.
    delivery.Fail(temp.status.error == ENOENT || temp.status.error == ENOTDIR ? DeliveryFailure::NoDirectory
                                                                              : DeliveryFailure::Io,
                  temp.status);
    return;
  }
  // Recorded before the copy starts, so that RemoveTemporary also finds a half-written file.
  delivery.temporary = std::move(temp.path);
  (void)::fstat(temp.fd.get(), &delivery.staged);
  if (const int error = posix::CopyRange(source.fd.get(), 0, temp.fd.get(), 0, source.size)) {
    delivery.Fail(DeliveryFailure::Io, posix::Status::Failed("copy", error));
    return;
  }
  // Start the writeback now; the sync of the window then mostly waits.
  ::sync_file_range(temp.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  delivery.fd = std::move(temp.fd);
}

// Durable before any reader can find it under a slot name.
void Sync(Delivery& delivery) {
  if (delivery.failed() || !delivery.fd.ok()) return;
  if (const int error = posix::SyncFile(delivery.fd.get())) {
    delivery.Fail(DeliveryFailure::Io, posix::Status::Failed("fsync", error));
  } else if (!delivery.fd.Close()) {
    // Some file systems, network ones above all, report a write error only at close, so a failed
    // close fails the delivery too.
    delivery.Fail(DeliveryFailure::Io, posix::Status::Failed("close", errno));
  }
  // Closes the descriptor that a failed sync left open, which keeps the number of open files
  // within the window.
  delivery.fd = posix::UniqueFd();
}

void Claim(Delivery& delivery) {
  if (delivery.failed()) return;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const posix::Claim claim = posix::ClaimName(delivery.temporary, fs::path(delivery.directory) / SlotFileName(slot));
    if (claim.outcome == posix::ClaimOutcome::Claimed) {
      delivery.result.delivered = true;
      delivery.result.slot = slot;
      return;
    }
    if (claim.outcome == posix::ClaimOutcome::Failed) {
      delivery.Fail(DeliveryFailure::Io, claim.status);
      return;
    }
  }
  delivery.Fail(DeliveryFailure::DirectoryFull);
}

// Runs after Claim whether it succeeded or not, and does nothing to the disk for a delivery that
// never got a temporary name.
void RemoveTemporary(Delivery& delivery) {
  delivery.fd = posix::UniqueFd();
  // A name left behind by a failed unlink is swept by a later delivery.
  if (!delivery.temporary.empty()) (void)::unlink(delivery.temporary.c_str());
  delivery.temporary.clear();
}

// One sync for all the new names in a directory. A recipient's directory
// may be a drop box that the sender cannot open: then the file behind one
// of the names is synced, which commits every name made before it.
int SyncNames(const std::string& directory, const std::vector<Delivery*>& members) {
  const int error = posix::SyncDirectory(directory);
  // Only a refused permission leads to the detour through a file; success and other errors are
  // final.
  if (error != EACCES && error != EPERM) return error;
  // The last member was claimed last, since members keep the order of the deliveries, so its name
  // is the newest in this directory. The list is not empty, as a directory enters the map only
  // together with a member.
  const posix::Opened named = posix::OpenRegular(fs::path(directory) / SlotFileName(members.back()->result.slot),
                                                 O_RDONLY);
  if (!named.status) return named.status.error;
  return posix::SyncNewName(directory, named.fd.get());
}

// One directory sync for all the new names in it. When it fails the names
// are not durable: they are taken back, and the deliveries failed.
void SyncDirectories(std::vector<Delivery>& deliveries) {
  // Groups the deliveries so that recipients who share a directory share its sync. The pointers
  // hold because the vector is not resized meanwhile.
  std::map<std::string, std::vector<Delivery*>> by_directory;
  for (Delivery& delivery : deliveries) {
    if (delivery.result.delivered) by_directory[delivery.directory].push_back(&delivery);
  }
  for (auto& [directory, members] : by_directory) {
    const int error = SyncNames(directory, members);
    if (error == 0) continue;
    for (Delivery* delivery : members) {
      (void)::unlink((fs::path(directory) / SlotFileName(delivery->result.slot)).c_str());
      // Reset only after the unlink, which still needs the number for the file name.
      delivery->result.slot = -1;
      delivery->Fail(DeliveryFailure::Io, posix::Status::Failed("fsync of the directory", error));
    }
  }
}

void ShowNotSent(platform::Desktop& desktop, std::string_view recipient_name, const DeliveryResult& result) {
  desktop.MessageBox({std::string(kMailNotSentText) + std::string(recipient_name) + std::string(kMailNotSentReason),
                      std::string(store::AppTitle), platform::Buttons::Ok, platform::Icon::Information, 1,
                      result.Cause()});
}

// The connections of each recipient, from one read of the server's
// connection table for the whole send (taken when the first broadcast is
// due); a client without the table is asked per recipient.
class ConnectionLookup {
 public:
  explicit ConnectionLookup(net::NetWareClient& client) : client_(client) {}

  std::vector<net::ConnectionNumber> UserConnections(const std::string& bindery_name) {
    // The status is kept along with the table: a failed read is not tried again, and the remaining
    // recipients then count as having no connections.
    if (!read_) {
      status_ = client_.ReadConnectionTable(table_);
      read_ = true;
    }
    std::vector<net::ConnectionNumber> connections;
    if (status_ == net::kNotSupported) {
      if (client_.GetObjectConnectionNumbers(bindery_name, net::kObjectTypeUser, kMaxNotifiedConnections,
                                             connections) != net::kSuccess) {
        connections.clear();
      }
    } else if (status_ == net::kSuccess) {
      connections = table_.NumbersOf(bindery_name, net::kObjectTypeUser, kMaxNotifiedConnections);
    }
    // A failed lookup counts as no connection.
    if (connections.size() > static_cast<std::size_t>(kMaxNotifiedConnections)) {
      connections.resize(kMaxNotifiedConnections);
    }
    return connections;
  }

 private:
  net::NetWareClient& client_;
  bool read_ = false;
  net::Status status_ = net::kSuccess;
  net::ConnectionTable table_;
};

// Returns how many connections were addressed, not how many took the message, since neither the
// call's status nor its results are looked at. A user logged in at three stations gives 3.
int Broadcast(net::NetWareClient& client, ConnectionLookup& lookup, const std::string& bindery_name,
              std::string_view sender) {
  const std::vector<net::ConnectionNumber> connections = lookup.UserConnections(bindery_name);
  const std::string text = std::string(kNewMailBroadcastText) + std::string(text::Trim(sender));
  int sent = 0;
  for (const net::ConnectionNumber connection : connections) {
    std::vector<std::uint8_t> results;
    client.SendBroadcastMessage(text, std::span<const net::ConnectionNumber>(&connection, 1), results);
    ++sent;
  }
  return sent;
}

}  // namespace

std::string SlotFileName(int slot) {
  char text[16];
  std::snprintf(text, sizeof text, "MAIL%02d.IN", slot);
  return text;
}

std::string MailDirectoryId(std::string_view id_text) {
  // Leading zeros go before parsing: "0000012F" is read as "12F". Text that is empty or all zeros
  // gives an empty id, as does text the parser refuses.
  const auto first = id_text.find_first_not_of('0');
  if (first == std::string_view::npos) return {};
  const auto id = text::ParseHexId(id_text.substr(first));
  return id ? text::HexId(*id) : std::string();
}

net::ResolvedPath ResolveMailDirectoryOf(const Identity& identity, std::string_view id_text) {
  const std::string id = MailDirectoryId(id_text);
  // Without this return the path would end at "\MAIL\" and name the parent of the mail directories
  // instead of one of them.
  if (id.empty()) return {};
  return identity.client.ResolvePath(identity.SysDrive + "\\MAIL\\" + id);
}

std::string DeliveryResult::Cause() const {
  switch (failure) {
    case DeliveryFailure::None:
      return {};
    case DeliveryFailure::DirectoryFull:
      return "all 100 slots are taken";
    case DeliveryFailure::NoDirectory:
      return "no such mail directory";
    case DeliveryFailure::Source:
      return "cannot read the outgoing file: " + status.Describe();
    case DeliveryFailure::Io:
      break;
  }
  return status.Describe();
}

void SweepDeliveryTemporaries(const std::string& directory_host_path) {
  posix::SweepStaleFiles(directory_host_path, kDeliveryTempPrefix, kDeliveryTempSuffix);
}

// Returns one result per recipient in the order given, failures included. Each stage finishes for
// all deliveries before the next begins, so no slot name appears until every copy has been through
// its sync, and nobody is told anything until the directories have been synced.
std::vector<DeliveryResult> DeliverToUsers(const Identity& sender, const std::string& source_path,
                                           std::span<const Recipient> recipients, bool notify,
                                           DeliveryRecorder* recorder) {
  std::vector<Delivery> deliveries(recipients.size());
  const net::ResolvedPath source_path_resolved = sender.client.ResolvePath(source_path);
  Source source;
  if (source_path_resolved.ok) {
    source = OpenSource(source_path_resolved.host_path);
  } else {
    source.status = posix::Status::Failed("resolve", ENOENT);
  }

  std::map<std::string, bool> swept;
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    Delivery& delivery = deliveries[i];
    delivery.recipient = &recipients[i];
    // An unreadable source fails every recipient with the same cause, but each keeps its place in
    // the results and gets its own box.
    if (!source.status) {
      delivery.Fail(DeliveryFailure::Source, source.status);
      continue;
    }
    const net::ResolvedPath directory = ResolveMailDirectoryOf(sender, recipients[i].object_id);
    if (!directory.ok) {
      delivery.Fail(DeliveryFailure::NoDirectory);
      continue;
    }
    delivery.directory = directory.host_path;
    // A first lookup inserts false, so a directory shared by several recipients is swept once,
    // before this send puts temporaries of its own there.
    if (!swept[delivery.directory]) {
      SweepDeliveryTemporaries(delivery.directory);
      swept[delivery.directory] = true;
    }
  }

  // Works through the deliveries in windows: 70 recipients are handled as 0 to 31, 32 to 63 and 64
  // to 69.
  for (std::size_t start = 0; start < deliveries.size(); start += kSyncWindow) {
    const std::size_t end = std::min(deliveries.size(), start + kSyncWindow);
    for (std::size_t i = start; i < end; ++i) {
      if (!deliveries[i].failed()) Stage(deliveries[i], source);
    }
    for (std::size_t i = start; i < end; ++i) Sync(deliveries[i]);
  }
  for (Delivery& delivery : deliveries) {
    Claim(delivery);
    RemoveTemporary(delivery);
  }
  // The recorder hears of the claims before the directory sync and is called again after it, so
  // its list may hold names that SyncDirectories then takes back. The list may also be empty, and
  // in that case the source may never have been opened.
  if (recorder != nullptr) {
    std::vector<ClaimedCopy> claimed;
    for (const Delivery& delivery : deliveries) {
      if (!delivery.result.delivered) continue;
      claimed.push_back(
          {delivery.recipient, delivery.result.slot, delivery.staged.st_dev, delivery.staged.st_ino, source.size});
    }
    recorder->Claimed(source.fd.get(), claimed);
  }
  SyncDirectories(deliveries);
  if (recorder != nullptr) recorder->Synced();

  std::vector<DeliveryResult> results;
  results.reserve(deliveries.size());
  ConnectionLookup connections(sender.client);
  // Has to follow SyncDirectories, which can still turn a delivered copy into a failed one; a
  // broadcast sent earlier could announce mail that was withdrawn.
  for (Delivery& delivery : deliveries) {
    const Recipient& recipient = *delivery.recipient;
    if (!delivery.result.delivered) {
      ShowNotSent(sender.desktop, recipient.name, delivery.result);
    } else if (notify) {
      delivery.result.broadcasts = Broadcast(sender.client, connections,
                                             recipient.bindery_name.empty() ? recipient.name : recipient.bindery_name,
                                             sender.OwnLoginName);
    }
    results.push_back(delivery.result);
  }
  return results;
}

DeliveryResult DeliverToUser(const Identity& sender, const std::string& source_path, std::string_view recipient_name,
                             std::string_view recipient_id, bool notify) {
  // The bindery name stays empty, so a broadcast looks the user up by recipient_name. One
  // recipient always gives one result, which makes front() valid.
  const Recipient recipient{std::string(recipient_name), std::string(recipient_id), {}};
  return DeliverToUsers(sender, source_path, std::span<const Recipient>(&recipient, 1), notify).front();
}

// Claims just the one target name, with no search for another, so a target that cannot be claimed
// gives false. The cause is not passed on.
bool CopyMailFile(const std::string& source_host_path, const std::string& target_host_path) {
  const Source source = OpenSource(source_host_path);
  if (!source.status) return false;
  Delivery delivery;
  delivery.directory = fs::path(target_host_path).parent_path().string();
  // A bare file name has no parent path, and the temporary file needs a directory to be created
  // in.
  if (delivery.directory.empty()) delivery.directory = ".";
  Stage(delivery, source);
  Sync(delivery);
  bool claimed = false;
  if (!delivery.failed()) {
    claimed = posix::ClaimName(delivery.temporary, target_host_path).outcome == posix::ClaimOutcome::Claimed;
  }
  RemoveTemporary(delivery);
  // The new name may not survive a crash when this sync fails, so it is taken back and the copy
  // reported as failed.
  if (claimed && posix::SyncDirectory(delivery.directory) != 0) {
    (void)::unlink(target_host_path.c_str());
    return false;
  }
  return claimed;
}

}  // namespace mail
