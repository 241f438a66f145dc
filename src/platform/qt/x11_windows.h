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

}  // namespace platform::qt
