/*
 * Checks how a file becomes the attachment of an outgoing message. CheckAttachmentFile accepts or
 * refuses it by existence and size, AttachmentChoice splits its path, and AppendAttachment copies
 * its bytes behind the message's body records and enters name and length in the header. The append
 * tests share a message file that SetUp writes afresh, and they compare its bytes and header
 * before and after the copy. Boxes go to a scripted desktop, where the answer has to be queued
 * before the call that shows the box.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "mail/attachment.h"
#include "posix/fault.h"
#include "scripted_desktop.h"
#include "store/mail_file.h"
#include "store/record_file.h"

namespace mail {
namespace {

using mail_testing::MakeFileOfSize;
using mail_testing::ReadFile;
using mail_testing::TempDir;
using mail_testing::WriteFile;
using platform::Answer;
using platform::Icon;

// Acceptance and box are independent: a file of 2,000,001 bytes is accepted and still shows one.
// With an empty text the title and icon are not compared.
struct SizeCase {
  std::uintmax_t size;
  bool accepted;
  std::string_view text;  // empty: no box
  std::string_view title;
  Icon icon;
};

// Test names carry the printed case: the size, the same from build to build.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.size << " bytes"; }

class AttachmentSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(AttachmentSizeTest, LimitsAtTheirExactBoundaries) {
  const SizeCase& c = GetParam();
  TempDir dir;
  const std::string file = dir / "data.bin";
  MakeFileOfSize(file, c.size);
  testing_support::ScriptedDesktop desktop;
  // The answer is queued only for sizes that should show a box.
  if (!c.text.empty()) desktop.ExpectBox(Answer::Ok);

  EXPECT_EQ(CheckAttachmentFile(desktop, file), c.accepted);

  // Box and beep go together: either neither happens or exactly one of each.
  if (c.text.empty()) {
    EXPECT_TRUE(desktop.boxes().empty());
    EXPECT_EQ(desktop.beeps(), 0);
  } else {
    ASSERT_EQ(desktop.boxes().size(), 1u);
    const platform::MessageBoxSpec& box = desktop.boxes()[0].box;
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.buttons, platform::Buttons::Ok);
    EXPECT_EQ(desktop.beeps(), 1);
  }
}

// Spelled out here, not taken from the code: a typo there must fail.
constexpr const char* kLargeFileBox =
    "WARNING This Is A Large File  !\r\n\r\nLarge atachment files may slow down your network when\r\n"
    "distributed to other users. Your maximum file size is\r\n5 Meg. Please compress these files where posible.";

// Each limit is tried at its last allowed size and one byte beyond. 0 is refused, 1 to 2,000,000
// pass silently, 2,000,001 to 5,000,000 pass with a box, and 5,000,001 is refused. The limits are
// decimal, so 5 Meg here means 5,000,000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AttachmentSizeTest,
    testing::Values(SizeCase{0, false, "The Atachment File Is 0 Bytes\r\n\r\nFile attachments must contain data.",
                             "Atachment Error !", Icon::Stop},
                    SizeCase{1, true, {}, {}, Icon::None}, SizeCase{2'000'000, true, {}, {}, Icon::None},
                    SizeCase{2'000'001, true, kLargeFileBox, "Information !", Icon::Information},
                    SizeCase{5'000'000, true, kLargeFileBox, "Information !", Icon::Information},
                    SizeCase{5'000'001, false,
                             "The Attachment File Is To Big\r\n\r\nPlease compress the file or break it into\r\n"
                             "smaller parts. Your maximum file size is 5 Meg.",
                             "Attachment Error !", Icon::Stop}));

TEST(CheckAttachmentFile, MissingFileOrDirectoryIsNotFound) {
  TempDir dir;
  // An empty path, an absent name and an existing directory all end in the same box. The desktop
  // is new for each path, so the count of one box holds every time.
  for (const std::string& path : {std::string(), dir / "absent.txt", dir.path().string()}) {
    testing_support::ScriptedDesktop desktop;
    desktop.ExpectBox(Answer::Ok);
    EXPECT_FALSE(CheckAttachmentFile(desktop, path)) << path;
    ASSERT_EQ(desktop.boxes().size(), 1u);
    EXPECT_EQ(desktop.boxes()[0].box.text, "File Attachment Not Found.\r\nPlease verify path and filename.");
    EXPECT_EQ(desktop.boxes()[0].box.title, "Send Error !");
    EXPECT_EQ(desktop.boxes()[0].box.icon, Icon::Stop);
  }
}

TEST(AttachmentChoice, SplitsAtTheLastSeparator) {
  const AttachmentChoice unix_path = AttachmentChoice::FromPath("/home/ann/report.txt");
  EXPECT_EQ(unix_path.directory, "/home/ann/");
  EXPECT_EQ(unix_path.file_name, "report.txt");
  const AttachmentChoice dos_path = AttachmentChoice::FromPath("F:\\PUBLIC\\X.DOC");
  EXPECT_EQ(dos_path.directory, "F:\\PUBLIC\\");
  EXPECT_EQ(dos_path.FullPath(), "F:\\PUBLIC\\X.DOC");
  EXPECT_TRUE(AttachmentChoice::FromPath("").empty());
}

// An outgoing message file as the send writes it, before the attachment.
class AppendAttachmentTest : public testing::Test {
 protected:
  void SetUp() override {
    mail_file_ = dir_ / "$$$.NTS";
    store::CurrentMessage message;
    store::ResetCurrentMessage(message);
    message.RecipientIds = "0000000A ";
    const std::string body(300, 'x');  // three body records
    store::MailFileContent content;
    content.body = body;
    content.comment = "Report";
    content.own_login_name = "ANN";
    content.own_object_id = "B";
    ASSERT_TRUE(store::WriteMailFile(message, mail_file_, content));
    records_ = ReadFile(mail_file_).size();
  }

  // Opens the file anew on each call, so the tests see the header as it stands on disk. Records
  // count from 1, and the header is the first.
  store::HeaderRecord Header() {
    store::RecordFile file = store::RecordFile::Open(mail_file_, store::OpenMode::Read);
    store::HeaderRecord header;
    EXPECT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    return header;
  }

  TempDir dir_;
  std::string mail_file_;
  // The length of the message file in bytes before any attachment, not a number of records; the
  // attachment has to start at this offset.
  std::size_t records_ = 0;
  testing_support::ScriptedDesktop desktop_;
};

TEST_F(AppendAttachmentTest, BytesFollowTheLastBodyRecordAndTheHeaderNamesThem) {
  // The copy works in blocks of 640 bytes: 640 fills one exactly, and 641 leaves a single byte for
  // a second.
  for (const std::size_t size : {640u, 641u}) {
    // Writes the message file again, so that the second size does not land behind the first
    // attachment.
    SetUp();
    std::string bytes;
    // Since 7 is odd, the pattern passes through all 256 byte values before it repeats. Zero bytes
    // and line ends must therefore come through unchanged.
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7) % 256);
    const std::string attachment_path = dir_ / "quarterly-report.xls";
    WriteFile(attachment_path, bytes);
    const AttachmentChoice choice = AttachmentChoice::FromPath(attachment_path);

    ASSERT_TRUE(AppendAttachment(desktop_, choice, attachment_path, mail_file_));

    const store::HeaderRecord header = Header();
    // The name field holds 12 characters, so a longer name is cut there and can lose its
    // extension.
    EXPECT_EQ(header.AttachmentName(), "quarterly-re");
    EXPECT_EQ(header.AttachmentLength(), static_cast<double>(size));
    // The offset is worked out from the header's record count, as a reader has to find it.
    // Equality with the old length proves that there is neither gap nor overlap.
    const std::uint64_t offset = store::AttachmentOffset(static_cast<std::uint64_t>(header.BodyRecordCount()));
    EXPECT_EQ(offset, records_);
    EXPECT_EQ(ReadFile(mail_file_).substr(offset), bytes) << size;
    EXPECT_TRUE(desktop_.boxes().empty());
  }
}

// Host file names are UTF-8; the header's text fields are code page 1252.
TEST_F(AppendAttachmentTest, TheNameIsStoredInCodePage1252) {
  const std::string attachment_path = dir_ / "Caf\xC3\xA9 \xE2\x82\xAC.txt";
  WriteFile(attachment_path, "menu");
  ASSERT_TRUE(AppendAttachment(desktop_, AttachmentChoice::FromPath(attachment_path), attachment_path, mail_file_));
  // The two UTF-8 bytes of the accented e become E9 and the three of the euro sign become 80. That
  // makes 10 characters, and two blanks fill the field to 12.
  EXPECT_EQ(Header().AttachmentName(), "Caf\xE9 \x80.txt  ");
}

TEST_F(AppendAttachmentTest, LargeFileShowsTheInformationBoxAgain) {
  const std::string attachment_path = dir_ / "BIG.BIN";
  MakeFileOfSize(attachment_path, 2'000'001);
  // AppendAttachment shows the size box itself, even if the file was checked earlier, so it needs
  // an answer of its own.
  desktop_.ExpectBox(Answer::Ok);
  ASSERT_TRUE(AppendAttachment(desktop_, AttachmentChoice::FromPath(attachment_path), attachment_path, mail_file_));
  ASSERT_EQ(desktop_.boxes().size(), 1u);
  EXPECT_EQ(desktop_.boxes()[0].box.title, "Information !");
  EXPECT_EQ(ReadFile(mail_file_).size(), records_ + 2'000'001);
}

TEST_F(AppendAttachmentTest, FileLockedByAnotherProgramIsRefusedAndTheHeaderSaysNone) {
  const std::string attachment_path = dir_ / "LOCKED.TXT";
  WriteFile(attachment_path, "held open for writing elsewhere");
  // Opened for reading and writing because a write lock needs a writable descriptor. It stays open
  // across the call, since closing it would release the lock.
  const int holder = ::open(attachment_path.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An open file description lock conflicts even within one process, where an ordinary F_SETLK
  // lock would not, so the test can play the other program itself. The zeroed start and length
  // cover the whole file.
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
  desktop_.ExpectBox(Answer::Ok);

  EXPECT_FALSE(AppendAttachment(desktop_, AttachmentChoice::FromPath(attachment_path), attachment_path, mail_file_));
  ::close(holder);

  ASSERT_EQ(desktop_.boxes().size(), 1u);
  EXPECT_EQ(desktop_.boxes()[0].box.text, "File Attachment Locked By Another Application.");
  EXPECT_EQ(desktop_.boxes()[0].box.title, "Attachment Error !");
  EXPECT_EQ(desktop_.boxes()[0].box.icon, Icon::Stop);
  // A length of zero marks a message without attachment, so the file can still be sent as plain
  // mail.
  EXPECT_EQ(Header().AttachmentLength(), 0.0);
}

// A copy that fails at any write (a block, or the header naming the
// attachment) leaves the outgoing file exactly as it was: no stray bytes
// travel with a message sent without its attachment, and the box's detail
// tells the real cause.
TEST_F(AppendAttachmentTest, AFailedCopyCutsTheFileBackToItsBodyAndKeepsTheCause) {
  const std::string attachment_path = dir_ / "THREE.BLK";
  WriteFile(attachment_path, std::string(1300, 'a'));  // 640 + 640 + 20, then the header
  const std::string before = ReadFile(mail_file_);
  struct Case {
    int failing_write;
    int error;
    std::string detail;
  };
  // Case 4 is the furthest point: all 1300 bytes are already in the file when the header write
  // fails, and they must be cut off again.
  const Case cases[] = {{1, ENOSPC, "write: No space left on device"},
                        {2, EIO, "write: Input/output error"},
                        {3, ENOSPC, "write: No space left on device"},
                        {4, EIO, "write: Input/output error"}};
  // The cases share one message file, so each also depends on the one before having restored it.
  for (const Case& c : cases) {
    testing_support::ScriptedDesktop desktop;
    desktop.ExpectBox(Answer::Ok);
    int writes = 0;
    AttachmentCopy copy;
    {
      // Only write operations are counted, and the chosen one gets the error while the others
      // return 0 and go ahead. The scope ends before the file is read back, so the fault touches
      // the copy alone.
      const posix::ScopedFault fault(
          [&](posix::Op op) { return op == posix::Op::Write && ++writes == c.failing_write ? c.error : 0; });
      copy = AppendAttachment(desktop, AttachmentChoice::FromPath(attachment_path), attachment_path, mail_file_);
    }
    EXPECT_FALSE(copy) << c.failing_write;
    EXPECT_TRUE(copy.restored);
    EXPECT_EQ(copy.status.error, c.error);
    EXPECT_EQ(ReadFile(mail_file_), before) << "write " << c.failing_write;
    ASSERT_EQ(desktop.boxes().size(), 1u);
    // The text is the same as for a locked file; only the detail tells the user that the disk was
    // full or failing.
    EXPECT_EQ(desktop.boxes()[0].box.text, "File Attachment Locked By Another Application.");
    EXPECT_EQ(desktop.boxes()[0].box.detail, c.detail);
  }
  // When even the cut fails, the caller is told that the file is not whole.
  testing_support::ScriptedDesktop desktop;
  desktop.ExpectBox(Answer::Ok);
  AttachmentCopy copy;
  {
    // Both operations have to fail: the cut is attempted only after a failed write, so a truncate
    // error alone would never be reached.
    const posix::ScopedFault fault(
        [](posix::Op op) { return op == posix::Op::Write || op == posix::Op::Truncate ? EIO : 0; });
    copy = AppendAttachment(desktop, AttachmentChoice::FromPath(attachment_path), attachment_path, mail_file_);
  }
  EXPECT_FALSE(copy);
  // A false copy says only that nothing was attached; restored tells whether the message file is
  // still whole.
  EXPECT_FALSE(copy.restored);
}

}  // namespace
}  // namespace mail
