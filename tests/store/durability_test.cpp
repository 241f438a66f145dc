// What survives a failing disk and a killed process: every write, fsync
// and rename of a save, an append and a compaction made to fail in turn,
// and a process killed at many points of a run of appends and deletes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "posix/fault.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "store_fixture.h"

namespace store {
namespace {

constexpr std::string_view kOwnId = "1A2B";

using Snapshot = std::map<std::string, std::vector<std::uint8_t>>;

const char* OpName(posix::Op op) {
  switch (op) {
    case posix::Op::Write: return "write";
    case posix::Op::Fsync: return "fsync";
    case posix::Op::Rename: return "rename";
    case posix::Op::Link: return "link";
    case posix::Op::Truncate: return "truncate";
  }
  return "";
}

class DurabilityTest : public store_test::TempDirTest {
 protected:
  // A message file whose subject is comment, with lines of text.
  std::filesystem::path Message(const std::string& name, const std::string& comment, int lines) {
    CurrentMessage m;
    ResetCurrentMessage(m, 0);
    m.RecipientIds = "00001A2B ";
    std::string body;
    for (int i = 0; i < lines; ++i) body += comment + " line " + std::to_string(i) + "\r\n";
    MailFileContent c;
    c.body = body;
    c.comment = comment;
    c.own_login_name = "BOB";
    c.own_object_id = "77";
    c.date_time_text = "05-03-2024 14:30:00";
    EXPECT_TRUE(WriteMailFile(m, Path(name), c));
    return Path(name);
  }

  // Every file of the directory with its bytes.
  Snapshot Take() const {
    Snapshot s;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) s[e.path().filename().string()] = ReadAll(e.path());
    return s;
  }
};

// One operation under test: set-up, the operation (true when it reports
// success), and the errno it reports.
struct Operation {
  const char* name;
  std::function<void()> set_up;
  std::function<posix::Status()> run;  // ok, or the failure it reports
};

TEST_F(DurabilityTest, EveryFailingStepLeavesThePreviousStateWholeAndIsReported) {
  const int errors[] = {ENOSPC, EIO, EDQUOT, EACCES};
  Mailbox box;
  CurrentMessage message;
  std::vector<Operation> operations;
  operations.push_back({"save",
                        [&] {
                          std::filesystem::remove_all(dir_);
                          std::filesystem::create_directory(dir_);
                          Message("KEEP.NTS", "previous", 3);
                        },
                        [&] {
                          ResetCurrentMessage(message, 0);
                          static const std::string body(500, 'n');
                          MailFileContent c;
                          c.body = body;
                          c.comment = "new";
                          return WriteMailFile(message, Path("KEEP.NTS"), c).status;
                        }});
  const auto mailbox_of = [&](int entries) {
    return [&, entries] {
      box.Close();
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directory(dir_);
      ASSERT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, box));
      for (int i = 0; i < entries; ++i) {
        ASSERT_TRUE(box.AppendEntry(Message("MAIL00.IN", "entry " + std::to_string(i), 1 + i % 4)));
      }
      Message("MAIL00.IN", "incoming", 5);
      ASSERT_TRUE(box.ListEntries().result);
    };
  };
  operations.push_back({"append", mailbox_of(4), [&] { return box.AppendEntry(Path("MAIL00.IN")).status; }});
  operations.push_back({"compaction", mailbox_of(6), [&] { return box.DeleteEntry(2).status; }});

  int points = 0;
  int states = 0;
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    // The calls the operation makes, in order, and the state it leaves.
    op.set_up();
    const Snapshot before = Take();
    std::vector<posix::Op> calls;
    {
      posix::ScopedFault count([&](posix::Op called) {
        calls.push_back(called);
        return 0;
      });
      ASSERT_TRUE(op.run().ok());
    }
    const Snapshot after = Take();
    ASSERT_NE(before, after);
    ASSERT_GE(calls.size(), 3u);
    for (std::size_t n = 0; n < calls.size(); ++n) {
      SCOPED_TRACE("call " + std::to_string(n + 1) + " of " + std::to_string(calls.size()) + ": " + OpName(calls[n]));
      op.set_up();
      const int error = errors[n % std::size(errors)];
      std::size_t seen = 0;
      posix::Status reported;
      {
        posix::ScopedFault fault([&](posix::Op) { return seen++ == n ? error : 0; });
        reported = op.run();
      }
      ++points;
      EXPECT_EQ(reported.error, error) << reported.Describe();
      // Only the directory sync after the rename comes too late to keep
      // the old state; the new one is then whole, and the failure told.
      const bool after_rename = n > 0 && calls[n - 1] == posix::Op::Rename;
      const Snapshot now = Take();
      if (after_rename) {
        EXPECT_EQ(now, after);
      } else {
        EXPECT_EQ(now, before);
      }
      ++states;
      // The mailbox is still held and usable: the same operation now works.
      if (std::string_view(op.name) != "save") {
        Mailbox other;
        EXPECT_EQ(Mailbox::OpenMailbox(dir_, kOwnId, other).outcome, MailboxOutcome::InUse);
        if (!after_rename) {
          ASSERT_TRUE(op.run().ok());
          EXPECT_EQ(Take(), after);
          ++states;
        }
      }
    }
  }
  box.Close();
  RecordProperty("fault_points", points);
  RecordProperty("states_checked", states);
  EXPECT_GE(points, 15);
}

// A run of appends and deletes chosen by a fixed seed, on a mailbox of a
// few hundred entries; kill_at > 0 kills the process with SIGKILL just
// before its kill_at-th write, fsync, rename or truncate.
struct SeededRun {
  std::filesystem::path dir;
  std::vector<std::filesystem::path> incoming;
  int operations = 0;
  unsigned seed = 0;

  // The calls made before each operation ended (ends[i] for operation i).
  std::vector<std::size_t> Execute(std::size_t kill_at) const {
    std::vector<std::size_t> ends;
    std::size_t calls = 0;
    posix::ScopedFault fault([&](posix::Op) {
      if (++calls == kill_at) ::raise(SIGKILL);
      return 0;
    });
    Mailbox box;
    if (!Mailbox::OpenMailbox(dir, kOwnId, box)) return ends;
    std::mt19937 random(seed);
    for (int i = 0; i < operations; ++i) {
      const ListResult list = box.ListEntries();
      const auto count = static_cast<std::int64_t>(list.entries.size());
      if (count > 0 && random() % 2 == 0) {
        const auto position = static_cast<std::int64_t>(random() % static_cast<unsigned>(count)) + 1;
        if (!box.DeleteEntry(position)) return ends;
      } else {
        if (!box.AppendEntry(incoming[random() % incoming.size()])) return ends;
      }
      ends.push_back(calls);
    }
    return ends;
  }
};

TEST_F(DurabilityTest, KilledAnywhereTheMailboxListsTheOldOrTheNewEntries) {
  constexpr int kEntries = 300;
  constexpr int kOperations = 12;
  const std::filesystem::path work = dir_ / "box";
  const std::filesystem::path spare = dir_ / "spare.BOX";
  std::filesystem::create_directory(work);
  SeededRun run{work, {}, kOperations, 20261224};
  for (int i = 0; i < 6; ++i) {
    run.incoming.push_back(Message("in" + std::to_string(i) + ".IN", "new " + std::to_string(i), 1 + 3 * i));
  }
  {
    Mailbox box;
    ASSERT_TRUE(Mailbox::OpenMailbox(work, kOwnId, box));
    for (int i = 0; i < kEntries; ++i) {
      ASSERT_TRUE(box.AppendEntry(Message("MAIL00.IN", "kept " + std::to_string(i), 1 + i % 3)));
    }
  }
  std::filesystem::copy_file(work / "1A2B.BOX", spare);
  const auto restore = [&] {
    for (const auto& e : std::filesystem::directory_iterator(work)) std::filesystem::remove(e.path());
    std::filesystem::copy_file(spare, work / "1A2B.BOX");
  };

  // A run without a kill gives the state after each operation.
  const auto subjects_in = [](const std::filesystem::path& d) {
    Mailbox box;
    const MailboxResult opened = Mailbox::OpenMailbox(d, kOwnId, box);
    EXPECT_TRUE(opened) << opened.detail;
    const ListResult list = box.ListEntries();
    EXPECT_TRUE(list.result) << list.result.detail;
    std::vector<std::string> out;
    for (const EntryLine& line : list.entries) out.push_back(line.subject);
    return out;
  };
  std::vector<std::vector<std::string>> states{subjects_in(work)};
  std::vector<std::size_t> ends;
  {
    SeededRun step = run;
    for (int i = 1; i <= kOperations; ++i) {
      restore();
      step.operations = i;
      ends = step.Execute(0);
      ASSERT_EQ(ends.size(), static_cast<std::size_t>(i));
      states.push_back(subjects_in(work));
    }
  }
  ASSERT_EQ(states.front().size(), static_cast<std::size_t>(kEntries));

  // Every call near the start or end of an operation, and a fixed sample
  // of the many index writes of a compaction in between.
  std::vector<std::size_t> points;
  std::mt19937 sample(7);
  for (std::size_t k = 1; k <= ends.back(); ++k) {
    bool near = false;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const std::size_t start = i == 0 ? 0 : ends[i - 1];
      near = near || (k <= start + 4 && k > start) || (k + 4 > ends[i] && k <= ends[i]);
    }
    if (near || sample() % 16 == 0) points.push_back(k);
  }

  int checked = 0;
  for (const std::size_t k : points) {
    restore();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      run.Execute(k);
      ::_exit(3);  // not killed: the point lies past the run
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "point " << k << " status " << status;
    // Operation i (from 0) was under way: its old or its new state.
    std::size_t i = 0;
    while (ends[i] < k) ++i;
    const std::vector<std::string> now = subjects_in(work);
    EXPECT_TRUE(now == states[i] || now == states[i + 1])
        << "killed at call " << k << " in operation " << i + 1 << ": " << now.size() << " entries, expected "
        << states[i].size() << " or " << states[i + 1].size();
    ++checked;
    // And the mailbox goes on working after the crash.
    if (checked % 25 == 0) {
      Mailbox box;
      ASSERT_TRUE(Mailbox::OpenMailbox(work, kOwnId, box));
      ASSERT_TRUE(box.DeleteEntry(1));
      ASSERT_TRUE(box.AppendEntry(run.incoming[0]));
      EXPECT_EQ(box.ListEntries().entries.size(), now.size());
    }
  }
  RecordProperty("kill_points", static_cast<int>(points.size()));
  RecordProperty("states_checked", checked);
  RecordProperty("calls_in_run", static_cast<int>(ends.back()));
  EXPECT_GE(checked, 100);
}

}  // namespace
}  // namespace store
