/*
 * Checks that at most one live copy holds a workstation directory. KeyFor turns a directory into a
 * key, and Claim gives the first caller an object and later callers null, while the holder emits
 * ActivateRequested. The fixture gives each test two real directories to claim, and a claim lasts
 * as long as the returned object.
 */
#include "platform/qt/single_copy.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

class SingleCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running at once out of each other's
    // directories.
    root_ = fs::temp_directory_path() / ("kestrel-single-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "WS-A");
    fs::create_directories(root_ / "WS-B");
  }
  // Claims are locals of the test body, so they are gone before this runs; remove_all deletes the
  // symlink itself without following it.
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(SingleCopyTest, KeyFollowsTheDirectoryNotItsSpelling) {
  const QString key = platform::qt::SingleCopy::KeyFor(root_ / "WS-A");
  // Appending an empty path only adds a trailing separator.
  EXPECT_EQ(key, platform::qt::SingleCopy::KeyFor(root_ / "WS-A" / ""));
  EXPECT_EQ(key, platform::qt::SingleCopy::KeyFor(root_ / "WS-B" / ".." / "WS-A"));
  fs::create_directory_symlink(root_ / "WS-A", root_ / "link");
  EXPECT_EQ(key, platform::qt::SingleCopy::KeyFor(root_ / "link"));
  EXPECT_NE(key, platform::qt::SingleCopy::KeyFor(root_ / "WS-B"));
  // A workstation that does not exist yet (no shell) still has its own key.
  EXPECT_NE(key, platform::qt::SingleCopy::KeyFor(root_ / "WS-C"));
}

TEST_F(SingleCopyTest, ASecondCopyOnTheWorkstationActivatesTheFirstAndGetsNothing) {
  auto first = platform::qt::SingleCopy::Claim(root_ / "WS-A");
  ASSERT_NE(first, nullptr);
  QSignalSpy activated(first.get(), &platform::qt::SingleCopy::ActivateRequested);

  EXPECT_EQ(platform::qt::SingleCopy::Claim(root_ / "WS-A"), nullptr);
  // wait runs the event loop and counts only signals emitted while it runs, so the request must
  // arrive after Claim has returned.
  ASSERT_TRUE(activated.wait(5000));
  EXPECT_EQ(activated.count(), 1);

  // Asked again later: activated again.
  EXPECT_EQ(platform::qt::SingleCopy::Claim(root_ / "WS-B" / ".." / "WS-A"), nullptr);
  ASSERT_TRUE(activated.wait(5000));
  // The spy keeps earlier signals, so one more request makes 2.
  EXPECT_EQ(activated.count(), 2);
}

TEST_F(SingleCopyTest, CopiesOnTwoWorkstationsRunSideBySide) {
  auto a = platform::qt::SingleCopy::Claim(root_ / "WS-A");
  auto b = platform::qt::SingleCopy::Claim(root_ / "WS-B");
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
}

TEST_F(SingleCopyTest, TheWorkstationIsFreeAgainOnceTheFirstCopyEnds) {
  auto first = platform::qt::SingleCopy::Claim(root_ / "WS-A");
  ASSERT_NE(first, nullptr);
  // Without this release the next Claim would return null, as in the second-copy test.
  first.reset();
  auto next = platform::qt::SingleCopy::Claim(root_ / "WS-A");
  ASSERT_NE(next, nullptr);
  // The new copy listens: a later one still reaches it.
  QSignalSpy activated(next.get(), &platform::qt::SingleCopy::ActivateRequested);
  EXPECT_EQ(platform::qt::SingleCopy::Claim(root_ / "WS-A"), nullptr);
  EXPECT_TRUE(activated.wait(5000));
}

}  // namespace
