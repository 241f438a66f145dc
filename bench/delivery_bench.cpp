// What a sender and a reader wait on, each beside a reference measured in
// the same iteration (the machines are noisy, so only ratios mean much):
//
// - sending one message with a 5,000,000-byte attachment to 10, 100 and 300
//   recipients, against a one-process copy of the finished file into every
//   directory with an fsync of each ("vs_durable") and against one cp per
//   directory ("vs_cp");
// - the same send to 300 recipients with the new-mail broadcast while 10,
//   100 and 250 connections are in use (the sender's and recipients'),
//   against the send without it ("vs_silent");
// - listing a mail directory holding one slot among 10,000 unrelated files:
//   kestrel-cli list against ls -f ("vs_ls"), and the slot scan against a
//   bare readdir of the same directory ("vs_readdir").
//
// The benchmark's own time is the sender's (or the lister's); the ratios are
// printed as counters.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mail/incoming.h"
#include "mail/send.h"
#include "mail/user_table.h"
#include "net/emulated_netware.h"
#include "net/server.h"
#include "net/workstation.h"
#include "platform/headless_desktop.h"
#include "store/mail_file.h"
#include "run_program.h"
#include "text/hex_id.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kAttachmentBytes = 5'000'000;
constexpr int kUnrelatedFiles = 10'000;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Answers every box with its first button and shows nothing.
class QuietDesktop final : public platform::HeadlessDesktop {
 public:
  platform::Answer MessageBox(const platform::MessageBoxSpec& box) override {
    return box.buttons == platform::Buttons::YesNo ? platform::Answer::Yes : platform::Answer::Ok;
  }
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "delivery_bench: %s\n", what);
    std::abort();
  }
}

using bench::RunProgram;

// A server with a sender and `recipients` users in all (SUPERVISOR and the
// sender, who sends to himself too, among them), built once per size.
class Office {
 public:
  explicit Office(int recipients) : recipients_(recipients) {
    std::string pattern = (fs::temp_directory_path() / "kestrel-delivery-bench-XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    root_ = pattern;
    const fs::path server = root_ / "server";
    net::ServerSettings settings;
    settings.name = "BENCH";
    Check(net::CreateServer(server, settings).ok(), "server");
    const auto sender = net::AddUser(server, "SENDER");
    Check(sender.ok(), "sender");
    sender_id_ = sender.value();
    for (int i = 0; i < recipients - 2; ++i) Check(net::AddUser(server, "R" + std::to_string(i)).ok(), "recipient");
    const auto bindery = net::ReadBindery(server);
    Check(bindery.ok(), "bindery");
    for (const net::BinderyEntry& entry : bindery.value()) {
      if (entry.type == net::kObjectTypeUser) {
        recipient_dirs_.push_back(net::VolumeRoot(server) / "MAIL" / text::HexId(entry.id));
      }
    }
    const auto login = net::Login(station(), server, "SENDER");
    Check(login.ok() && login->mapped_drive.has_value(), "login");
    sys_drive_ = std::string(1, *login->mapped_drive) + ":";
    client_ = std::make_unique<net::EmulatedNetWare>(station());
    table_ = mail::BuildUserTable(*client_, sys_drive_);
    for (std::size_t row = 0; row < table_.size(); ++row) {
      if (!table_[row].IsGroupRow()) picked_.push_back(row);
    }
    Check(static_cast<int>(picked_.size()) == recipients && static_cast<int>(recipient_dirs_.size()) == recipients,
          "recipient table");

    attachment_ = (root_ / "ATTACH.BIN").string();
    std::ofstream out(attachment_, std::ios::binary);
    for (std::uintmax_t i = 0; i < kAttachmentBytes; ++i) out.put(static_cast<char>((i * 31) % 251));
    Check(out.good(), "attachment");
    out.close();

    // One finished message file, as delivered, for the references to copy.
    Check(Send().AllDelivered(), "send");
    message_ = root_ / "MESSAGE.IN";
    fs::copy_file(recipient_dirs_.front() / "MAIL00.IN", message_, fs::copy_options::overwrite_existing);
    ClearInboxes();
  }
  ~Office() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  mail::SendResult Send(bool notify = false) {
    const std::string id = text::HexId(sender_id_);
    const mail::Identity sender{*client_, desktop_, id, "SENDER", sys_drive_, sys_drive_ + "\\MAIL\\" + id + "\\"};
    const std::string body = "The figures are attached.\r\nRegards";
    mail::SendRequest request{table_,
                              picked_,
                              {false, true, notify},
                              mail::AttachmentChoice::FromPath(attachment_),
                              body,
                              "Figures",
                              std::string(mail::kOutgoingMailFile),
                              {}};
    store::CurrentMessage message;
    store::ResetCurrentMessage(message);
    std::string current = "[Untitled]";
    return mail::SendMessage(sender, message, current, request);
  }

  // `connections` in use on the server: the sender's and recipients R0 ..
  // on one station each.
  void LogIn(int connections) {
    for (; logged_in_ < connections - 1; ++logged_in_) {
      const auto login = net::Login(root_ / ("station" + std::to_string(logged_in_)), root_ / "server",
                                    "R" + std::to_string(logged_in_));
      Check(login.ok(), "recipient login");
    }
  }

  // The broadcasts queued for the logged-in stations.
  void ClearBroadcasts() const {
    std::error_code ignored;
    for (const auto& connection : fs::directory_iterator(root_ / "server" / "MSG", ignored)) {
      for (const auto& message : fs::directory_iterator(connection.path(), ignored))
        fs::remove(message.path(), ignored);
    }
  }

  void ClearInboxes() const {
    for (const fs::path& dir : recipient_dirs_) fs::remove(dir / "MAIL00.IN");
  }

  // Outside the timed parts: empty inboxes, written out so that the next
  // part starts from a quiet disk.
  void Reset() const {
    ClearInboxes();
    RunProgram({"sync"});
  }

  const std::vector<fs::path>& recipient_dirs() const { return recipient_dirs_; }
  const fs::path& message() const { return message_; }
  fs::path station() const { return root_ / "station"; }
  fs::path sender_mail_dir() const { return net::VolumeRoot(root_ / "server") / "MAIL" / text::HexId(sender_id_); }
  int recipients() const { return recipients_; }

 private:
  int recipients_;
  int logged_in_ = 0;
  fs::path root_;
  net::ObjectId sender_id_ = 0;
  std::string sys_drive_;
  std::unique_ptr<net::EmulatedNetWare> client_;
  mail::UserTable table_;
  std::vector<std::size_t> picked_;
  std::string attachment_;
  fs::path message_;
  QuietDesktop desktop_;
  std::vector<fs::path> recipient_dirs_;
};

Office& OfficeOf(int recipients) {
  static std::map<int, std::unique_ptr<Office>> offices;
  auto& office = offices[recipients];
  if (!office) office = std::make_unique<Office>(recipients);
  return *office;
}

// The durable reference: one process copies the file into every directory
// and syncs each copy before the next.
void CopyAndSyncEach(const Office& office) {
  const int source = ::open(office.message().c_str(), O_RDONLY | O_CLOEXEC);
  Check(source >= 0, "open message");
  const auto size = static_cast<std::size_t>(fs::file_size(office.message()));
  for (const fs::path& dir : office.recipient_dirs()) {
    const int target = ::open((dir / "MAIL00.IN").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    Check(target >= 0, "create copy");
    off_t in = 0;
    std::size_t left = size;
    while (left > 0) {
      const ssize_t copied = ::copy_file_range(source, &in, target, nullptr, left, 0);
      Check(copied > 0, "copy_file_range");
      left -= static_cast<std::size_t>(copied);
    }
    Check(::fsync(target) == 0 && ::close(target) == 0, "fsync copy");
  }
  ::close(source);
}

void CopyWithCp(const Office& office) {
  for (const fs::path& dir : office.recipient_dirs()) {
    RunProgram({"cp", office.message().string(), (dir / "MAIL00.IN").string()});
  }
}

void BM_SendWithAttachment(benchmark::State& state) {
  Office& office = OfficeOf(static_cast<int>(state.range(0)));
  double send = 0, durable = 0, cp = 0;
  for (auto _ : state) {
    office.Reset();
    auto start = Clock::now();
    CopyAndSyncEach(office);
    durable += SecondsSince(start);

    office.Reset();
    start = Clock::now();
    CopyWithCp(office);
    cp += SecondsSince(start);

    office.Reset();
    start = Clock::now();
    const mail::SendResult result = office.Send();
    const double elapsed = SecondsSince(start);
    Check(result.AllDelivered() && result.attachment_sent, "send");
    send += elapsed;
    state.SetIterationTime(elapsed);
  }
  office.Reset();
  state.counters["vs_durable"] = send / durable;
  state.counters["vs_cp"] = send / cp;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * office.recipients() *
                          static_cast<std::int64_t>(kAttachmentBytes));
}
BENCHMARK(BM_SendWithAttachment)
    ->Arg(10)
    ->Arg(100)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_SendWithNotify(benchmark::State& state) {
  Office& office = OfficeOf(300);
  office.LogIn(static_cast<int>(state.range(0)));
  double notified = 0, silent = 0;
  for (auto _ : state) {
    office.Reset();
    auto start = Clock::now();
    Check(office.Send(false).AllDelivered(), "send");
    silent += SecondsSince(start);

    office.Reset();
    start = Clock::now();
    const mail::SendResult result = office.Send(true);
    const double elapsed = SecondsSince(start);
    Check(result.AllDelivered(), "send with notify");
    notified += elapsed;
    state.SetIterationTime(elapsed);
    office.ClearBroadcasts();
  }
  office.Reset();
  state.counters["vs_silent"] = notified / silent;
}
BENCHMARK(BM_SendWithNotify)
    ->Arg(10)
    ->Arg(100)
    ->Arg(250)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The sender's own mail directory with one waiting message among 10,000
// files that cannot be slots.
const Office& CrowdedOffice() {
  static const Office& office = []() -> const Office& {
    Office& crowded = OfficeOf(10);
    const fs::path dir = crowded.sender_mail_dir();
    for (int i = 0; i < kUnrelatedFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "F%05d.DAT", i);
      std::ofstream(dir / name).put('x');
    }
    fs::copy_file(crowded.message(), dir / "MAIL00.IN", fs::copy_options::overwrite_existing);
    return crowded;
  }();
  return office;
}

void BM_ListAmongUnrelatedFiles(benchmark::State& state) {
  const Office& office = CrowdedOffice();
  const std::string dir = office.sender_mail_dir().string();
  const std::string workstation = "NW_WORKSTATION=" + office.station().string();
  double list = 0, ls = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    RunProgram({"ls", "-f", dir});
    ls += SecondsSince(start);
    start = Clock::now();
    RunProgram({KESTREL_CLI, "list"}, {workstation});
    const double elapsed = SecondsSince(start);
    list += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["vs_ls"] = list / ls;
}
BENCHMARK(BM_ListAmongUnrelatedFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

int CountEntries(const std::string& dir) {
  DIR* handle = ::opendir(dir.c_str());
  Check(handle != nullptr, "opendir");
  int count = 0;
  while (::readdir(handle) != nullptr) ++count;
  ::closedir(handle);
  return count;
}

void BM_SlotScanAmongUnrelatedFiles(benchmark::State& state) {
  const Office& office = CrowdedOffice();
  const std::string dir = office.sender_mail_dir().string();
  double scan = 0, bare = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(CountEntries(dir));
    bare += SecondsSince(start);
    start = Clock::now();
    const mail::IncomingScan found = mail::ScanIncoming(dir);
    const double elapsed = SecondsSince(start);
    Check(found.slots.size() == 1, "slot scan");
    scan += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["vs_readdir"] = scan / bare;
}
BENCHMARK(BM_SlotScanAmongUnrelatedFiles)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

}  // namespace
