// Start-up to the shown compact window, on a full server (a bindery of 300
// users and 51 groups, 250 stations logged in), beside a bare Qt window and the program's own window
// with no start-up work (form_window), the three started in turn in every
// iteration: each start is a new process, the clock stops when its window is
// mapped on the X display, and the idle resident memory is read a moment
// later. Without a display the benchmark runs itself under xvfb-run.
//
// Kestrel is started as a shell client ("/Shell" + version), the start
// without the splash window, which waits for no splash deadline; the normal
// start is measured too, with its deliberate wait for the splash (to the
// second after the rounded current one), each started just after a whole
// second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/server.h"
#include "net/workstation.h"
#include "store/version.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kIdle = std::chrono::milliseconds(1500);
constexpr auto kPause = std::chrono::milliseconds(300);
constexpr auto kShowDeadline = std::chrono::seconds(30);

[[noreturn]] void Fail(const std::string& why) {
  std::cerr << "startup_bench: " << why << '\n';
  std::exit(1);
}

void Require(const net::Outcome& outcome, const std::string& what) {
  if (!outcome) Fail(what + ": " + outcome.error());
}

// The server (SUPERVISOR and 299 users, EVERYONE and 50 groups of 40), the
// help file in PUBLIC, a workstation logged in as the first user and 249
// more stations logged in.
constexpr std::size_t kConnections = 250;

class BenchServer {
 public:
  BenchServer() {
    std::string pattern = (fs::temp_directory_path() / "startup-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot create a temporary directory");
    root_ = pattern;
    const fs::path server = root_ / "BENCH";
    Require(net::CreateServer(server, {.name = "BENCH"}), "create server");
    std::vector<std::string> users;
    for (int i = 1; i < 300; ++i) {
      users.push_back("USER" + std::to_string(i));
      Require(net::Outcome::From(net::AddUser(server, users.back())), "add user");
    }
    for (std::size_t g = 0; g < 50; ++g) {
      std::vector<std::string> members;
      for (std::size_t m = 0; m < 40; ++m) members.push_back(users[(g * 7 + m) % users.size()]);
      Require(net::Outcome::From(net::AddGroup(server, "GROUP" + std::to_string(g), members)), "add group");
    }
    fs::copy_file(KESTREL_HELP_FILE, net::VolumeRoot(server) / "PUBLIC" / "KESTREL.HLP");
    Require(net::Outcome::From(net::Login(workstation(), server, users.front())), "login");
    // A full server: 249 other stations logged in.
    for (std::size_t i = 1; i < kConnections; ++i) {
      const fs::path station = root_ / ("WS" + std::to_string(i));
      Require(net::Outcome::From(net::Login(station, server, users[i], /*map_drive=*/false)), "login");
    }
  }
  ~BenchServer() { fs::remove_all(root_); }
  fs::path workstation() const { return root_ / "WS"; }
  fs::path runtime() const { return root_; }  // private to us (mkdtemp)

 private:
  fs::path root_;
};

// Top-level windows of the display: the root's children, a window manager's
// frames one level down.
class Display {
 public:
  Display() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_) != 0) Fail("cannot open the X display");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    pid_atom_ = Atom("_NET_WM_PID");
  }
  ~Display() { xcb_disconnect(c_); }

  // A viewable window of the process with exactly this title.
  bool Shows(pid_t pid, const std::string& title) {
    for (xcb_window_t top : Children(root_)) {
      for (xcb_window_t w : WithChildren(top)) {
        if (Pid(w) == pid && Title(w) == title && Viewable(w)) return true;
      }
    }
    return false;
  }

 private:
  template <class T>
  using Reply = std::unique_ptr<T, decltype(&std::free)>;

  xcb_atom_t Atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
  std::vector<xcb_window_t> Children(xcb_window_t w) {
    Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr), &std::free);
    if (!reply) return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    return {first, first + xcb_query_tree_children_length(reply.get())};
  }
  std::vector<xcb_window_t> WithChildren(xcb_window_t w) {
    std::vector<xcb_window_t> all = Children(w);
    all.push_back(w);
    return all;
  }
  std::optional<std::string> Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 256), nullptr), &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }
  std::optional<pid_t> Pid(xcb_window_t w) {
    const auto value = Property(w, pid_atom_, XCB_ATOM_CARDINAL);
    if (!value || value->size() != 4) return std::nullopt;
    std::uint32_t pid = 0;
    std::memcpy(&pid, value->data(), 4);
    return static_cast<pid_t>(pid);
  }
  std::optional<std::string> Title(xcb_window_t w) { return Property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY); }
  bool Viewable(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr), &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_atom_t pid_atom_ = XCB_ATOM_NONE;
};

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

struct Program {
  std::vector<std::string> argv;
  std::string title;
  std::map<std::string, std::string> environment;
};

// Start-up seconds and idle resident MiB of every run, for the summary.
std::map<std::string, std::vector<double>> g_resident;
std::map<std::string, std::vector<double>> g_seconds;

Display* g_display = nullptr;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A normal start waits for its splash deadline, a whole second of the day:
// started just after a second has begun, it waits for the next second.
void SecondJustBegun() {
  using namespace std::chrono;
  const auto now = system_clock::now().time_since_epoch();
  const auto into_second = duration_cast<milliseconds>(now) % 1000;
  std::this_thread::sleep_for(milliseconds(1000 + 10) - into_second);
}

// Ended as a session manager ends it, so that its closing steps run (the next
// start finds no lock of a killed copy to clear); killed if it hangs.
void End(pid_t pid) {
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, nullptr, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      Fail("a program did not end on SIGTERM");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// One start to the mapped window, its idle memory read a moment later;
// the seconds to the window.
double StartOnce(const std::string& key, const Program& program, bool just_after_a_second = false) {
  Display& display = *g_display;
  // What the previous program wrote is on disk first: no start pays for
  // another's journal commit.
  ::sync();
  if (just_after_a_second) {
    SecondJustBegun();
  } else {
    std::this_thread::sleep_for(kPause);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [name, value] : program.environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& arg : program.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  while (!display.Shows(pid, program.title)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) Fail(program.argv[0] + " ended before its window showed");
    if (std::chrono::steady_clock::now() - start > kShowDeadline) Fail(program.argv[0] + " showed no window");
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const std::chrono::duration<double> shown = std::chrono::steady_clock::now() - start;
  std::this_thread::sleep_for(kIdle);
  const long resident = ResidentKiB(pid);
  End(pid);
  g_resident[key].push_back(static_cast<double>(resident) / 1024.0);
  g_seconds[key].push_back(shown.count());
  return shown.count();
}

void RunProgram(benchmark::State& state, const std::string& key, const Program& program) {
  for (auto _ : state) state.SetIterationTime(StartOnce(key, program, /*just_after_a_second=*/true));
  state.counters["idle_rss_MiB"] = Median(g_resident[key]);
}

BenchServer* g_server = nullptr;

Program Kestrel(bool shell_start) {
  Program program{{KESTREL_PROGRAM}, "Kestrel", {{"NW_WORKSTATION", g_server->workstation().string()}}};
  if (shell_start) program.argv.push_back("/Shell" + std::string(store::VersionLabel));
  return program;
}

constexpr char kBare[] = "bare Qt window";
constexpr char kForm[] = "its window, no start-up";
constexpr char kShell[] = "Kestrel, shell start";
constexpr char kNormal[] = "Kestrel, normal start";

Program Bare() { return {{BARE_WINDOW_PROGRAM}, "Bare Window", {}}; }
Program Form() { return {{FORM_WINDOW_PROGRAM}, "Form Window", {}}; }

// The three windows whose ratios count, started in turn within each
// iteration (the order rotating), so that a change in the machine's load
// falls on all of them alike. The iteration time is the program's.
void BM_SideBySide(benchmark::State& state) {
  std::vector<std::pair<const char*, Program>> programs = {{kBare, Bare()}, {kForm, Form()}, {kShell, Kestrel(true)}};
  for (auto _ : state) {
    double shell = 0;
    for (const auto& [key, program] : programs) {
      const double seconds = StartOnce(key, program);
      if (key == kShell) shell = seconds;
    }
    state.SetIterationTime(shell);
    std::rotate(programs.begin(), programs.begin() + 1, programs.end());
  }
  state.counters["bare_ms"] = Median(g_seconds[kBare]) * 1000;
  state.counters["form_ms"] = Median(g_seconds[kForm]) * 1000;
  state.counters["idle_rss_MiB"] = Median(g_resident[kShell]);
}
// With its deliberate wait for the splash: no target, shown for what a user waits.
void BM_KestrelNormalStart(benchmark::State& state) { RunProgram(state, kNormal, Kestrel(false)); }

constexpr int kRuns = 21;
BENCHMARK(BM_SideBySide)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KestrelNormalStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void Summary() {
  const double bare_time = Median(g_seconds[kBare]);
  const double bare_rss = Median(g_resident[kBare]);
  if (bare_time <= 0 || bare_rss <= 0) return;
  std::printf("\n%-24s start-up %4.0f ms, idle RSS %5.1f MiB\n", kBare, bare_time * 1000, bare_rss);
  for (const char* key : {kForm, kShell, kNormal}) {
    if (g_seconds[key].empty()) continue;
    const double time = Median(g_seconds[key]);
    const double rss = Median(g_resident[key]);
    std::printf("%-24s start-up %4.0f ms (%.2fx), idle RSS %5.1f MiB (%.2fx)\n", key, time * 1000, time / bare_time,
                rss, rss / bare_rss);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    Fail("no display, and xvfb-run cannot be started");
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // One connection for the whole run: the display resets whenever its last client leaves.
  Display display;
  g_display = &display;
  benchmark::Initialize(&argc, argv);
  BenchServer server;
  g_server = &server;
  // Both programs want a runtime directory of their own user.
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) ::setenv("XDG_RUNTIME_DIR", server.runtime().c_str(), 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary();
  return 0;
}
