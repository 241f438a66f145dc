#pragma once
// Other programs' top-level windows on an X11 display, found by title.
// Elsewhere (another platform plugin, no display) nothing is found.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::qt {

// The first top-level window whose title is exactly `utf8_title`.
std::optional<std::uint32_t> FindX11Window(const std::string& utf8_title);
// Maps, raises and asks the window manager to activate it.
bool RaiseX11Window(std::uint32_t window);

// Sends what the program has asked of the X server so far, now: a window
// manager reads a property change (the window's icon) only once it arrives.
void FlushWindowSystem();

}  // namespace platform::qt

class QWidget;

namespace platform::qt {

// Shows a window that has never been shown in the minimised state. An X
// window manager may map it normally whatever its initial-state hint says,
// so on X it is shown and then iconified as soon as it is mapped.
void ShowMinimisedAtStart(QWidget& window);

}  // namespace platform::qt
