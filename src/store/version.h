#pragma once
// The program's version as written into every message and mailbox.

#include <cstdint>
#include <string_view>

namespace store {

inline constexpr std::string_view VersionLabel = "v0.57";
// The program's name: the default title of its message boxes.
inline constexpr std::string_view AppTitle = "Corvane Kestrel";

// Version number times 100: written into FormatVersion and MailboxVersion.
inline constexpr std::int16_t ProgramVersion = 57;

// Files of versions OldestReadableVersion to ProgramVersion are read.
inline constexpr std::int16_t OldestReadableVersion = 48;

}  // namespace store
