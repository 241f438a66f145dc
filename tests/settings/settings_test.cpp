// The profile functions and the program's settings on real files in a
// temporary workstation directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "posix/fault.h"
#include "settings/profile.h"
#include "settings/settings.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

// Checks how settings travel between the profile file and the Options structure, and how the
// profile functions beneath treat single keys. Tests put exact bytes into a file, load them with
// LoadSettings, change options, save with SaveSettings, and then read back single keys or the raw
// content. The fixture gives each of its tests a fresh directory, so the profile is absent until a
// test writes it. The later tests make file operations fail or put something other than a regular
// file under the profile's name.
constexpr platform::ScreenSize kScreen{19200, 14400};
// 7800, and 6450 for the top: the position used whenever the saved one is missing or rejected.
constexpr int kCentredLeft = (19200 - 3600) / 2;
constexpr int kCentredTop = (14400 - 1500) / 2;

// Owns the directory and the profile's path for one test; the path is set even though no file
// exists yet.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char pattern[] = "/tmp/settings_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = SettingsFile(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces the whole file. Binary mode keeps the line ends just as the test wrote them.
  void Put(const std::string& content) { std::ofstream(file_, std::ios::binary) << content; }
  // A file that cannot be opened reads as an empty string, not as a failure.
  std::string Read() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Counts whatever is in the directory, so a temporary file left by a save shows up as a second
  // entry.
  int CountFiles() const {
    return static_cast<int>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(SettingsTest, FreshWorkstationGivesTheDefaultsAndACentredWindow) {
  EXPECT_EQ(file_.filename(), "Netware.Ini");
  const Options options = LoadSettings(file_, kScreen);
  EXPECT_EQ(options.SavedLeft, kCentredLeft);
  EXPECT_EQ(options.SavedTop, kCentredTop);
  EXPECT_FALSE(options.ConfExitMenu);
  EXPECT_FALSE(options.StartMinMenu);
  EXPECT_FALSE(options.OnTopMenu);
  EXPECT_FALSE(options.PlayWavMenu);
  // The menu holds the chosen item's number, and CheckMailMinutes what it stands for; they happen
  // to agree for item 1 alone.
  EXPECT_EQ(options.MinuteMenu, 1);
  EXPECT_EQ(options.CheckMailMinutes, 1);
  EXPECT_EQ(options.PreferredServer, "[Default_Server_Name]");
  EXPECT_EQ(options.DefaultWAV, "Ding.Wav");
  EXPECT_EQ(options.ServerMenu[0].caption, "[Default_Server_Name]");
  EXPECT_TRUE(options.ServerMenu[0].visible);
  EXPECT_EQ(options.ServerMenu[7].caption, "[Server_Name]");
  EXPECT_FALSE(options.ServerMenu[7].visible);
  EXPECT_FALSE(fs::exists(file_));  // reading writes nothing
}

TEST_F(SettingsTest, LoadReadsEachKeyAsTheOptionsMenuHoldsIt) {
  struct Case {
    const char* content;
    int left, top, minute_item, minutes;
    bool exit_confirmation;
    const char* server;
    const char* sound;
  };
  // Both values are longer than their buffers. The server name is cut to 24 characters and the
  // sound to 39, which leaves room for a terminator in buffers of 25 and 40.
  const std::string long_server(30, 'S');
  const std::string long_sound(50, 'w');
  const std::string cut_cases = "[Kestrel]\nPreferredServer=" + long_server + "\nDefaultWAV=" + long_sound + "\n";
  const std::string cut_server(24, 'S');
  const std::string cut_sound(39, 'w');
  // A coordinate must be above 10: 11 is kept, while 10 or 5 is not, and one bad coordinate
  // discards the pair. CheckMail 1, 2 and 3 mean 1, 5 and 10 minutes; 7 is no item and falls back
  // to the first. Any nonzero ExitConfirmation, such as 2, counts as on. The last row points into
  // the strings above, which must outlive the table.
  const Case cases[] = {
      {"[Kestrel]\nWindowPositionX=500\nWindowPositionY=400\n", 500, 400, 1, 1, false, "[Default_Server_Name]",
       "Ding.Wav"},
      {"[Kestrel]\nWindowPositionX=5\nWindowPositionY=400\n", kCentredLeft, kCentredTop, 1, 1, false,
       "[Default_Server_Name]", "Ding.Wav"},
      {"[Kestrel]\nWindowPositionX=400\nWindowPositionY=10\n", kCentredLeft, kCentredTop, 1, 1, false,
       "[Default_Server_Name]", "Ding.Wav"},
      {"[Kestrel]\nWindowPositionX=11\nWindowPositionY=11\n", 11, 11, 1, 1, false, "[Default_Server_Name]", "Ding.Wav"},
      {"[Kestrel]\nCheckMail=7\n", kCentredLeft, kCentredTop, 1, 1, false, "[Default_Server_Name]", "Ding.Wav"},
      {"[Kestrel]\nCheckMail=2\n", kCentredLeft, kCentredTop, 2, 5, false, "[Default_Server_Name]", "Ding.Wav"},
      {"[Kestrel]\nCheckMail=3\nExitConfirmation=2\n", kCentredLeft, kCentredTop, 3, 10, true, "[Default_Server_Name]",
       "Ding.Wav"},
      // Section and key names match without regard to case.
      {"[KESTREL]\ncheckmail=2\nexitconfirmation=1\npreferredserver=MAIN\ndefaultwav=Chime.wav\n", kCentredLeft,
       kCentredTop, 2, 5, true, "MAIN", "Chime.wav"},
      // Another section's keys are not ours.
      {"[Other]\nCheckMail=3\nPreferredServer=ELSE\n", kCentredLeft, kCentredTop, 1, 1, false, "[Default_Server_Name]",
       "Ding.Wav"},
      {cut_cases.c_str(), kCentredLeft, kCentredTop, 1, 1, false, cut_server.c_str(), cut_sound.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Put(c.content);
    const Options options = LoadSettings(file_, kScreen);
    EXPECT_EQ(options.SavedLeft, c.left);
    EXPECT_EQ(options.SavedTop, c.top);
    EXPECT_EQ(options.MinuteMenu, c.minute_item);
    EXPECT_EQ(options.CheckMailMinutes, c.minutes);
    EXPECT_EQ(options.ConfExitMenu, c.exit_confirmation);
    EXPECT_EQ(options.PreferredServer, c.server);
    EXPECT_EQ(options.DefaultWAV, c.sound);
  }
}

// The file mixes comments, a foreign section, an unknown key and names in unusual case, all of
// which must come through a save.
TEST_F(SettingsTest, SaveWritesTheOptionsAndKeepsTheRestOfTheFile) {
  Put("; workstation settings\r\n"
      "[Other]\r\n"
      "Colour=Blue ; not a comment\r\n"
      "\r\n"
      "[kestrel]\r\n"
      "; where the window was\r\n"
      "windowpositionx=900\r\n"
      "CheckMail=7\r\n"
      "ExitConfirmation=2\r\n"
      "Extra=kept\r\n"
      "\r\n"
      "; last words\r\n");
  Options options = LoadSettings(file_, kScreen);
  // The caption of a checked item is what gets saved as PreferredServer.
  options.ServerMenu[2].caption = "MAIN";
  options.ServerMenu[2].checked = true;
  ASSERT_TRUE(SaveSettings(file_, options, {false, 1200, 800}).ok());

  const std::string saved = Read();
  for (const char* kept : {"; workstation settings", "[Other]", "Colour=Blue ; not a comment", "[kestrel]",
                           "; where the window was", "windowpositionx=1200", "Extra=kept", "; last words"}) {
    EXPECT_NE(saved.find(kept), std::string::npos) << kept << " in\n" << saved;
  }
  // An existing key keeps its place and spelling; only one copy of each.
  EXPECT_EQ(saved.find("WindowPositionX"), std::string::npos) << saved;
  EXPECT_LT(saved.find("; where the window was"), saved.find("windowpositionx=1200"));
  // The 7 was loaded as item 1, and ExitConfirmation=2 as plain true, so the save writes the
  // cleaned values 1 and 1 rather than the old text.
  EXPECT_EQ(GetPrivateProfileString("Kestrel", "CheckMail", "", 10, file_), "1");
  EXPECT_EQ(GetPrivateProfileString("Kestrel", "ExitConfirmation", "", 10, file_), "1");
  // This key was not in the file, so saving adds it.
  EXPECT_EQ(GetPrivateProfileString("Kestrel", "StartMinimised", "", 10, file_), "0");
  EXPECT_EQ(GetPrivateProfileString("Kestrel", "WindowPositionY", "", 10, file_), "800");
  EXPECT_EQ(GetPrivateProfileString("Kestrel", "PreferredServer", "", 30, file_), "MAIN");
  EXPECT_EQ(GetPrivateProfileString("Kestrel", "DefaultWAV", "", 30, file_), "Ding.Wav");

  const Options again = LoadSettings(file_, kScreen);
  // Saving what was just loaded must give the same bytes; otherwise the file would grow or shift
  // with every run.
  ASSERT_TRUE(SaveSettings(file_, again, {false, 1200, 800}).ok());
  EXPECT_EQ(Read(), saved) << "a second save changes nothing";
  EXPECT_EQ(again.SavedLeft, 1200);
  EXPECT_EQ(again.SavedTop, 800);
  EXPECT_TRUE(again.ConfExitMenu);
  EXPECT_EQ(again.PreferredServer, "MAIN");
}

TEST_F(SettingsTest, ServerKeyFollowsTheCheckedItems) {
  Put("[Kestrel]\nPreferredServer=OLD\n");
  Options options;
  // With no item checked the save leaves the key alone instead of blanking it.
  ASSERT_TRUE(SaveSettings(file_, options, {}).ok());
  EXPECT_EQ(GetPrivateProfileString("Kestrel", "PreferredServer", "", 30, file_), "OLD") << "none checked";

  // Items 0 and 4 are both checked, and the later one wins.
  options.ServerMenu[0] = {"FIRST", true, true, true};
  options.ServerMenu[4] = {"LAST", true, true, true};
  ASSERT_TRUE(SaveSettings(file_, options, {}).ok());
  EXPECT_EQ(GetPrivateProfileString("Kestrel", "PreferredServer", "", 30, file_), "LAST");
}

TEST_F(SettingsTest, ClosingWhileMinimisedKeepsTheSavedPosition) {
  Put("[Kestrel]\nWindowPositionX=700\nWindowPositionY=600\n");
  Options options = LoadSettings(file_, kScreen);
  options.PlayWavMenu = true;
  // The first member says that the window is minimised, so its 3000, 3000 is ignored. The other
  // options are still written.
  ASSERT_TRUE(SaveSettings(file_, options, {true, 3000, 3000}).ok());
  const Options again = LoadSettings(file_, kScreen);
  EXPECT_EQ(again.SavedLeft, 700);
  EXPECT_EQ(again.SavedTop, 600);
  EXPECT_TRUE(again.PlayWavMenu);
}

TEST_F(SettingsTest, FailedWriteLeavesTheOldFile) {
  const std::string old = "[Kestrel]\r\nWindowPositionX=700\r\nCheckMail=3\r\n";
  Put(old);
  Options options = LoadSettings(file_, kScreen);
  options.ConfExitMenu = true;
  // These are the steps of a save into a temporary file that is then renamed over the profile. A
  // failure at any of them must leave the old bytes in place.
  for (posix::Op failing : {posix::Op::Write, posix::Op::Fsync, posix::Op::Rename}) {
    // The function returns the error to inject, or 0 to let the operation run, and applies until
    // the end of this loop pass.
    posix::ScopedFault fault([failing](posix::Op op) { return op == failing ? EIO : 0; });
    const posix::Status status = SaveSettings(file_, options, {false, 100, 100});
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(Read(), old);
    EXPECT_EQ(CountFiles(), 1) << "no temporary file left behind";
  }
  {
    posix::ScopedFault fault([](posix::Op op) { return op == posix::Op::Rename ? ENOSPC : 0; });
    // The single-key write gives the same guarantee, reported as false instead of a status.
    EXPECT_FALSE(WritePrivateProfileString("Kestrel", "CheckMail", "1", file_));
    EXPECT_EQ(Read(), old);
  }
}

// The profile is the user's own file: a link to one is read through, while
// a FIFO or a directory under its name is neither waited on nor replaced.
TEST_F(SettingsTest, OnlyARegularFileIsReadAndWhatCannotBeReadIsNotWrittenOver) {
  const fs::path real = dir_ / "elsewhere.ini";
  std::ofstream(real, std::ios::binary) << "[Kestrel]\r\nCheckMail=3\r\n";
  fs::create_symlink(real, file_);
  EXPECT_EQ(GetPrivateProfileInt("Kestrel", "CheckMail", 0, file_), 3);
  // Removes the link and not the file behind it, freeing the name for what follows.
  fs::remove(file_);

  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    if (fifo) {
      ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    } else {
      fs::create_directory(file_);
    }
    const Options options = LoadSettings(file_, kScreen);  // returns: nothing waits for a writer
    EXPECT_EQ(options.SavedLeft, kCentredLeft);
    // Renaming a new file over a FIFO would succeed and destroy it, so the save has to refuse by
    // itself.
    EXPECT_FALSE(SaveSettings(file_, options, {false, 100, 100}).ok());
    EXPECT_EQ(fs::symlink_status(file_).type(), fifo ? fs::file_type::fifo : fs::file_type::directory);
    fs::remove(file_);
  }
}

TEST(ProfileTest, IntegersAreReadAsTheProfileFunctionsReadThem) {
  char pattern[] = "/tmp/profile_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path file = fs::path(pattern) / "p.ini";
  std::ofstream(file) << "[S]\nplain=42\nblanks=  17\ntail=12abc\nneg=-3\nhex=0x1F\nword=abc\nempty=\n";
  struct Case {
    const char* key;
    int expected;
  };
  // Reading stops at the first character that is no digit, so 12abc gives 12, and 0x1F is read as
  // hex, 31. Text without a number gives 0, not the default; an empty or missing key gives the
  // default 99.
  for (const Case& c : {Case{"plain", 42}, Case{"blanks", 17}, Case{"tail", 12}, Case{"neg", -3}, Case{"hex", 31},
                        Case{"word", 0}, Case{"empty", 99}, Case{"missing", 99}, Case{"PLAIN", 42}}) {
    EXPECT_EQ(GetPrivateProfileInt("s", c.key, 99, file), c.expected) << c.key;
  }
  // A missing file behaves like a missing key.
  EXPECT_EQ(GetPrivateProfileInt("S", "plain", 5, fs::path(pattern) / "none.ini"), 5);
  fs::remove_all(pattern);
}

TEST(ProfileTest, StringsAreCutToTheirBuffer) {
  char pattern[] = "/tmp/profile_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path file = fs::path(pattern) / "p.ini";
  // The file does not exist yet; the write creates it together with the section.
  ASSERT_TRUE(WritePrivateProfileString("S", "Name", "ABCDEF", file));
  EXPECT_EQ(GetPrivateProfileString("s", "name", "dflt", 7, file), "ABCDEF");
  // The size counts the terminator, as in a C buffer: 4 leaves three characters and 1 leaves none.
  // Size 0 must give an empty string too, and not wrap round when one is subtracted.
  EXPECT_EQ(GetPrivateProfileString("S", "Name", "dflt", 4, file), "ABC");
  EXPECT_EQ(GetPrivateProfileString("S", "Name", "dflt", 1, file), "");
  EXPECT_EQ(GetPrivateProfileString("S", "Name", "dflt", 0, file), "");
  // The default is cut by the same rule as a stored value.
  EXPECT_EQ(GetPrivateProfileString("S", "Other", "default", 4, file), "def");
  // Bytes of code page 1252 pass unchanged.
  ASSERT_TRUE(WritePrivateProfileString("S", "Sound",
                                        "Gl\xF6"
                                        "ckchen.wav",
                                        file));
  // The literal is split after \xF6 because the following c is itself a hex digit and would be
  // read as part of the escape.
  EXPECT_EQ(GetPrivateProfileString("S", "Sound", "", 40, file),
            "Gl\xF6"
            "ckchen.wav");
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace settings
