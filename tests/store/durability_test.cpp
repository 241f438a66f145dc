// What survives a failing disk and a killed process: every write, fsync
// and rename of a save, an append and a compaction made to fail in turn,
// and a process killed at many points of a run of appends and deletes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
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
    case posix::Op::Write:
      return "write";
    case posix::Op::Fsync:
      return "fsync";
    case posix::Op::Rename:
      return "rename";
    case posix::Op::Link:
      return "link";
    case posix::Op::Truncate:
      return "truncate";
    case posix::Op::Unlink:
      return "unlink";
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

  // Every file of the directory with its bytes. The mailbox's lock file is
  // named only: it records when the mailbox was opened, which is no part
  // of what an operation keeps or changes.
  Snapshot Take() const {
    Snapshot s;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      s[name] = e.path().extension() == ".OWN" ? std::vector<std::uint8_t>{} : ReadAll(e.path());
    }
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
}

// Operation i of a run of appends and deletes chosen by a fixed seed (each
// operation has its own, so that one can be replayed alone). kill_at > 0
// kills the process with SIGKILL just before the operation's kill_at-th
// write, fsync, rename or truncate. Returns the calls it made, or 0 when it
// failed.
std::size_t Step(Mailbox& box, int i, const std::vector<std::filesystem::path>& incoming, std::size_t kill_at) {
  std::mt19937 random(20261224u + static_cast<unsigned>(i));
  const auto count = static_cast<std::int64_t>(box.ListEntries().entries.size());
  std::size_t calls = 0;
  posix::ScopedFault fault([&](posix::Op) {
    if (++calls == kill_at) ::raise(SIGKILL);
    return 0;
  });
  if (count > 0 && random() % 2 == 0) {
    const auto position = static_cast<std::int64_t>(random() % static_cast<unsigned>(count)) + 1;
    return box.DeleteEntry(position) ? calls : 0;
  }
  return box.AppendEntry(incoming[random() % incoming.size()]) ? calls : 0;
}

TEST_F(DurabilityTest, KilledAnywhereTheMailboxListsTheOldOrTheNewEntries) {
  constexpr int kEntries = 300;
  constexpr int kOperations = 40;
  const std::filesystem::path work = dir_ / "box";
  const std::filesystem::path box_file = work / "1A2B.BOX";
  std::filesystem::create_directory(work);
  std::vector<std::filesystem::path> incoming;
  for (int i = 0; i < 6; ++i) {
    incoming.push_back(Message("in" + std::to_string(i) + ".IN", "new " + std::to_string(i), 1 + 3 * i));
  }
  const auto subjects_of = [](Mailbox& box) {
    const ListResult list = box.ListEntries();
    EXPECT_TRUE(list.result) << list.result.detail;
    std::vector<std::string> out;
    for (const EntryLine& line : list.entries) out.push_back(line.subject);
    return out;
  };
  const auto snapshot = [&](int i) { return dir_ / ("before" + std::to_string(i) + ".BOX"); };

  // The run without a kill: the mailbox before each operation, the entries
  // after it, and the calls it makes.
  std::vector<std::vector<std::string>> states;
  std::vector<std::size_t> calls;
  {
    Mailbox box;
    ASSERT_TRUE(Mailbox::OpenMailbox(work, kOwnId, box));
    for (int i = 0; i < kEntries; ++i) {
      ASSERT_TRUE(box.AppendEntry(Message("MAIL00.IN", "kept " + std::to_string(i), 1 + i % 3)));
    }
    states.push_back(subjects_of(box));
    for (int i = 0; i < kOperations; ++i) {
      std::filesystem::copy_file(box_file, snapshot(i));
      calls.push_back(Step(box, i, incoming, 0));
      ASSERT_GT(calls.back(), 0u) << "operation " << i;
      states.push_back(subjects_of(box));
    }
  }
  int appends = 0;
  int deletes = 0;
  for (std::size_t i = 1; i < states.size(); ++i) (states[i].size() > states[i - 1].size() ? appends : deletes)++;
  ASSERT_GT(appends, 5);
  ASSERT_GT(deletes, 5);

  // Each operation killed before each of its calls, from the state before it.
  int points = 0;
  for (int i = 0; i < kOperations; ++i) {
    for (std::size_t k = 1; k <= calls[static_cast<std::size_t>(i)]; ++k) {
      for (const auto& e : std::filesystem::directory_iterator(work)) std::filesystem::remove(e.path());
      std::filesystem::copy_file(snapshot(i), box_file);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        Mailbox box;
        if (Mailbox::OpenMailbox(work, kOwnId, box)) Step(box, i, incoming, k);
        ::_exit(3);  // not killed
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "operation " << i << " call " << k;
      ++points;
      Mailbox box;
      ASSERT_TRUE(Mailbox::OpenMailbox(work, kOwnId, box));
      const std::vector<std::string> now = subjects_of(box);
      const auto& old_state = states[static_cast<std::size_t>(i)];
      const auto& new_state = states[static_cast<std::size_t>(i) + 1];
      EXPECT_TRUE(now == old_state || now == new_state)
          << "killed at call " << k << " of operation " << i << ": " << now.size() << " entries, expected "
          << old_state.size() << " or " << new_state.size();
      // And the mailbox goes on working after the crash.
      ASSERT_TRUE(box.AppendEntry(incoming[0]));
      ASSERT_TRUE(box.DeleteEntry(1));
      EXPECT_EQ(box.ListEntries().entries.size(), now.size());
    }
  }
  RecordProperty("kill_points", points);
  RecordProperty("states_checked", points);
}

}  // namespace
}  // namespace store

namespace store {
namespace {

// The end of a reading pass over the slots waiting in dir: every one kept.
PassResult KeepEveryWaitingSlot(Mailbox& box, const std::filesystem::path& dir) {
  std::vector<PassFile> files;
  for (int slot = 0; slot < 100; ++slot) {
    char name[16];
    std::snprintf(name, sizeof name, "MAIL%02d.IN", slot);
    struct stat seen {};
    if (::lstat((dir / name).c_str(), &seen) == 0) files.push_back({dir / name, true, StatIdentity(seen)});
  }
  return box.ArchivePass(files);
}

TEST_F(DurabilityTest, APassKilledAtAnyCallArchivesEveryMessageOnceAfterTheNextPass) {
  const std::filesystem::path work = dir_ / "mail";
  std::filesystem::create_directory(work);
  // Two of the three are byte-identical (two sends of one text in one
  // minute): the same bytes in the archive are no proof of the same message.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> slots;
  for (const auto& [name, comment] :
       {std::pair{"MAIL00.IN", "twice"}, std::pair{"MAIL01.IN", "twice"}, std::pair{"MAIL02.IN", "once"}}) {
    slots.emplace_back(name, ReadAll(Message(name, comment, 4)));
  }
  {
    Mailbox box;
    ASSERT_TRUE(Mailbox::OpenMailbox(work, kOwnId, box));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(box.AppendEntry(Message("OLD.IN", "old " + std::to_string(i), 1 + i)));
  }
  const std::vector<std::uint8_t> mailbox_before = ReadAll(work / "1A2B.BOX");
  const auto set_up = [&] {
    for (const auto& e : std::filesystem::directory_iterator(work)) std::filesystem::remove(e.path());
    WriteAll(work / "1A2B.BOX", mailbox_before);
    for (const auto& [name, bytes] : slots) WriteAll(work / name, bytes);
  };
  const auto subjects = [](Mailbox& box) {
    std::vector<std::string> out;
    for (const EntryLine& line : box.ListEntries().entries) out.push_back(line.subject);
    return out;
  };
  const std::vector<std::string> expected = {"old 0", "old 1", "old 2", "old 3", "old 4", "twice", "twice", "once"};
  const auto waiting = [&] {
    int count = 0;
    for (const auto& [name, bytes] : slots) count += std::filesystem::exists(work / name) ? 1 : 0;
    return count;
  };

  // The calls of one whole pass, by kind.
  set_up();
  std::vector<posix::Op> calls;
  {
    Mailbox box;
    ASSERT_TRUE(Mailbox::OpenMailbox(work, kOwnId, box));
    {
      posix::ScopedFault count([&](posix::Op op) {
        calls.push_back(op);
        return 0;
      });
      const PassResult pass = KeepEveryWaitingSlot(box, work);
      ASSERT_TRUE(pass.result) << pass.result.detail;
      ASSERT_EQ(pass.archived, 3);
    }
    ASSERT_EQ(subjects(box), expected);
  }
  ASSERT_EQ(waiting(), 0);
  ASSERT_GE(std::count(calls.begin(), calls.end(), posix::Op::Unlink), 3);

  // Killed in the pass at call k, then (m > 0) the next open killed at its
  // own call m: the open after that still finishes or undoes the pass. The
  // files are made anew for each case (a copy would carry other inodes and
  // times than the record names).
  const auto killed_in = [&](const std::function<void()>& run) {
    const pid_t child = ::fork();
    if (child == 0) {
      run();
      ::_exit(3);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  const auto kill_at = [](std::size_t at) {
    return [at, seen = std::size_t{0}](posix::Op) mutable {
      if (++seen == at) ::raise(SIGKILL);
      return 0;
    };
  };
  int points = 0;
  for (std::size_t k = 1; k <= calls.size(); ++k) {
    for (std::size_t m = 0;; ++m) {
      SCOPED_TRACE("killed at call " + std::to_string(k) + " of " + std::to_string(calls.size()) + " (" +
                   OpName(calls[k - 1]) + "), then the next open at its call " + std::to_string(m));
      set_up();
      ASSERT_TRUE(killed_in([&] {
        Mailbox box;
        if (!Mailbox::OpenMailbox(work, kOwnId, box)) return;
        posix::ScopedFault kill(kill_at(k));
        KeepEveryWaitingSlot(box, work);
      }));
      const bool open_killed = m > 0 && killed_in([&] {
                                 posix::ScopedFault kill(kill_at(m));
                                 Mailbox box;
                                 (void)Mailbox::OpenMailbox(work, kOwnId, box);
                               });
      // A lock file its opener left half-made is the lock file's own
      // concern (tested with it); here only what the pass record does counts.
      for (const auto& e : std::filesystem::directory_iterator(work)) {
        if (e.path().filename().string().find(".OWN") != std::string::npos) std::filesystem::remove(e.path());
      }
      Mailbox box;
      const MailboxResult opened = Mailbox::OpenMailbox(work, kOwnId, box);
      ASSERT_TRUE(opened) << opened.detail;
      const PassResult second = KeepEveryWaitingSlot(box, work);
      EXPECT_TRUE(second.result) << second.result.detail;
      EXPECT_EQ(subjects(box), expected);
      EXPECT_EQ(waiting(), 0);
      ++points;
      if (m > 0 && !open_killed) break;
    }
  }
  RecordProperty("kill_points", points);
}

}  // namespace
}  // namespace store
