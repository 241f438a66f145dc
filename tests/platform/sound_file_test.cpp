// Where a sound named in the settings is found.

#include "platform/sound_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test its own small installation tree: a bin directory beside share/kestrel, filled
// with sound names that differ in letter case or stand in both places. The path that comes back
// therefore shows which directory won and how the file on disk is spelt.
class SoundFileTest : public ::testing::Test {
 protected:
  SoundFileTest() {
    // mkdtemp overwrites the six X in this buffer with the name it made, so it needs writable
    // storage.
    std::string pattern = (fs::temp_directory_path() / "soundXXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "share" / "kestrel");
    std::ofstream(root_ / "bin" / "Ding.Wav") << "RIFF";
    std::ofstream(root_ / "share" / "kestrel" / "chimes.wav") << "RIFF";
    std::ofstream(root_ / "share" / "kestrel" / "Ding.Wav") << "RIFF";  // beside the program wins
    fs::create_directories(root_ / "bin" / "TADA.WAV");                 // a directory is no sound
    std::ofstream(root_ / "share" / "kestrel" / "tada.wav") << "RIFF";
  }
  ~SoundFileTest() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(SoundFileTest, ABareNameIsFoundBesideTheProgramThenInTheInstalledDataInAnyCase) {
  // The second directory is derived from the first as its sibling share/kestrel, and it must come
  // back normalised: the paths below are compared as text, so "bin/../share" would not match.
  const auto dirs = platform::SoundDirectories((root_ / "bin").string());
  ASSERT_EQ(dirs.size(), 2u);
  const std::string bin = (root_ / "bin").string() + "/";
  const std::string data = (root_ / "share" / "kestrel").string() + "/";
  struct Case {
    std::string name;
    std::string found;
  } cases[] = {
      {"Ding.Wav", bin + "Ding.Wav"},
      {"DING.WAV", bin + "Ding.Wav"},
      {"C:\\WINDOWS\\DING.WAV", bin + "Ding.Wav"},  // saved on the old desktop
      {"Chimes.Wav", data + "chimes.wav"},
      {"TADA.WAV", data + "tada.wav"},
      {"missing.wav", ""},
      {"", ""},
      {"..", ""},
      {"C:\\WINDOWS\\", ""},
      {"/usr/share/sounds/x.wav", "/usr/share/sounds/x.wav"},  // a path is used as it stands
      {"sounds/x.wav", "sounds/x.wav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FindSoundFile(c.name, dirs), c.found) << c.name;
  }
}

TEST_F(SoundFileTest, NoProgramDirectoryMeansNoPlaceToLook) {
  EXPECT_TRUE(platform::SoundDirectories("").empty());
  EXPECT_EQ(platform::FindSoundFile("Ding.Wav", {}), "");
  // A directory that does not exist counts as one without the sound, not as an error.
  EXPECT_EQ(platform::FindSoundFile("Ding.Wav", {(root_ / "nowhere").string()}), "");
}

}  // namespace
