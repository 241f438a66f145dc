// The attachment folder beside the mailbox in a mail directory that other
// accounts may write into: one they planted, or one with wider rights, is
// never used, and /CLEAR leaves it alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host_accounts_fixture.h"
#include "store/kept_attachments.h"
#include "text/hex_id.h"

namespace mail_testing {
namespace {

namespace fs = std::filesystem;

class KeptAttachmentsAccountsTest : public testing_support::HostAccountsTest {};

TEST_F(KeptAttachmentsAccountsTest, AFolderPlantedByAnotherAccountIsRefused) {
  const std::string id = text::HexId(ids_[0]);
  const fs::path folder = MailDir(0) / store::AttachmentFolderName(id);
  ASSERT_EQ(As(1, [&] { return ::mkdir(folder.c_str(), 0700) == 0 ? 0 : errno; }), 0);
  // Neither written into when a pass keeps an attachment, nor removed.
  for (const bool create : {false, true}) {
    EXPECT_EQ(As(0,
                 [&] {
                   const store::AttachmentFolder opened = store::AttachmentFolder::Open(MailDir(0), id, create);
                   return !opened.ok() && opened.refusal() == "it belongs to another account" ? 0 : 1;
                 }),
              0);
  }
  EXPECT_EQ(As(0, [&] { return store::RemoveAttachmentFolder(MailDir(0), id).error == EPERM ? 0 : 1; }), 0);
  EXPECT_TRUE(fs::is_directory(folder));

  // A link planted under the name is not followed.
  fs::remove(folder);
  const fs::path elsewhere = root_ / "ELSEWHERE";
  fs::create_directory(elsewhere);
  ASSERT_EQ(As(1, [&] { return ::symlink(elsewhere.c_str(), folder.c_str()) == 0 ? 0 : errno; }), 0);
  EXPECT_EQ(As(0,
               [&] {
                 const store::AttachmentFolder opened = store::AttachmentFolder::Open(MailDir(0), id, true);
                 return !opened.ok() && opened.refusal() == "it is not a folder" ? 0 : 1;
               }),
            0);
}

}  // namespace
}  // namespace mail_testing
