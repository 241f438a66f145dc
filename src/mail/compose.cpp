/*
 * Decides whether a composed message is complete. The rule itself needs no desktop, as the box is
 * shown only by the caller that wants one.
 */
#include "mail/compose.h"

#include <string>

#include "text/ascii.h"

namespace mail {

std::string_view ComposedMailProblem(std::string_view body, std::string_view comment) {
  // Holds only views of constants, so the result outlives the arguments.
  std::string_view problem;
  if (text::TrimTrailingSpaces(body).empty()) problem = kNoContentsText;
  if (comment.empty()) problem = kNoCommentText;
  return problem;
}

bool ValidateComposedMail(platform::Desktop& desktop, std::string_view body, std::string_view comment) {
  const std::string_view problem = ComposedMailProblem(body, comment);
  if (problem.empty()) return true;
  platform::BeepAndAsk(
      desktop, {std::string(problem), std::string(kIncompleteTitle), platform::Buttons::Ok, platform::Icon::Stop});
  return false;
}

}  // namespace mail
