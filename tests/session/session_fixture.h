#pragma once
// A temporary server with workstations ready for StartUp: a scripted
// desktop per station, hooks that record what the window was asked, and a
// help file in the server's PUBLIC directory.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scripted_desktop.h"
#include "session/startup.h"
#include "settings/settings.h"
#include "temp_server.h"

namespace session_testing {

// Records the window's steps in order.
class RecordingHooks : public session::StartUpHooks {
 public:
  bool another_copy = false;
  std::chrono::milliseconds time_of_day{std::chrono::hours(10)};
  std::vector<std::string> calls;
  std::chrono::milliseconds waited{-1};
  int left = 0, top = 0;
  bool minimised = false;

  bool AnotherCopyRunning() override {
    calls.push_back("AnotherCopyRunning");
    return another_copy;
  }
  void ShowSplash() override { calls.push_back("ShowSplash"); }
  std::chrono::milliseconds TimeOfDay() override { return time_of_day; }
  void PlaceWindow(int l, int t) override {
    calls.push_back("PlaceWindow");
    left = l;
    top = t;
  }
  void SizeWindow(int width, int height, bool min) override {
    calls.push_back("SizeWindow " + std::to_string(width) + "x" + std::to_string(height));
    minimised = min;
  }
  void FinishSplash(std::chrono::milliseconds remaining) override {
    calls.push_back("FinishSplash");
    waited = remaining;
  }
};

struct Station {
  std::string name;
  std::filesystem::path dir;
  std::unique_ptr<net::EmulatedNetWare> client;
  testing_support::ScriptedDesktop desktop;
  RecordingHooks hooks;

  std::filesystem::path SettingsFile() const { return settings::SettingsFile(dir); }

  // `adjust` changes the window's request (for a tool's start).
  session::StartUpResult Start(const std::string& arguments = "",
                               const std::function<void(session::StartUpRequest&)>& adjust = {}) {
    session::StartUpRequest request;
    request.arguments = arguments;
    request.settings_file = SettingsFile();
    request.program_dir = (dir / "program").string();
    request.path_variable = "";
    if (adjust) adjust(request);
    return session::StartUp(*client, desktop, request, hooks);
  }

  // The one box shown, checked for its title, text start and icon.
  void ExpectOnlyBox(const std::string& title, const std::string& text_start, platform::Icon icon) const {
    ASSERT_EQ(desktop.boxes().size(), 1u);
    const platform::MessageBoxSpec& box = desktop.boxes()[0].box;
    EXPECT_EQ(box.title, title);
    EXPECT_EQ(box.text.substr(0, text_start.size()), text_start) << box.text;
    EXPECT_EQ(box.icon, icon);
  }
};

class SessionServer : public testing_support::TempServer {
 public:
  explicit SessionServer(testing_support::TempServerOptions options = {}) : TempServer(std::move(options)) {
    PutHelpFile();
  }

  void PutHelpFile() {
    std::filesystem::create_directories(volume() / "PUBLIC");
    std::ofstream(volume() / "PUBLIC" / "KESTREL.HLP") << "help";
  }

  // A workstation logged in as user (with F: on SYS: unless map_drive is false).
  Station& LoginStation(const std::string& user, bool map_drive = true) {
    Station& station = NewStation();
    Login(station.name, user, map_drive);
    station.client = Client(station.name);
    return station;
  }
  // A workstation directory only: a shell without a connection.
  Station& ShellOnlyStation() {
    Station& station = NewStation();
    CreateWorkstation(station.name);
    station.client = Client(station.name);
    return station;
  }
  // No workstation directory: no shell at all.
  Station& BareStation() {
    Station& station = NewStation();
    station.client = Client(station.name);
    return station;
  }

 private:
  Station& NewStation() {
    auto station = std::make_unique<Station>();
    station->name = "W" + std::to_string(stations_.size());
    station->dir = Workstation(station->name);
    stations_.push_back(std::move(station));
    return *stations_.back();
  }
  std::vector<std::unique_ptr<Station>> stations_;
};

}  // namespace session_testing
