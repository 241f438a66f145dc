// A power cut at every point of a send, a reading pass and a compaction:
// the fault seam drops what was not synced (a file's data after its last
// fsync, a directory's names after its last fsync), and what is left must
// be whole, hold everything reported as done, and let the next open and
// pass archive each message exactly once. A kill keeps unsynced data; only
// this shows a missing fsync.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "mail/delivery.h"
#include "mail/reading.h"
#include "posix/fault.h"
#include "reading_fixture.h"
#include "store/kept_attachments.h"
#include "text/hex_id.h"

namespace mail_testing {
namespace {

using platform::Answer;
using Strings = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

class PowerCutTest : public ReadingFixture {
 protected:
  // The files of dir, but for lock files (each open makes its own).
  static Files Take(const std::filesystem::path& dir) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename();
      if (name.find(".OWN") == std::string::npos) files[name] = ReadFile(entry.path().string());
    }
    return files;
  }
  static void Restore(const std::filesystem::path& dir, const Files& files) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
    for (const auto& [name, bytes] : files) WriteFile((dir / name).string(), bytes);
  }

  void Reopen() {
    mailbox_.Close();
    const store::MailboxResult opened = store::Mailbox::OpenMailbox(BobDir(), text::HexId(bob_), mailbox_);
    ASSERT_TRUE(opened) << opened.detail;
  }

  // Reads every waiting message and keeps it; the subjects archived.
  int KeepAll() {
    mail::LoadResult result = Start();
    while (result.outcome == mail::LoadOutcome::Shown) result = Next(Answer::Yes);
    EXPECT_EQ(result.outcome, mail::LoadOutcome::PassEnded);
    EXPECT_TRUE(result.archive.not_archived.empty());
    return result.archive.archived;
  }

  // How many faultable calls op makes (run here, from the state set_up makes).
  static std::size_t Calls(const std::function<void()>& set_up, const std::function<bool()>& op) {
    set_up();
    std::size_t calls = 0;
    {
      const posix::ScopedFault count([&](posix::Op) {
        ++calls;
        return 0;
      });
      EXPECT_TRUE(op());
    }
    return calls;
  }

  // Runs op in a child whose power fails just before its cut_at-th call,
  // or right after op returns when it makes fewer. True when op had
  // reported itself done.
  bool CutAt(std::size_t cut_at, const std::function<bool()>& op) {
    const pid_t child = ::fork();
    if (child == 0) {
      posix::PowerCut power(server_.root() / "stash");
      std::size_t calls = 0;
      const posix::ScopedFault cut([&](posix::Op) {
        if (++calls == cut_at) {
          power.Cut();
          ::_exit(10);
        }
        return 0;
      });
      const bool done = op();
      power.Cut();
      ::_exit(done ? 20 : 21);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 20)) << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 20;
  }
};

TEST_F(PowerCutTest, ASendIsWholeOrAbsentAndKeptOnceReported) {
  const std::filesystem::path source = server_.MailDirectory(alice_) / "$$$.nts";
  WriteIncoming(Incoming("Sent"), source, text::HexId8(bob_) + " ", text::HexId(alice_), server_.root());
  const std::string sent = ReadFile(source.string());
  const Files bob_before = Take(BobDir());
  const auto set_up = [&] {
    mailbox_.Close();
    Restore(BobDir(), bob_before);
    Reopen();
  };
  const auto send = [&] {
    const mail::Identity environment{*alice_station_->client,   desktop_, text::HexId(alice_), "ALICE",
                                     alice_station_->sys_drive, ""};
    return mail::DeliverToUser(environment, source.string(), "BOB", text::HexId(bob_), false).delivered;
  };
  const std::size_t calls = Calls(set_up, send);
  for (std::size_t k = 1; k <= calls + 1; ++k) {
    SCOPED_TRACE("power cut at call " + std::to_string(k) + " of " + std::to_string(calls));
    set_up();
    const bool done = CutAt(k, send);
    const Strings slots = Slots();
    EXPECT_LE(slots.size(), 1u);
    if (done) {
      EXPECT_EQ(slots, Strings{"MAIL00.IN"});
    }
    if (!slots.empty()) {
      EXPECT_EQ(ReadFile(SlotPath(0).string()), sent);
    }
    Reopen();
    EXPECT_EQ(KeepAll(), static_cast<int>(slots.size()));
    EXPECT_EQ(Slots(), Strings{});
  }
}

TEST_F(PowerCutTest, APassArchivesEachMessageOnceWhereverThePowerFails) {
  for (int i = 0; i < 3; ++i) Put(i, Incoming("Old " + std::to_string(i)));
  ASSERT_EQ(KeepAll(), 3);
  // Two byte-identical messages (one text sent twice in a minute) and one other.
  Put(0, Incoming("Twice"));
  std::filesystem::copy_file(SlotPath(0), SlotPath(1));
  Put(2, Incoming("Once"));
  const Strings expected = {"Old 0", "Old 1", "Old 2", "Twice", "Twice", "Once"};
  const Files bob_before = Take(BobDir());
  const auto set_up = [&] {
    mailbox_.Close();
    Restore(BobDir(), bob_before);
    Reopen();
  };
  const auto pass = [&] { return KeepAll() == 3; };
  const std::size_t calls = Calls(set_up, pass);
  ASSERT_EQ(Archived(), expected);
  for (std::size_t k = 1; k <= calls + 1; ++k) {
    SCOPED_TRACE("power cut at call " + std::to_string(k) + " of " + std::to_string(calls));
    set_up();
    const bool done = CutAt(k, pass);
    Reopen();
    if (done) {
      EXPECT_EQ(Archived(), expected);
      EXPECT_EQ(Slots(), Strings{});
    }
    KeepAll();
    EXPECT_EQ(Archived(), expected);
    EXPECT_EQ(Slots(), Strings{});
  }
}

// The attachment file goes in (synced, renamed, the folder synced) before
// the pass is recorded: wherever the power fails, the message is archived
// with its attachment or still waiting, and no stray file stays behind.
TEST_F(PowerCutTest, AKeptAttachmentIsArchivedWithItsMessageOrTheMessageStaysWaiting) {
  Put(0, Incoming("Old"));
  ASSERT_EQ(KeepAll(), 1);
  std::string bytes(3000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
  Put(0, Incoming("With file").Attach(bytes));
  Put(1, Incoming("Plain"));
  const Strings expected = {"Old", "With file", "Plain"};
  const Files bob_before = Take(BobDir());
  const std::filesystem::path folder = BobDir() / store::AttachmentFolderName(text::HexId(bob_));
  const auto set_up = [&] {
    mailbox_.Close();
    std::filesystem::remove_all(folder);
    Restore(BobDir(), bob_before);
    Reopen();
  };
  // The attachment of entry i as kept, or nothing.
  const auto kept = [&](std::size_t i) -> std::optional<std::string> {
    const std::optional<std::vector<std::string>> keys = mailbox_.AttachmentKeys();
    const store::AttachmentFolder opened = store::AttachmentFolder::Open(BobDir(), text::HexId(bob_), false);
    if (!keys || i >= keys->size()) return std::nullopt;
    std::optional<store::KeptAttachment> found = opened.Find((*keys)[i]);
    if (!found) return std::nullopt;
    std::string read(static_cast<std::size_t>(found->length), '\0');
    ::pread(found->fd.get(), read.data(), read.size(), static_cast<off_t>(store::kAttachmentPreamble));
    return read;
  };
  const auto folder_files = [&] {
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
  };
  const auto pass = [&] {
    desktop_.ExpectBox(Answer::Ok);  // the attachment notice
    return KeepAll() == 2;
  };
  const std::size_t calls = Calls(set_up, pass);
  ASSERT_EQ(Archived(), expected);
  ASSERT_EQ(kept(1), bytes);
  for (std::size_t k = 1; k <= calls + 1; ++k) {
    SCOPED_TRACE("power cut at call " + std::to_string(k) + " of " + std::to_string(calls));
    set_up();
    const bool done = CutAt(k, pass);
    Reopen();
    const Strings now = Archived();
    if (done) {
      EXPECT_EQ(now, expected);
    }
    if (now == expected) {
      EXPECT_TRUE(kept(1) == bytes);
    } else {
      EXPECT_EQ(now, Strings{"Old"});
      EXPECT_EQ(Slots(), (Strings{"MAIL00.IN", "MAIL01.IN"}));
    }
    EXPECT_EQ(folder_files(), now == expected ? 1u : 0u);  // swept on the open
    if (!Slots().empty()) desktop_.ExpectBox(Answer::Ok);
    KeepAll();
    EXPECT_EQ(Archived(), expected);
    EXPECT_TRUE(kept(1) == bytes);
    EXPECT_EQ(folder_files(), 1u);
    EXPECT_EQ(Slots(), Strings{});
  }
}

// An attachment that cannot be kept keeps its message waiting; the other
// messages of the pass are archived.
TEST_F(PowerCutTest, AMessageWhoseAttachmentCannotBeKeptStaysWaiting) {
  Put(0, Incoming("With file").Attach(std::string(700, 'a')));
  Put(1, Incoming("Plain"));
  desktop_.ExpectBox(Answer::Ok);  // the attachment notice
  mail::LoadResult result = Start();
  ASSERT_EQ(result.outcome, mail::LoadOutcome::Shown);
  result = Next(Answer::Yes);
  ASSERT_EQ(result.outcome, mail::LoadOutcome::Shown);
  desktop_.ExpectBox(Answer::Yes);  // the keep prompt
  desktop_.ExpectBox(Answer::Ok);   // "Archive Error !"
  {
    const posix::ScopedFault no_rename([](posix::Op op) { return op == posix::Op::Rename ? EIO : 0; });
    result = mail::NextMail(*session_, reading_);
  }
  ASSERT_EQ(result.outcome, mail::LoadOutcome::PassEnded);
  ASSERT_EQ(result.archive.not_archived.size(), 1u);
  EXPECT_EQ(result.archive.not_archived[0].file_name, "MAIL00.IN");
  EXPECT_NE(result.archive.not_archived[0].reason.find("cannot keep its attachment"), std::string::npos)
      << result.archive.not_archived[0].reason;
  EXPECT_EQ(Archived(), Strings{"Plain"});
  EXPECT_EQ(Slots(), Strings{"MAIL00.IN"});
  const std::filesystem::path folder = BobDir() / store::AttachmentFolderName(text::HexId(bob_));
  EXPECT_TRUE(std::filesystem::is_empty(folder));  // no fresh file left
}

TEST_F(PowerCutTest, ACompactionLeavesTheOldOrTheNewMailboxAndKeepsAReportedOne) {
  for (int i = 0; i < 4; ++i) Put(i, Incoming("Entry " + std::to_string(i)));
  ASSERT_EQ(KeepAll(), 4);
  const Files bob_before = Take(BobDir());
  const Strings old_state = Archived();
  const Strings new_state = {"Entry 0", "Entry 2", "Entry 3"};
  const auto set_up = [&] {
    mailbox_.Close();
    Restore(BobDir(), bob_before);
    Reopen();
  };
  const auto compact = [&] { return static_cast<bool>(mailbox_.DeleteEntry(2)); };
  const std::size_t calls = Calls(set_up, compact);
  ASSERT_EQ(Archived(), new_state);
  for (std::size_t k = 1; k <= calls + 1; ++k) {
    SCOPED_TRACE("power cut at call " + std::to_string(k) + " of " + std::to_string(calls));
    set_up();
    const bool done = CutAt(k, compact);
    Reopen();
    const Strings now = Archived();
    if (done) {
      EXPECT_EQ(now, new_state);
    } else {
      EXPECT_TRUE(now == old_state || now == new_state) << now.size() << " entries";
    }
    // And it goes on working.
    Put(0, Incoming("After"));
    EXPECT_EQ(KeepAll(), 1);
  }
}

}  // namespace
}  // namespace mail_testing
