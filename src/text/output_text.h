#pragma once
// Text from other users' files on its way out of the program (a terminal, a
// pipe, JSON). A sender chooses every byte of a comment or a body, so
// nothing of it may reach a terminal as a control: an escape sequence would
// colour the screen, set the window's title or rewrite what was shown.

#include <string>
#include <string_view>

namespace text {

enum class TextUse {
  // One line (a name, a comment): every control but TAB shown visibly in
  // caret notation ("^[" for ESC, "^M" for CR, "^J" for LF, "^?" for DEL).
  kTerminalLine,
  // Lines of a body: CR LF ends a line ("\n"); every other control but TAB,
  // a lone CR or LF among them, shown as in kTerminalLine.
  kTerminalText,
  // Controls kept, for a writer that escapes them itself (JSON) or a file
  // format that carries them (an mbox body).
  kRawLine,
  // The same with each CR LF as "\n".
  kRawText,
};

// Code page 1252 to UTF-8 for `use`. The five bytes code page 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD, never the C1
// controls of the same value, which some terminals obey.
std::string OutputText(std::string_view cp1252, TextUse use);
// The same appended to out.
void AppendOutputText(std::string& out, std::string_view cp1252, TextUse use);

// A host path for a terminal line: its bytes as they are (a file name holds
// no known code page), every control shown as in kTerminalLine.
std::string VisibleBytes(std::string_view bytes);

}  // namespace text
