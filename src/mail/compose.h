#pragma once
// The completeness check of a composed message, shared by the window's
// Send and Save and by the command-line sender.

#include <string_view>

#include "platform/desktop.h"

namespace mail {

inline constexpr std::string_view kNoContentsText = "Mail Must Have Some Contents.";
inline constexpr std::string_view kNoCommentText = "Mail Requires A Comment.";
inline constexpr std::string_view kIncompleteTitle = "Mail Incomplete !";

// The problem text, empty when the message may be sent or saved. Both checks
// run; when both fail the comment's text wins. The body counts as empty when
// nothing but trailing blanks is left; a comment of blanks passes.
std::string_view ComposedMailProblem(std::string_view body, std::string_view comment);

// ValidateComposedMail: true when complete; otherwise beeps, shows the
// problem in a stop box titled "Mail Incomplete !" and returns false.
bool ValidateComposedMail(platform::Desktop& desktop, std::string_view body, std::string_view comment);

}  // namespace mail
