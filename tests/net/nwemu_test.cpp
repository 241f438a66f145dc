// nwemu through its binary: exit codes, output, and the demo.
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/bindery.h"
#include "net/server.h"
#include "temp_server.h"

namespace {

namespace fs = std::filesystem;

// What Finish gathers once the process has ended. exit_code stays -1 when nwemu did not exit by
// itself, for example when a signal killed it, so such a run cannot pass for one that returned 0,
// 1 or 2.
struct RunResult {  // of one nwemu run
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Binary mode keeps the bytes as nwemu wrote them, which the code page tests rely on. A file that
// cannot be opened reads as an empty string, not as an error.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A last line without its newline counts like one with it: "a\nb" and "a\nb\n" both give two
// lines. Empty text gives none, so a count of 1 also proves that something was written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A scratch home for nwemu: workstation, data and state directories.
class NwemuTest : public ::testing::Test {
 protected:
  // Googletest builds a new fixture object for each test, so each starts with an empty directory
  // of its own. MakeRoot is static because it runs while the members are still being constructed.
  NwemuTest() : root_(MakeRoot()) {}
  ~NwemuTest() override {
    // The overload with an error code does not report failure by throwing, which a destructor must
    // not do; a directory that cannot be removed is left behind.
    std::error_code error;
    fs::remove_all(root_, error);
  }

  static fs::path MakeRoot() {
    std::string pattern = (fs::temp_directory_path() / "nwemu-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so the pattern has to be
    // a writable string, and that same string is the result.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  // Starts nwemu with args; returns its pid. Output goes to files under root_.
  // wrapper: a command that runs nwemu (strace ...), or nothing.
  pid_t Start(const std::vector<std::string>& args, const std::string& tag, const fs::path& workstation,
              const fs::path& stdout_path = {}, const std::vector<std::string>& wrapper = {}) {
    // With a stdout_path of its own, a run writes no <tag>.out, and the out that Finish reads
    // under that tag is empty. Stderr goes to <tag>.err in either case.
    const fs::path out = stdout_path.empty() ? root_ / (tag + ".out") : stdout_path;
    const fs::path err = root_ / (tag + ".err");
    // This list is the whole environment of the child, so settings of the person running the tests
    // cannot leak in. The data and state directories are shared by the runs of one test, while the
    // workstation is chosen per call; that is how a test plays several stations.
    std::vector<std::string> environment = {
        "NW_WORKSTATION=" + workstation.string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
        "XDG_STATE_HOME=" + (root_ / "state").string(), "HOME=" + root_.string(), "PATH=/usr/bin:/bin"};
    // The sanitizer options are the one thing carried over from the caller. With "a=1" set and a
    // wrapper given, the child gets "a=1:detect_leaks=0"; with nothing set it gets
    // "detect_leaks=0", without a leading colon.
    std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // The leak checker cannot run under ptrace.
    if (!wrapper.empty()) sanitizer += std::string(sanitizer.empty() ? "" : ":") + "detect_leaks=0";
    if (!sanitizer.empty()) environment.push_back("ASAN_OPTIONS=" + sanitizer);
    // The paths and the environment are ready before the fork, so the child has its own copies,
    // and the pointers it collects below stay valid until execve.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // O_TRUNC empties the file of an earlier run with the same tag. It is left out for a path
      // the caller names, which may be a device such as /dev/full.
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | (stdout_path.empty() ? O_TRUNC : 0), 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      // The wrapper's words come first, then the binary, then its arguments: a traced logout
      // becomes strace, its options, the nwemu path, "logout". The casts only satisfy the
      // signature of execve, which does not write to the strings.
      std::vector<char*> argv;
      for (const auto& word : wrapper) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(const_cast<char*>(NWEMU_BINARY));
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& entry : environment) envp.push_back(entry.data());
      // Both lists must end in a null pointer. execve comes back only if it failed; the child then
      // leaves with 127 through _exit, so that it neither runs the exit handlers nor flushes the
      // buffers it inherited from the test process.
      envp.push_back(nullptr);
      ::execve(wrapper.empty() ? NWEMU_BINARY : wrapper[0].c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    // The parent does not wait here, so several runs can overlap. Each pid has to be handed to
    // Finish, with the same tag, to collect the process and its output.
    return pid;
  }

  RunResult Finish(pid_t pid, const std::string& tag) {
    RunResult run;
    int status = 0;
    // The output files are read only after waitpid has returned, because until then nwemu may
    // still be writing them.
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    run.out = ReadText(root_ / (tag + ".out"));
    run.err = ReadText(root_ / (tag + ".err"));
    return run;
  }

  // Runs nwemu to its end before returning. All these runs share the tag "run" and overwrite each
  // other's files, so runs that overlap need Start with their own tags. A RunResult holds copies
  // and outlives the next run.
  RunResult Nwemu(const std::vector<std::string>& args) { return Finish(Start(args, "run", workstation()), "run"); }

  // The station of every plain Nwemu call: login, map, messages and logout of one test meet in its
  // state. Nothing creates it beforehand in this fixture.
  fs::path workstation() const { return root_ / "ws"; }
  fs::path server() const { return root_ / "SRV"; }

  fs::path root_;
};

// The running user as nwemu names it.
std::string RunningUser() {
  // An account missing from the password database gives a null entry, and the name is then GUEST.
  // An account "alice" gives ALICE, as names are kept in upper case.
  const passwd* entry = ::getpwuid(::geteuid());
  return text::UpperAscii(entry ? entry->pw_name : "GUEST");
}

// One line on stderr, saying something.
void ExpectOneErrorLine(const RunResult& run) {
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
  // The same form is used throughout these tests.
  EXPECT_EQ(run.err.rfind("nwemu: ", 0), 0u) << run.err;
}

TEST_F(NwemuTest, HelpAndVersionGoToStdoutWithExitZero) {
  const RunResult version = Nwemu({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The complete output is compared, so a new version number has to be entered here too.
  EXPECT_EQ(version.out, "nwemu 0.57\n");
  EXPECT_EQ(version.err, "");
  const RunResult help = Nwemu({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("demo"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST_F(NwemuTest, UsageErrorsExitTwoWithOneLine) {
  // The server directory does not exist in this test, and the rows that name it still have to give
  // 2 and not 1: the command line is judged before the server is looked at.
  const std::vector<std::vector<std::string>> usage_errors = {
      {},
      {"fly"},
      {"server", "create", server().string()},  // no --name
      {"server", "create", server().string(), "--name", "S", "--bindery", "maybe"},
      {"user", "add", server().string()},
      {"clear", server().string(), "many"},
  };
  for (const auto& args : usage_errors) {
    const RunResult run = Nwemu(args);
    // The first row is empty and has no args[0] to print, hence the substitute label.
    EXPECT_EQ(run.exit_code, 2) << (args.empty() ? "(none)" : args[0]);
    ExpectOneErrorLine(run);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(NwemuTest, FailuresExitOneWithOneLine) {
  // The server must exist, or the rows below would fail for want of it and not for the argument
  // they are about.
  ASSERT_EQ(Nwemu({"server", "create", server().string(), "--name", "SRV"}).exit_code, 0);
  // These commands are well formed; a value or the state of the server stops them. The rows run in
  // order on one server and station. No row may log in, because whoami, messages, logout and map
  // have to fail for lack of a login, and no row may succeed in adding BOB, or the later ones
  // would fail only because the name is taken. The id 12345678A has nine hex digits, one more than
  // 32 bits hold.
  const std::vector<std::vector<std::string>> failures = {
      {"server", "create", server().string(), "--name", "SRV"},  // exists
      {"server", "create", (root_ / "X").string(), "--name", "../X"},
      {"server", "create", (root_ / "Y").string(), "--name", "Y", "--version", "abc"},
      {"user", "add", server().string(), "../../ETC"},
      {"user", "add", server().string(), "A\\B"},
      {"user", "add", server().string(), "BOB", "--id", "0"},
      {"user", "add", server().string(), "BOB", "--id", ""},
      {"user", "add", server().string(), "BOB", "--host-user", "root"},  // no host group
      {"server", "create", (root_ / "Z").string(), "--name", "Z", "--host-group", "no-such-group-kt"},
      {"user", "add", server().string(), "BOB", "--id", "12345678A"},
      {"user", "remove", server().string(), "NOBODY"},
      {"group", "add", server().string(), "G", "--members", "NOBODY"},
      {"list", root_.string()},
      {"login", server().string(), "NOBODY"},
      {"whoami"},
      {"messages"},
      {"logout"},
      {"map", "G:", "SRV/SYS:PUBLIC"},
  };
  for (const auto& args : failures) {
    const RunResult run = Nwemu(args);
    EXPECT_EQ(run.exit_code, 1) << args[0] << " " << args.back();
    ExpectOneErrorLine(run);
  }
  // A refused command must not leave half of its work: no folder for the refused name or the
  // unknown host group, and none reached through the dots in a user name.
  EXPECT_FALSE(fs::exists(root_ / "X"));
  EXPECT_FALSE(fs::exists(root_ / "Z"));
  EXPECT_FALSE(fs::exists(server() / "SYS" / "MAIL" / "ETC"));
  // The bindery is read through the library and not through nwemu, so this does not depend on the
  // program's own listing.
  auto bindery = net::LoadBindery(server());
  ASSERT_TRUE(bindery) << bindery.error();
  EXPECT_EQ(bindery->Find("BOB", net::kObjectTypeUser), nullptr);
}

TEST_F(NwemuTest, AdministerLoginMapSendAndReceive) {
  // Server, user and drive names are typed partly in lower case here and are expected back in
  // upper case.
  ASSERT_EQ(Nwemu({"server", "create", server().string(), "--name", "srv", "--network", "BEEF"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"user", "add", server().string(), "alice", "--id", "1A2B3"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"user", "add", server().string(), "BOB"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"group", "add", server().string(), "SALES", "--members", "ALICE,BOB"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"group", "members", server().string(), "SALES", "--remove", "BOB"}).exit_code, 0);
  const RunResult list = Nwemu({"list", server().string()});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // ALICE asked for id 1A2B3, so BOB gets the next one, 1A2B4, and SALES 1A2B5. Both users joined
  // EVERYONE without being told to, and SALES has lost BOB again.
  EXPECT_EQ(Lines(list.out), (std::vector<std::string>{
                                 "00000001 USER  SUPERVISOR",
                                 "00000002 GROUP EVERYONE SUPERVISOR,ALICE,BOB",
                                 "0001A2B3 USER  ALICE",
                                 "0001A2B4 USER  BOB",
                                 "0001A2B5 GROUP SALES ALICE",
                             }));
  // The mail directory is named by the id in hex without the leading zeros that the listing shows.
  EXPECT_TRUE(fs::is_directory(server() / "SYS" / "MAIL" / "1A2B3"));

  const RunResult login = Nwemu({"login", server().string(), "alice"});
  ASSERT_EQ(login.exit_code, 0) << login.err;
  // The first login on an empty server gets connection 1, and without --no-map it also maps drive
  // F:.
  EXPECT_EQ(login.out, "Logged in to SRV as ALICE, connection 1 (connection id 1). Drive F: = SRV/SYS:\n");
  ASSERT_EQ(Nwemu({"map", "g:", "SRV/SYS:PUBLIC"}).exit_code, 0);
  EXPECT_EQ(Nwemu({"map"}).out, "F: = SRV/SYS:\nG: = SRV/SYS:PUBLIC\n");
  const RunResult whoami = Nwemu({"whoami"});
  EXPECT_EQ(whoami.exit_code, 0);
  // Only the start of the line is compared; what follows the id is left open.
  EXPECT_EQ(Lines(whoami.out).at(0).rfind("[1] Server SRV, connection 1: user ALICE (id 1A2B3)", 0), 0u) << whoami.out;

  // One of the two receivers is reached, and that is enough for exit code 0. Further down BOB is
  // the only receiver, and the same command gives 1.
  const RunResult send = Nwemu({"send", server().string(), "Lunch at one", "ALICE", "BOB"});
  EXPECT_EQ(send.exit_code, 0);
  EXPECT_EQ(send.out, "Message sent to ALICE (connection 1).\nBOB is not logged in.\n");
  EXPECT_EQ(Nwemu({"messages"}).out, "SRV [1]: Lunch at one\n");
  // Showing the messages takes them off the queue, so a second call finds none.
  EXPECT_EQ(Nwemu({"messages"}).out, "No messages.\n");
  EXPECT_EQ(Nwemu({"send", server().string(), "Hello", "BOB"}).exit_code, 1);

  const RunResult logout = Nwemu({"logout"});
  EXPECT_EQ(logout.exit_code, 0);
  EXPECT_EQ(logout.out, "Logged out of SRV.\n");
  // Logging out also removes the record on the server, not just the state of the station.
  EXPECT_EQ(Nwemu({"connections", server().string()}).out, "");
}

TEST_F(NwemuTest, DemoTwiceLeavesOneServerAndOneLogin) {
  const RunResult first = Nwemu({"demo"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const RunResult second = Nwemu({"demo"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  // The second run must recognise the login of the first and say so instead of opening another.
  EXPECT_NE(second.out.find("Already logged in to DEMO"), std::string::npos) << second.out;

  // The demo server lies below XDG_DATA_HOME, which Start points at the data folder of the scratch
  // root.
  const fs::path demo = root_ / "data" / "nwemu" / "servers" / "DEMO";
  ASSERT_TRUE(fs::exists(demo / "SERVER.INI"));
  std::size_t servers = 0;
  for (const auto& entry : fs::directory_iterator(demo.parent_path())) servers += entry.is_directory();
  EXPECT_EQ(servers, 1u);

  auto bindery = net::LoadBindery(demo);
  ASSERT_TRUE(bindery) << bindery.error();
  // The demo also adds whoever runs it, so the expected numbers depend on the account running the
  // tests.
  const std::string me = RunningUser();
  for (const std::string& user : {me, std::string("ALICE"), std::string("BOB"), std::string("CAROL")}) {
    EXPECT_NE(bindery->Find(user, net::kObjectTypeUser), nullptr) << user;
  }
  std::size_t users = 0;
  for (const auto& object : bindery->objects) users += object.type == net::kObjectTypeUser;
  const bool me_is_demo_user = me == "ALICE" || me == "BOB" || me == "CAROL";
  // SUPERVISOR, ALICE, BOB and CAROL make 4; the running user is a fifth unless already one of
  // these.
  EXPECT_EQ(users, me_is_demo_user || me == "SUPERVISOR" ? 4u : 5u);  // with SUPERVISOR
  // STAFF holds the three demo users and the running user. A running user named SUPERVISOR still
  // makes 4, as SUPERVISOR is not one of the three.
  EXPECT_EQ(bindery->Find("STAFF", net::kObjectTypeGroup)->members.size(), me_is_demo_user ? 3u : 4u);
  EXPECT_EQ(bindery->Find("SALES", net::kObjectTypeGroup)->members.size(), 2u);
  EXPECT_EQ(ReadText(demo / "SYS" / "PUBLIC" / "NOVELL.INI"), "[Mailer]\n\n");

  const RunResult connections = Nwemu({"connections", demo.string()});
  EXPECT_EQ(Lines(connections.out).size(), 1u) << connections.out;
  EXPECT_EQ(Lines(connections.out).at(0).rfind("1 " + me + " ", 0), 0u) << connections.out;
  auto state = net::ReadWorkstation(workstation());
  ASSERT_TRUE(state);
  // One attachment and one drive after two runs: the second neither attached nor mapped again.
  EXPECT_EQ(state->attachments.size(), 1u);
  EXPECT_EQ(state->drives.size(), 1u);
}

TEST_F(NwemuTest, TwentyLoginProcessesAtOnceGetDistinctNumbers) {
  ASSERT_EQ(Nwemu({"server", "create", server().string(), "--name", "SRV"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"user", "add", server().string(), "ALICE"}).exit_code, 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < 20; ++i) {
    // All twenty are started before any is waited for, so they compete for the free numbers. Each
    // needs its own tag, or they would overwrite each other's output, and its own workstation, or
    // they would be logins of one station.
    pids.push_back(
        Start({"login", server().string(), "ALICE"}, "login" + std::to_string(i), root_ / ("ws" + std::to_string(i))));
  }
  // Waiting in the order of starting is fine: a process that ended earlier keeps its exit status
  // until waitpid asks for it.
  for (int i = 0; i < 20; ++i) {
    const RunResult run = Finish(pids[i], "login" + std::to_string(i));
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }
  auto connections = net::ListConnections(server());
  ASSERT_TRUE(connections);
  std::set<net::ConnectionNumber> numbers;
  for (const auto& connection : *connections) numbers.insert(connection.number);
  // The set drops repeated numbers. Twenty records show that no login was lost, and twenty in the
  // set that no number was given twice.
  EXPECT_EQ(connections->size(), 20u);
  EXPECT_EQ(numbers.size(), 20u);
}

// The terminal speaks UTF-8, the server code page 1252: names are stored
// as code page 1252 bytes, shown back in UTF-8, counted in code page 1252
// bytes, and refused when code page 1252 has no such character.
TEST_F(NwemuTest, NamesAreCodePage1252OnTheServerAndUtf8AtTheTerminal) {
  ASSERT_EQ(Nwemu({"server", "create", server().string(), "--name", "SRV"}).exit_code, 0);
  // C3 A9 is the UTF-8 form of an accented e, E9 the same letter in code page 1252. Only the ASCII
  // letters are raised, so the accented one stays small before MILE. A hex escape swallows every
  // hex digit after it, so a name going on with a to f would need its literal split.
  const RunResult added = Nwemu({"user", "add", server().string(), "\xC3\xA9mile", "--id", "10"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(added.out, "Added user \xC3\xA9MILE with id 10; mail directory SYS:MAIL\\10.\n");
  EXPECT_NE(ReadText(server() / "BINDERY").find("00000010 0001 \xE9MILE\n"), std::string::npos);

  std::string accents;
  // 47 is the longest name accepted. Counted in UTF-8 bytes it would already be twice too long, so
  // its success shows which bytes are counted; one more letter is refused.
  for (int i = 0; i < 47; ++i) accents += "\xC3\xA9";  // 47 characters, 94 UTF-8 bytes
  EXPECT_EQ(Nwemu({"user", "add", server().string(), accents}).exit_code, 0);
  const RunResult too_long = Nwemu({"user", "add", server().string(), accents + "\xC3\xA9"});
  EXPECT_EQ(too_long.exit_code, 1);
  ExpectOneErrorLine(too_long);

  // The first name begins with a Greek capital omega, valid UTF-8 that code page 1252 lacks. The
  // second holds the byte FF, which never occurs in UTF-8.
  for (const std::string& bad : {std::string("\xCE\xA9mega"), std::string("bad\xFF")}) {
    const RunResult refused = Nwemu({"user", "add", server().string(), bad});
    EXPECT_EQ(refused.exit_code, 1) << bad;
    ExpectOneErrorLine(refused);
    EXPECT_NE(refused.err.find("code page 1252"), std::string::npos) << refused.err;
  }

  ASSERT_EQ(Nwemu({"group", "add", server().string(), "\xC3\xA9quipe", "--members", "\xC3\xA9MILE"}).exit_code, 0);
  const RunResult list = Nwemu({"list", server().string()});
  EXPECT_NE(list.out.find("00000010 USER  \xC3\xA9MILE\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(" GROUP \xC3\xA9QUIPE \xC3\xA9MILE\n"), std::string::npos) << list.out;

  const RunResult login = Nwemu({"login", server().string(), "\xC3\xA9mile"});
  ASSERT_EQ(login.exit_code, 0) << login.err;
  EXPECT_NE(login.out.find(" as \xC3\xA9MILE,"), std::string::npos) << login.out;
  // Code page 1252 has both characters, the accented letter and the euro sign, so the text has to
  // come back byte for byte.
  ASSERT_EQ(Nwemu({"send", server().string(), "Caf\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9mile"}).exit_code, 0);
  EXPECT_EQ(Nwemu({"messages"}).out, "SRV [1]: Caf\xC3\xA9 \xE2\x82\xAC\n");

  const RunResult missing = Nwemu({"user", "remove", server().string(), "\xC3\xA9lise"});
  EXPECT_EQ(missing.exit_code, 1);
  // Names in error messages go back to UTF-8 as well, in the raised form that was looked up.
  EXPECT_EQ(missing.err, "nwemu: There is no user \xC3\xA9LISE.\n");
}

TEST_F(NwemuTest, OutputThatCannotBeWrittenExitsOne) {
  ASSERT_EQ(Nwemu({"server", "create", server().string(), "--name", "SRV"}).exit_code, 0);
  // On Linux every write to /dev/full fails with ENOSPC. The listing itself succeeds, so the exit
  // code shows whether nwemu noticed that its output was lost.
  const RunResult run = Finish(Start({"list", server().string()}, "full", workstation(), "/dev/full"), "full");
  EXPECT_EQ(run.exit_code, 1);
  ExpectOneErrorLine(run);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
}

// A link planted at MSG/<n> leads nowhere: a broadcast is not written
// through it, and taking the messages deletes nothing it points at. Old
// temporaries of the queue are swept when the station takes its messages.
TEST_F(NwemuTest, BroadcastQueuesFollowNoLinkAndLoseTheirStaleTemporaries) {
  ASSERT_EQ(Nwemu({"server", "create", server().string(), "--name", "SRV"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"user", "add", server().string(), "BOB"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"login", server().string(), "BOB"}).exit_code, 0);
  // The token of the login is needed below to give a file the name of a message for this very
  // station.
  const auto record = net::ReadConnection(server(), 1);
  ASSERT_TRUE(record);
  const fs::path queue = server() / "MSG" / "1";

  ASSERT_EQ(Nwemu({"send", server().string(), "first", "BOB"}).exit_code, 0);
  const fs::path stale = queue / ".tmp.00000000DEADBEEF";
  const fs::path fresh = queue / ".tmp.00000000FEEDBEEF";
  for (const auto& path : {stale, fresh}) std::ofstream(path) << "x";
  // The two temporaries differ only in age. The young one has to stay, since it could belong to a
  // sender still at work.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
  EXPECT_EQ(Nwemu({"messages"}).out, "SRV [1]: first\n");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));

  fs::remove_all(queue);
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  // The second file has the name a queued message for BOB would have, so it would be the first to
  // be shown and deleted if the link were followed.
  const std::vector<fs::path> victims = {outside / "victim.MSG", outside / (record->token + "-0001.MSG")};
  for (const auto& victim : victims) std::ofstream(victim) << "keep me";
  fs::create_directory_symlink(outside, queue);

  const RunResult send = Nwemu({"send", server().string(), "second", "BOB"});
  EXPECT_EQ(send.exit_code, 1);
  ExpectOneErrorLine(send);
  EXPECT_NE(send.err.find("symbolic link"), std::string::npos) << send.err;
  // For the receiver the link counts as an empty queue, while the sender got an error.
  const RunResult messages = Nwemu({"messages"});
  EXPECT_EQ(messages.out, "No messages.\n");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(outside)) {
    ++files;
    EXPECT_EQ(ReadText(entry.path()), "keep me") << entry.path();
  }
  // The count catches a file added or deleted behind the link, the loop above a changed one.
  EXPECT_EQ(files, victims.size());
}

// An administrator clears a lock left by a machine that is gone; nothing
// that is not a lock file is removed that way.
TEST_F(NwemuTest, UnlockRemovesOnlyLockFiles) {
  ASSERT_EQ(Nwemu({"server", "create", server().string(), "--name", "SRV"}).exit_code, 0);
  const fs::path lock = server() / "BINDERY.OWN";
  // A lock as another machine would leave it. Its HOST and PID lines are what the message below
  // has to repeat to the administrator.
  std::ofstream(lock) << "KESTREL-LOCK 1\nHOST far-away\nBOOT x\nPID 4242\nTIME 0\n";
  const RunResult unlocked = Nwemu({"unlock", lock.string()});
  EXPECT_EQ(unlocked.exit_code, 0) << unlocked.err;
  EXPECT_NE(unlocked.out.find("process 4242 on host far-away"), std::string::npos) << unlocked.out;
  EXPECT_FALSE(fs::exists(lock));
  // SERVER.INI exists but does not have the form of a lock, and so it has to survive.
  const RunResult refused = Nwemu({"unlock", (server() / "SERVER.INI").string()});
  EXPECT_EQ(refused.exit_code, 1);
  ExpectOneErrorLine(refused);
  EXPECT_TRUE(fs::exists(server() / "SERVER.INI"));
  // Left empty by a writer that crashed before writing it.
  std::ofstream(lock).close();
  // An empty file still counts as a lock here; it merely has no holder to report.
  const RunResult empty = Nwemu({"unlock", lock.string()});
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_NE(empty.out.find("named no holder"), std::string::npos) << empty.out;
  EXPECT_FALSE(fs::exists(lock));
}

TEST_F(NwemuTest, CheckPrintsOneLinePerPropertyAndPassesALocalFolder) {
  ASSERT_EQ(Nwemu({"server", "create", server().string(), "--name", "SRV"}).exit_code, 0);
  // The server serves as its own peer, so the checks across mounts compare a folder with itself
  // and can pass on one machine.
  const RunResult check = Nwemu({"check", server().string(), "--peer", server().string()});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  const auto lines = Lines(check.out);
  // The lines are addressed by position below, so a new property or another order means changing
  // these indexes too.
  ASSERT_EQ(lines.size(), 14u) << check.out;
  EXPECT_EQ(lines[0], "hard links: ok");
  EXPECT_EQ(lines[3], "locks seen across mounts: ok");
  EXPECT_EQ(lines[7], "removed names seen across mounts: ok");
  // This server was created without --host-group. Rights that were not checked do not turn the
  // exit code into 1.
  EXPECT_EQ(lines[12].rfind("server rights: not checked - ", 0), 0u) << lines[12];
  EXPECT_EQ(lines[13].rfind("mail directory rights: not checked - ", 0), 0u) << lines[13];
  // A missing folder is a failure, code 1, and not a usage error.
  EXPECT_EQ(Nwemu({"check", (root_ / "nothing").string()}).exit_code, 1);
}

// A station's logout that is slow between finding its record and removing
// it (strace delays the first rename and unlink by a second and a half):
// meanwhile an administrator clears the connection and BOB logs in on the
// number. BOB's login must survive the late logout.
TEST_F(NwemuTest, ALateLogoutLeavesTheLoginThatTookItsNumber) {
  // The delay is in microseconds and falls before the call is carried out. The trace goes to
  // /dev/null, which keeps it out of the captured stderr.
  const std::vector<std::string> strace = {
      "/usr/bin/strace", "-o", "/dev/null", "-e",
      "inject=unlink,unlinkat,rename,renameat,renameat2:delay_enter=1500000:when=1"};
  // A harmless --version under the same options shows whether strace is there, may trace and
  // accepts the injection; otherwise the test is skipped and does not fail.
  if (!fs::exists(strace[0]) ||
      Finish(Start({"--version"}, "probe", workstation(), {}, strace), "probe").exit_code != 0) {
    GTEST_SKIP() << "strace cannot trace here (missing, or ptrace is not allowed)";
  }
  ASSERT_EQ(Nwemu({"server", "create", server().string(), "--name", "SRV"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"user", "add", server().string(), "ALICE"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"user", "add", server().string(), "BOB"}).exit_code, 0);
  ASSERT_EQ(Nwemu({"login", server().string(), "ALICE", "--no-map"}).exit_code, 0);
  const pid_t late = Start({"logout"}, "late", workstation(), {}, strace);
  // 700 ms lie inside the 1500 ms delay, which leaves about 800 ms for the clear and for BOB's
  // login before the late logout goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // into the delayed call
  Nwemu({"clear", server().string(), "1"});
  // BOB uses a station and a tag of his own, because the late logout is still running on the
  // default station.
  const RunResult bob = Finish(Start({"login", server().string(), "BOB", "--no-map"}, "bob", root_ / "ws-bob"), "bob");
  ASSERT_EQ(bob.exit_code, 0) << bob.err;
  // The first "connection " in the output must also be where "connection 1 " begins. For
  // connection 2 the two positions would differ.
  EXPECT_EQ(bob.out.find("connection 1 "), bob.out.find("connection ")) << bob.out;
  // The record may be read only after the late logout has ended, or the test would look before the
  // harm could be done.
  Finish(late, "late");
  const auto record = net::ReadConnection(server(), 1);
  ASSERT_TRUE(record) << "the late logout removed BOB's login";
  EXPECT_EQ(record->object_name, "BOB");
}

}  // namespace
