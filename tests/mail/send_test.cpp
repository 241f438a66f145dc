#include <gtest/gtest.h>

#include "mail/send.h"

namespace mail {
namespace {

UserRow User(const std::string& name, const std::string& id) { return {FitDisplayName(name), id, {}}; }
UserRow Group(const std::string& name, const std::string& id, const std::string& members) {
  return {FitDisplayName("[Grp] " + name), id, members};
}

// Sorted as BuildUserTable leaves it. The sender is ANN (id B).
const UserTable& Table() {
  static const UserTable table = {
      User("ANN", "0000000B"),
      User("BOB", "0000000C"),
      User("CARL", "0000000D"),
      Group("EMPTY", "00000020", ""),  // unreadable member list: looks like a user
      Group("GHOSTS", "00000021", "00000099 00000000 "),
      Group("STAFF", "00000022", "0000000B 0000000D 00000000 "),
  };
  return table;
}

TEST(ResolveRecipientIds, ExpandsGroupsInTableOrderWithoutDuplicatesOrTheSender) {
  struct Case {
    std::vector<std::size_t> picked;
    std::string ids;
  };
  const Case cases[] = {
      {{1}, "0000000C "},
      {{5, 2}, "0000000D "},                        // CARL picked and in STAFF: once
      {{5}, "0000000D "},                           // the sender is never added through a group
      {{0, 5}, "0000000B 0000000D "},               // picked by name, the sender is a recipient
      {{4}, ""},                                    // no member is a row of the table
      {{3}, "00000020 "},                           // empty member list: the group's own id
      {{5, 1, 1, 99}, "0000000C 0000000D "},        // first mention in table order; rows out of range ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveRecipientIds(Table(), c.picked, "B"), c.ids) << testing::PrintToString(c.picked);
  }
}

}  // namespace
}  // namespace mail
