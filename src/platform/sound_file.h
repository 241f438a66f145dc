#pragma once
// Where a sound named in the settings is found. The old desktop searched
// its own directories for a bare file name; here a bare name is looked for
// beside the program and in the installed data, the way "Ding.Wav" ships.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file to play for `name`, or empty when there is none. A name holding
// a slash is a path and is used as it stands. Otherwise the part after the
// last backslash (a name saved on the old desktop, "C:\WINDOWS\DING.WAV")
// is looked for in each of `directories` in turn: the exact name first, then
// any regular file whose name differs only in ASCII case, as DOS names did.
std::string FindSoundFile(std::string_view name, const std::vector<std::string>& directories);

// The directories a bare sound name is looked for in, for a program in
// `program_dir`: that directory, then <prefix>/share/kestrel beside it.
std::vector<std::string> SoundDirectories(const std::string& program_dir);

}  // namespace platform
