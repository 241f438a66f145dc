// kestrel-cli list on a mail directory holding 100 waiting messages among
// 10,000 unrelated files, beside its reference `ls -f` of that directory:
// whole processes, started in turn (interleaved) for a number of rounds,
// compared by their medians.
//
//   list_bench [ROUNDS] [OTHER-KESTREL-CLI...]
//
// Each other kestrel-cli named (one built from an earlier commit, say) is
// run in the same rounds on the same directory, so that a before/after
// pair of ratios comes from one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/server.h"
#include "net/workstation.h"
#include "run_program.h"
#include "store/mail_file.h"
#include "text/hex_id.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSlots = 100;
constexpr int kUnrelatedFiles = 10'000;

using Clock = std::chrono::steady_clock;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "list_bench: %s\n", what);
    std::exit(1);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double TimeOf(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
  const auto start = Clock::now();
  bench::RunProgram(args, environment);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
  std::vector<std::string> lists = {KESTREL_CLI};
  for (int i = 2; i < argc; ++i) lists.emplace_back(argv[i]);

  std::string pattern = (fs::temp_directory_path() / "kestrel-list-bench-XXXXXX").string();
  Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  const fs::path root = pattern;
  const fs::path server = root / "server", station = root / "station";
  Check(net::CreateServer(server, {.name = "BENCH"}).ok(), "server");
  const auto user = net::AddUser(server, "READER");
  Check(user.ok(), "user");
  Check(net::Login(station, server, "READER").ok(), "login");
  const fs::path mail_dir = net::VolumeRoot(server) / "MAIL" / text::HexId(user.value());
  for (int slot = 0; slot < kSlots; ++slot) {
    store::CurrentMessage message;
    store::ResetCurrentMessage(message, 0);
    message.RecipientIds = text::HexId(user.value()) + " ";
    const std::string comment = "Message " + std::to_string(slot);
    store::MailFileContent content;
    content.body = "A line of a waiting message.\r\nAnd another one.";
    content.comment = comment;
    content.own_login_name = "SENDER";
    content.own_object_id = "77";
    content.date_time_text = "05-03-2024 14:30:00";
    char name[16];
    std::snprintf(name, sizeof name, "MAIL%02d.IN", slot);
    Check(static_cast<bool>(store::WriteMailFile(message, mail_dir / name, content)), "message");
  }
  for (int i = 0; i < kUnrelatedFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05d.DAT", i);
    std::ofstream(mail_dir / name).put('x');
  }

  const std::vector<std::string> environment = {"NW_WORKSTATION=" + station.string()};
  // Command 0 is the reference; each round starts one further along, so
  // that none always runs right after another.
  const std::size_t commands = lists.size() + 1;
  std::vector<std::vector<double>> times(commands);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t step = 0; step < commands; ++step) {
      const std::size_t i = (step + static_cast<std::size_t>(round)) % commands;
      times[i].push_back(i == 0 ? TimeOf({"ls", "-f", mail_dir.string()})
                                : TimeOf({lists[i - 1], "list"}, environment));
    }
  }
  const double reference = Median(times[0]);
  std::printf("%d rounds, medians: ls -f %.2f ms\n", rounds, reference);
  for (std::size_t i = 1; i < commands; ++i) {
    const double median = Median(times[i]);
    std::printf("%s list: %.2f ms, %.2fx ls -f\n", lists[i - 1].c_str(), median, median / reference);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
