/*
 * Runs ValidateComposedMail over a table of body and comment pairs, and compares the returned
 * verdict with the box and beep that a scripted desktop recorded. Each row gets its own desktop,
 * so the counts cover one call.
 */
#include <gtest/gtest.h>

#include "mail/compose.h"
#include "scripted_desktop.h"

namespace mail {
namespace {

TEST(ValidateComposedMail, BothChecksRunAndTheCommentsTextWins) {
  struct Case {
    std::string body;
    std::string comment;
    std::string problem;  // empty: complete
  };
  const Case cases[] = {
      {"Hello", "Subject", ""},
      {"Hello", "   ", ""},  // a comment of blanks passes
      {"   ", "Subject", "Mail Must Have Some Contents."},
      {"", "Subject", "Mail Must Have Some Contents."},
      {"Hello", "", "Mail Requires A Comment."},
      {"  ", "", "Mail Requires A Comment."},
      {"\r\n", "Subject", ""},  // only trailing blanks are removed, not line ends
  };
  for (const Case& c : cases) {
    testing_support::ScriptedDesktop desktop;
    // The answer is queued only for rows that must raise a box.
    if (!c.problem.empty()) desktop.ExpectBox(platform::Answer::Ok);
    EXPECT_EQ(ValidateComposedMail(desktop, c.body, c.comment), c.problem.empty()) << c.body << "|" << c.comment;
    if (c.problem.empty()) {
      EXPECT_TRUE(desktop.boxes().empty());
      continue;
    }
    // The row that fails both checks also gets a single box, not one per problem.
    ASSERT_EQ(desktop.boxes().size(), 1u);
    EXPECT_EQ(desktop.boxes()[0].box.text, c.problem);
    EXPECT_EQ(desktop.boxes()[0].box.title, "Mail Incomplete !");
    EXPECT_EQ(desktop.boxes()[0].box.icon, platform::Icon::Stop);
    EXPECT_EQ(desktop.beeps(), 1);
  }
}

}  // namespace
}  // namespace mail
