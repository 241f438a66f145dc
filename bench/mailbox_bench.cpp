// Listing and compacting a full mailbox (240 entries of 400 lines), against
// a plain synced copy of the same file: compaction should cost about one
// sequential rewrite.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "posix/fd.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "store/record_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOwnId = "1A2B";
constexpr int kEntries = 240;
constexpr int kLines = 400;

// A full mailbox, built once per run in a scratch directory.
class FullMailbox {
 public:
  FullMailbox() {
    std::string pattern = (fs::temp_directory_path() / "kestrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    fs::create_directories(dir_ / "template");
    std::string body;
    for (int i = 0; i < kLines; ++i) {
      body += "Line " + std::to_string(i) + " of an archived message, long enough to be typical.\r\n";
    }
    store::Mailbox box;
    if (!store::Mailbox::OpenMailbox(dir_ / "template", kOwnId, box)) std::abort();
    for (int e = 0; e < kEntries; ++e) {
      store::CurrentMessage m;
      store::ResetCurrentMessage(m, 0);
      m.RecipientIds = "00001A2B ";
      store::MailFileContent c;
      c.body = body;
      const std::string comment = "Message " + std::to_string(e);
      c.comment = comment;
      c.own_login_name = "BOB";
      c.own_object_id = "77";
      c.date_time_text = "05-03-2024 14:30:00";
      if (!store::WriteMailFile(m, dir_ / "MAIL00.IN", c) || !box.AppendEntry(dir_ / "MAIL00.IN")) std::abort();
    }
    template_ = dir_ / "template" / store::MailboxFileName(kOwnId);
  }
  ~FullMailbox() { fs::remove_all(dir_); }

  const fs::path& dir() const { return dir_; }
  const fs::path& file() const { return template_; }
  // A fresh copy of the full mailbox in the working directory.
  void Restore() const {
    fs::copy_file(template_, dir_ / store::MailboxFileName(kOwnId), fs::copy_options::overwrite_existing);
  }

 private:
  fs::path dir_;
  fs::path template_;
};

const FullMailbox& Full() {
  static const FullMailbox full;
  return full;
}

void BM_ListEntries(benchmark::State& state) {
  Full().Restore();
  store::Mailbox box;
  if (!store::Mailbox::OpenMailbox(Full().dir(), kOwnId, box)) std::abort();
  for (auto _ : state) {
    store::ListResult list = box.ListEntries();
    if (list.entries.size() != kEntries) std::abort();
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListEntries)->Unit(benchmark::kMicrosecond);

void BM_DeleteEntry(benchmark::State& state) {
  const auto position = state.range(0);
  const auto bytes = static_cast<std::int64_t>(fs::file_size(Full().file()));
  for (auto _ : state) {
    state.PauseTiming();
    Full().Restore();
    store::Mailbox box;
    if (!store::Mailbox::OpenMailbox(Full().dir(), kOwnId, box)) std::abort();
    state.ResumeTiming();
    if (!box.DeleteEntry(position)) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
// The first entry (everything moves) and the last.
BENCHMARK(BM_DeleteEntry)->Arg(1)->Arg(kEntries)->Unit(benchmark::kMillisecond);

// The reference: one sequential copy of the same file, synced and renamed
// into place with the directory synced, after the same set-up as above
// (whose dirty pages a sync may have to write too).
void PlainCopy() {
  const fs::path target = Full().dir() / "copy.BOX";
  const fs::path temp = Full().dir() / "copy.TMP";
  const auto bytes = static_cast<std::int64_t>(fs::file_size(Full().file()));
  std::vector<std::uint8_t> buffer(1 << 16);
  store::RecordFile in = store::RecordFile::Open(Full().file(), store::OpenMode::Read);
  store::RecordFile out = store::RecordFile::Open(temp, store::OpenMode::CreateEmpty);
  for (std::int64_t at = 0; at < bytes; at += static_cast<std::int64_t>(buffer.size())) {
    const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), bytes - at);
    const std::span<std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(n));
    if (in.ReadBytes(at, chunk) != store::IoStatus::Ok || out.WriteBytes(at, chunk) != store::IoStatus::Ok) {
      std::abort();
    }
  }
  if (out.Sync() != store::IoStatus::Ok) std::abort();
  fs::rename(temp, target);
  if (posix::SyncDirectory(Full().dir()) != 0) std::abort();
}

void BM_PlainCopy(benchmark::State& state) {
  const auto bytes = static_cast<std::int64_t>(fs::file_size(Full().file()));
  for (auto _ : state) {
    state.PauseTiming();
    Full().Restore();
    state.ResumeTiming();
    PlainCopy();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

// Deleting the first entry and the plain copy side by side in every
// iteration (the machines are noisy): ratio is the compaction's time over
// the copy's.
void BM_DeleteFirstVsPlainCopy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration deleting{}, copying{};
  for (auto _ : state) {
    Full().Restore();
    const auto copy_start = Clock::now();
    PlainCopy();
    const auto copied = Clock::now() - copy_start;
    Full().Restore();
    store::Mailbox box;
    if (!store::Mailbox::OpenMailbox(Full().dir(), kOwnId, box)) std::abort();
    const auto delete_start = Clock::now();
    if (!box.DeleteEntry(1)) std::abort();
    const auto deleted = Clock::now() - delete_start;
    deleting += deleted;
    copying += copied;
    state.SetIterationTime(std::chrono::duration<double>(deleted).count());
  }
  state.counters["ratio"] = std::chrono::duration<double>(deleting).count() /
                            std::chrono::duration<double>(copying).count();
}
BENCHMARK(BM_DeleteFirstVsPlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond);

// The exclusive open of start-up and the close: the lock of the open file,
// and the lock file created, synced and removed beside the mailbox.
void BM_OpenAndClose(benchmark::State& state) {
  Full().Restore();
  for (auto _ : state) {
    store::Mailbox box;
    if (!store::Mailbox::OpenMailbox(Full().dir(), kOwnId, box)) std::abort();
    box.Close();
  }
}
BENCHMARK(BM_OpenAndClose)->Unit(benchmark::kMicrosecond);

}  // namespace
