// Sending one message with a 5,000,000-byte attachment to 300 recipients,
// against copying the same message file 300 times with cp: delivery should
// stay within a small factor of the plain copy.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mail/send.h"
#include "mail/user_table.h"
#include "net/emulated_netware.h"
#include "net/names.h"
#include "net/server.h"
#include "net/workstation.h"
#include "platform/headless_desktop.h"
#include "store/mail_file.h"
#include "text/hex_id.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The table holds at most 300 users: SUPERVISOR, the sender (who sends to
// himself too) and 298 more.
constexpr int kRecipients = 300;
constexpr std::uintmax_t kAttachmentBytes = 5'000'000;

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

// A server with a sender and 300 recipients, built once per run.
class Office {
 public:
  Office() {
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
    for (int i = 0; i < kRecipients - 2; ++i) Check(net::AddUser(server, "R" + std::to_string(i)).ok(), "recipient");
    const auto bindery = net::ReadBindery(server);
    Check(bindery.ok(), "bindery");
    for (const net::BinderyEntry& entry : bindery.value()) {
      if (entry.type == net::kObjectTypeUser) {
        recipient_dirs_.push_back(net::VolumeRoot(server) / "MAIL" / text::HexId(entry.id));
      }
    }
    const auto login = net::Login(root_ / "station", server, "SENDER");
    Check(login.ok() && login->mapped_drive.has_value(), "login");
    sys_drive_ = std::string(1, *login->mapped_drive) + ":";
    client_ = std::make_unique<net::EmulatedNetWare>(root_ / "station");
    table_ = mail::BuildUserTable(*client_, sys_drive_);
    for (std::size_t row = 0; row < table_.size(); ++row) {
      if (!table_[row].IsGroupRow()) picked_.push_back(row);
    }
    Check(picked_.size() == kRecipients && recipient_dirs_.size() == kRecipients, "recipient table");

    attachment_ = (root_ / "ATTACH.BIN").string();
    std::ofstream out(attachment_, std::ios::binary);
    for (std::uintmax_t i = 0; i < kAttachmentBytes; ++i) out.put(static_cast<char>((i * 31) % 251));
    Check(out.good(), "attachment");
  }
  ~Office() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  mail::SendResult Send() {
    mail::SendSession session{*client_, desktop_, sys_drive_, sys_drive_ + "\\MAIL\\" + text::HexId(sender_id_) + "\\",
                              text::HexId(sender_id_), "SENDER"};
    const std::string body = "The figures are attached.\r\nRegards";
    mail::SendRequest request{table_, picked_, {false, true, false}, mail::AttachmentChoice::FromPath(attachment_),
                              body, "Figures", std::string(mail::kOutgoingMailFile), {}};
    store::CurrentMessage message;
    store::ResetCurrentMessage(message);
    std::string current = "[Untitled]";
    return mail::SendMessage(session, message, current, request);
  }

  void ClearInboxes() const {
    for (const fs::path& dir : recipient_dirs_) fs::remove(dir / "MAIL00.IN");
  }

  const std::vector<fs::path>& recipient_dirs() const { return recipient_dirs_; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  net::ObjectId sender_id_ = 0;
  std::string sys_drive_;
  std::unique_ptr<net::EmulatedNetWare> client_;
  mail::UserTable table_;
  std::vector<std::size_t> picked_;
  std::string attachment_;
  QuietDesktop desktop_;
  std::vector<fs::path> recipient_dirs_;
};

Office& TheOffice() {
  static Office office;
  return office;
}

void RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  Check(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0, "spawn");
  Check(::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, argv[0]);
}

// Between timed runs: empty inboxes, written out so the next run starts clean.
void EmptyInboxesUntimed(benchmark::State& state, Office& office) {
  state.PauseTiming();
  office.ClearInboxes();
  RunProgram({"sync"});
  state.ResumeTiming();
}

// The same message file, copied into each directory by cp; with
// sync_after, followed by sync(1), so that the copies are as durable as
// delivered messages (delivery syncs each copy before it takes a slot).
void CopyWithCp(benchmark::State& state, bool sync_after) {
  Office& office = TheOffice();
  Check(office.Send().AllDelivered(), "send");  // one finished copy to copy from
  const fs::path source = office.root() / "MESSAGE.IN";
  fs::copy_file(office.recipient_dirs().front() / "MAIL00.IN", source, fs::copy_options::overwrite_existing);
  office.ClearInboxes();
  RunProgram({"sync"});
  for (auto _ : state) {
    for (const fs::path& dir : office.recipient_dirs()) RunProgram({"cp", source.string(), (dir / "MAIL00.IN").string()});
    if (sync_after) RunProgram({"sync"});
    EmptyInboxesUntimed(state, office);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRecipients *
                          static_cast<std::int64_t>(kAttachmentBytes));
}

void BM_Cp300Times(benchmark::State& state) { CopyWithCp(state, false); }
BENCHMARK(BM_Cp300Times)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Cp300TimesThenSync(benchmark::State& state) { CopyWithCp(state, true); }
BENCHMARK(BM_Cp300TimesThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SendWithAttachmentTo300(benchmark::State& state) {
  Office& office = TheOffice();
  for (auto _ : state) {
    const mail::SendResult result = office.Send();
    Check(result.AllDelivered() && result.attachment_sent, "send");
    EmptyInboxesUntimed(state, office);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRecipients *
                          static_cast<std::int64_t>(kAttachmentBytes));
}
BENCHMARK(BM_SendWithAttachmentTo300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
