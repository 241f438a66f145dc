// nwemu check: what a share must do for Kestrel, tried on a local folder
// (everything holds) and with the file operations failing one kind at a time.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "net/share_check.h"
#include "posix/fault.h"
#include "temp_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempServer;
using Verdict = net::ShareProperty::Verdict;

// The property of that name; a failed one when the check has none.
net::ShareProperty Find(const std::vector<net::ShareProperty>& properties, const std::string& name) {
  for (const auto& property : properties) {
    if (property.name == name) return property;
  }
  ADD_FAILURE() << "no property " << name;
  return {};
}

TEST(ShareCheck, ALocalFolderHasEverythingAndKeepsNoScratch) {
  TempServer server;
  auto properties = net::CheckShare(server.server_dir(), server.server_dir());
  ASSERT_TRUE(properties) << properties.error();
  for (const auto& property : properties->properties) {
    if (property.name == "mail directory rights" || property.name == "server rights") {
      EXPECT_EQ(property.verdict, Verdict::kNotChecked);  // no host group on this server
      continue;
    }
    EXPECT_EQ(property.verdict, Verdict::kOk) << property.name << ": " << property.meaning;
  }
  for (const auto& entry : fs::directory_iterator(server.server_dir())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".check.", 0), std::string::npos) << entry.path();
  }
  const auto without_peer = net::CheckShare(server.server_dir(), std::nullopt);
  ASSERT_TRUE(without_peer);
  for (const char* across : {"locks seen across mounts", "size seen across mounts", "data seen across mounts",
                             "new names seen across mounts", "removed names seen across mounts"}) {
    EXPECT_EQ(Find(without_peer->properties, across).verdict, Verdict::kNotChecked) << across;
  }
  EXPECT_FALSE(net::CheckShare(server.server_dir(), server.root()));  // not the same share
}

TEST(ShareCheck, AShareThatFailsAnOperationIsUnsafe) {
  TempServer server;
  struct Case {
    posix::Op op;
    std::string property;
  };
  for (const Case& c :
       {Case{posix::Op::Link, "hard links"}, Case{posix::Op::Rename, "atomic rename over an existing file"},
        Case{posix::Op::Fsync, "directory sync"}}) {
    posix::ScopedFault fault([&](posix::Op op) { return op == c.op ? EIO : 0; });
    auto properties = net::CheckShare(server.server_dir(), std::nullopt);
    ASSERT_TRUE(properties) << properties.error();
    const net::ShareProperty property = Find(properties->properties, c.property);
    EXPECT_EQ(property.verdict, Verdict::kMissing) << c.property;
    EXPECT_TRUE(property.unsafe) << c.property;
    EXPECT_NE(property.meaning.find("Input/output error"), std::string::npos) << property.meaning;
  }
}

}  // namespace
