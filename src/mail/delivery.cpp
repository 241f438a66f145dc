#include "mail/delivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "net/netware_client.h"
#include "posix/fd.h"

namespace mail {
namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string TempName() {
  std::random_device entropy;
  const auto high = static_cast<unsigned long long>(entropy());
  const auto low = static_cast<unsigned long long>(entropy());
  char text[64];
  std::snprintf(text, sizeof text, "%.*s%08llX%08llX%08llX%.*s", static_cast<int>(kDeliveryTempPrefix.size()),
                kDeliveryTempPrefix.data(), static_cast<unsigned long long>(::getpid()) & 0xFFFFFFFFull,
                high & 0xFFFFFFFFull, low & 0xFFFFFFFFull, static_cast<int>(kDeliveryTempSuffix.size()),
                kDeliveryTempSuffix.data());
  return text;
}

std::string DirectoryOf(const std::string& path) {
  const auto cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// A complete, synced copy of the message under a temporary name in the
// recipient's directory; removed again when this object goes.
class StagedCopy {
 public:
  StagedCopy(net::NetWareClient& client, const std::string& source_host_path, const std::string& directory)
      : path_(directory + "/" + TempName()) {
    posix::UniqueFd source(::open(source_host_path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!source.ok() || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    posix::UniqueFd target(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!target.ok()) return;
    created_ = true;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t copied = 0;
    if (client.FileServerFileCopy(source.get(), target.get(), 0, 0, size, copied) != net::kSuccess ||
        copied != size) {
      return;
    }
    // Durable before any reader can find it under a slot name.
    if (::fdatasync(target.get()) != 0 || !target.Close()) return;
    ready_ = true;
  }
  ~StagedCopy() {
    if (created_) ::unlink(path_.c_str());
  }
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;

  bool ready() const { return ready_; }

  // Gives the copy the name `target`, never replacing an existing file.
  bool Claim(const std::string& target) const {
    if (!ready_) return false;
    if (::link(path_.c_str(), target.c_str()) == 0) return true;
    // Over NFS a retried link can report EEXIST although the first attempt
    // worked: then the temporary file has a second name.
    struct stat info {};
    return ::stat(path_.c_str(), &info) == 0 && info.st_nlink == 2;
  }

 private:
  std::string path_;
  bool created_ = false;
  bool ready_ = false;
};

void ShowNotSent(platform::Desktop& desktop, std::string_view recipient_name) {
  desktop.MessageBox({std::string(kMailNotSentText) + std::string(recipient_name) + std::string(kMailNotSentReason),
                      std::string(kAppTitle), platform::Buttons::Ok, platform::Icon::Information});
}

int Broadcast(net::NetWareClient& client, std::string_view recipient_name, std::string_view sender) {
  std::vector<net::ConnectionNumber> connections;
  if (client.GetObjectConnectionNumbers(std::string(recipient_name), net::kObjectTypeUser,
                                        kMaxNotifiedConnections, connections) != net::kSuccess) {
    return 0;
  }
  if (connections.size() > static_cast<std::size_t>(kMaxNotifiedConnections)) {
    connections.resize(kMaxNotifiedConnections);
  }
  const std::string text = std::string(kNewMailBroadcastText) + TrimBlanks(sender);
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
  const auto first = id_text.find_first_not_of('0');
  if (first == std::string_view::npos) return {};
  std::string id(id_text.substr(first));
  for (char& c : id) {
    if (!IsHexDigit(c)) return {};
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return id;
}

DeliveryResult DeliverToUser(const DeliveryEnvironment& environment, const std::string& source_path,
                             std::string_view recipient_name, std::string_view recipient_id, bool notify) {
  DeliveryResult result;
  const std::string id = MailDirectoryId(recipient_id);
  // An empty id would name the MAIL directory itself: never deliver there.
  const net::ResolvedPath source = environment.client.ResolvePath(source_path);
  const net::ResolvedPath directory =
      id.empty() ? net::ResolvedPath{} : environment.client.ResolvePath(environment.sys_drive + "\\MAIL\\" + id);
  if (source.ok && directory.ok) {
    const StagedCopy copy(environment.client, source.host_path, directory.host_path);
    for (int slot = 0; copy.ready() && slot < kSlotCount; ++slot) {
      if (copy.Claim(directory.host_path + "/" + SlotFileName(slot))) {
        result.delivered = true;
        result.slot = slot;
        break;
      }
    }
  }
  if (!result.delivered) {
    ShowNotSent(environment.desktop, recipient_name);
    return result;
  }
  if (notify) result.broadcasts = Broadcast(environment.client, recipient_name, environment.sender_login_name);
  return result;
}

bool CopyMailFile(net::NetWareClient& client, const std::string& source_host_path,
                  const std::string& target_host_path) {
  struct stat info {};
  if (::stat(source_host_path.c_str(), &info) != 0) return false;
  const StagedCopy copy(client, source_host_path, DirectoryOf(target_host_path));
  return copy.Claim(target_host_path);
}

}  // namespace mail
