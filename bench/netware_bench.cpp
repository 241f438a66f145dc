// The NetWare emulation where users wait on it: the start-up scan of a full
// bindery (300 users, 51 groups with their members), finding a recipient's
// connections on a full server (250 logins), and resolving a DOS path.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "net/bindery.h"
#include "net/emulated_netware.h"
#include "net/server.h"
#include "net/workstation.h"

namespace fs = std::filesystem;

namespace {

// Owns a fresh temporary directory and removes it with everything below it. The benchmarks declare
// it before any client, so that the client is destroyed first and the directory goes last.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "netware-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  ~Scratch() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Ends the whole run on a failed set-up step, since timings on a half-built server would mean
// nothing. Calls that return a value pass through Outcome::From first.
void Require(const net::Outcome& outcome) {
  if (!outcome) std::abort();
}

// A server with 300 users and 51 groups of 40 members, and one workstation.
fs::path FullServer(const Scratch& scratch) {
  const fs::path server = scratch.root() / "SRV";
  Require(net::CreateServer(server, {.name = "SRV"}));
  // All objects go in through one update of the bindery instead of one AddUser call each. It adds
  // 299 users and 50 groups; the remaining user and group of the 351 that the scan expects are
  // there from CreateServer.
  Require(net::UpdateBindery(server, [](net::BinderyFile& bindery) -> net::Outcome {
    for (net::ObjectId i = 0; i < 299; ++i) {
      bindery.objects.push_back({0x100 + i, net::kObjectTypeUser, "USER" + std::to_string(i), {}});
    }
    for (net::ObjectId g = 0; g < 50; ++g) {
      net::BinderyEntry group{0x1000 + g, net::kObjectTypeGroup, "GROUP" + std::to_string(g), {}};
      // Each group takes 40 consecutive users, starting 7 further along than the group before:
      // group 1 starts at USER7. From group 38 on the run wraps, as 38 * 7 + 33 = 299 gives USER0
      // again. Since 40 is less than 299, no member repeats within a group.
      for (net::ObjectId m = 0; m < 40; ++m) group.members.push_back(0x100 + (g * 7 + m) % 299);
      bindery.objects.push_back(std::move(group));
    }
    // Lies above every id handed out by hand here (users end at 0x22A, groups at 0x1031), so that
    // objects added later cannot collide with them.
    bindery.next_id = 0x2000;
    return {};
  }));
  // Sets up the WS directory on which the benchmarks open their client, and takes up one
  // connection as USER0, which the connection counts below include.
  Require(net::Outcome::From(net::Login(scratch.root() / "WS", server, "USER0")));
  return server;
}

void BM_StartupBinderyScan(benchmark::State& state) {
  Scratch scratch;
  FullServer(scratch);
  net::EmulatedNetWare client(scratch.root() / "WS");
  for (auto _ : state) {
    std::size_t objects = 0;
    for (const auto type : {net::kObjectTypeUser, net::kObjectTypeGroup}) {
      net::ObjectId previous = net::kStartScan;
      net::BinderyObject found;
      // The loop never assigns previous itself: the call moves it on, and a result other than
      // kSuccess ends the scan of this type.
      while (client.ScanBinderyObject("*", type, previous, found) == net::kSuccess) {
        ++objects;
        if (type != net::kObjectTypeGroup) continue;
        net::PropertySegment value{};
        std::uint8_t more = 1, flags = 0;
        // Segments count from 1, and more starts at 1 so that the first is read at all; after that
        // the call decides whether another follows. A failed read leaves only this group's loop,
        // and the scan goes on with the next object.
        for (std::uint8_t segment = 1; more != 0; ++segment) {
          if (client.ReadPropertyValue(found.name, type, "GROUP_MEMBERS", segment, value, more, flags) !=
              net::kSuccess) {
            break;
          }
        }
      }
    }
    // 300 users and 51 groups, checked in every iteration so that a scan that stops early cannot
    // pass for a fast one.
    if (objects != 351) state.SkipWithError("wrong object count");
  }
}
BENCHMARK(BM_StartupBinderyScan)->Unit(benchmark::kMillisecond);

void BM_ObjectConnectionNumbersOnAFullServer(benchmark::State& state) {
  Scratch scratch;
  const fs::path server = FullServer(scratch);
  // Starts at 1 because USER0 is already logged in: 249 more make 250. Each user up to USER249
  // holds one connection, so USER7 has exactly one to be found among them.
  for (int i = 1; i < 250; ++i) {
    Require(net::Outcome::From(net::OpenConnection(server, "USER" + std::to_string(i % 299), net::NodeAddress{})));
  }
  net::EmulatedNetWare client(scratch.root() / "WS");
  std::vector<net::ConnectionNumber> connections;
  for (auto _ : state) {
    client.GetObjectConnectionNumbers("USER7", net::kObjectTypeUser, 10, connections);
    benchmark::DoNotOptimize(connections.data());
  }
}
BENCHMARK(BM_ObjectConnectionNumbersOnAFullServer)->Unit(benchmark::kMicrosecond);

void BM_ResolvePath(benchmark::State& state) {
  Scratch scratch;
  FullServer(scratch);
  // Built once outside the loop, so that only the resolving is timed.
  net::EmulatedNetWare client(scratch.root() / "WS");
  for (auto _ : state) {
    auto resolved = client.ResolvePath("F:\\MAIL\\1A2B3\\MAIL00.IN");
    benchmark::DoNotOptimize(resolved.host_path.data());
  }
}
BENCHMARK(BM_ResolvePath)->Unit(benchmark::kMicrosecond);

// A server with one user and `in_use` connections of it already open.
fs::path ServerWithConnections(const Scratch& scratch, const std::string& name, int in_use) {
  // The name serves as directory and server name alike, which lets one Scratch hold several
  // servers side by side.
  const fs::path server = scratch.root() / name;
  Require(net::CreateServer(server, {.name = name}));
  Require(net::Outcome::From(net::AddUser(server, "USER")));
  for (int i = 0; i < in_use; ++i) {
    Require(net::Outcome::From(net::OpenConnection(server, "USER", net::NodeAddress{})));
  }
  return server;
}

// One login on server, timed, and its release, not timed.
double TimedLogin(const fs::path& server) {
  const auto start = std::chrono::steady_clock::now();
  auto record = net::OpenConnection(server, "USER", net::NodeAddress{});
  // Taken before the check and the release, so that neither counts. The release then brings the
  // server back to its former number of connections, and every call times the same nth login.
  const auto stop = std::chrono::steady_clock::now();
  if (!record) std::abort();
  Require(net::CloseConnection(server, record->number, record->token));
  return std::chrono::duration<double>(stop - start).count();
}

// The 250th login beside the 2nd, measured in turn in the same run: the
// ratio counter is what the target is about (within 2x).
void BM_Login250thAgainst2nd(benchmark::State& state) {
  Scratch scratch;
  // One connection in use makes the timed login the 2nd, and 249 make it the 250th.
  const fs::path second = ServerWithConnections(scratch, "TWO", 1);
  const fs::path full = ServerWithConnections(scratch, "FULL", 249);
  double second_total = 0, full_total = 0;
  for (auto _ : state) {
    second_total += TimedLogin(second);
    full_total += TimedLogin(full);
  }
  // The benchmark's own time covers both logins and both releases, so the separate figures come
  // from these totals: seconds over all iterations, turned into microseconds for one login.
  state.counters["login_2nd_us"] = 1e6 * second_total / static_cast<double>(state.iterations());
  state.counters["login_250th_us"] = 1e6 * full_total / static_cast<double>(state.iterations());
  state.counters["ratio_250th_to_2nd"] = full_total / second_total;
}
BENCHMARK(BM_Login250thAgainst2nd)->Unit(benchmark::kMillisecond)->UseRealTime();

// How a login's cost grows with the connections in use.
void BM_LoginWithConnectionsInUse(benchmark::State& state) {
  Scratch scratch;
  const fs::path server = ServerWithConnections(scratch, "SRV", static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto record = net::OpenConnection(server, "USER", net::NodeAddress{});
    if (!record) std::abort();
    // The release stays out of the timing but must happen in each iteration; otherwise the
    // connections would pile up and the argument would no longer tell how many are in use.
    state.PauseTiming();
    Require(net::CloseConnection(server, record->number, record->token));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoginWithConnectionsInUse)->Arg(10)->Arg(100)->Arg(249)->Unit(benchmark::kMillisecond)->UseRealTime();

// Finding where each recipient of a send is logged in: one
// GetObjectConnectionNumbers per recipient (each reads every connection
// record) beside one read of the connection table for the whole send.
// Arguments: recipients, connections in use.
void BM_NotifyLookupPerRecipientAgainstOneTable(benchmark::State& state) {
  Scratch scratch;
  const fs::path server = FullServer(scratch);
  const int recipients = static_cast<int>(state.range(0));
  // Counts USER0's login as the first connection. With arguments 300 and 250, USER0 to USER249
  // hold one connection each, and the other recipients are looked up without a match.
  for (int i = 1; i < state.range(1); ++i) {
    Require(net::Outcome::From(net::OpenConnection(server, "USER" + std::to_string(i % 299), net::NodeAddress{})));
  }
  net::EmulatedNetWare client(scratch.root() / "WS");
  std::vector<net::ConnectionNumber> connections;
  double per_recipient = 0, table_total = 0;
  std::size_t found_each = 0, found_table = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < recipients; ++r) {
      client.GetObjectConnectionNumbers("USER" + std::to_string(r), net::kObjectTypeUser, 10, connections);
      // Relies on each call replacing what the vector held; leftovers from the previous recipient
      // would be counted again and trip the comparison below.
      found_each += connections.size();
    }
    const auto middle = std::chrono::steady_clock::now();
    // Read anew in every iteration, within the timed part, so that the table's side pays for its
    // one read as well as for the lookups.
    net::ConnectionTable table;
    if (client.ReadConnectionTable(table) != net::kSuccess) std::abort();
    for (int r = 0; r < recipients; ++r) {
      found_table += table.NumbersOf("USER" + std::to_string(r), net::kObjectTypeUser, 10).size();
    }
    const auto stop = std::chrono::steady_clock::now();
    per_recipient += std::chrono::duration<double>(middle - start).count();
    table_total += std::chrono::duration<double>(stop - middle).count();
  }
  // Compares the number of connections found over all iterations, not which ones they were.
  if (found_each != found_table) state.SkipWithError("the table and the call disagree");
  state.counters["per_recipient_ms"] = 1e3 * per_recipient / static_cast<double>(state.iterations());
  state.counters["one_table_ms"] = 1e3 * table_total / static_cast<double>(state.iterations());
  state.counters["ratio_table_to_per_recipient"] = table_total / per_recipient;
}
BENCHMARK(BM_NotifyLookupPerRecipientAgainstOneTable)
    ->Args({10, 10})
    ->Args({100, 100})
    ->Args({300, 250})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// nwemu list on a very large bindery: the parse must stay linear.
void BM_ParseBindery(benchmark::State& state) {
  net::BinderyFile bindery;
  bindery.next_id = 0x10;
  // Lists every user as a member, so that the member list grows along with the objects and a parse
  // that slows down on either shows up.
  net::BinderyEntry everyone{0x2, net::kObjectTypeGroup, "EVERYONE", {}};
  for (net::ObjectId i = 0; i < static_cast<net::ObjectId>(state.range(0)); ++i) {
    bindery.objects.push_back({0x10 + i, net::kObjectTypeUser, "U" + std::to_string(i), {}});
    everyone.members.push_back(0x10 + i);
  }
  bindery.objects.push_back(std::move(everyone));
  // Formatted once before the loop; only the parse is timed.
  const std::string text = net::FormatBindery(bindery);
  for (auto _ : state) {
    auto parsed = net::ParseBindery(text);
    if (!parsed) std::abort();
    benchmark::DoNotOptimize(parsed->objects.data());
  }
  state.SetComplexityN(state.range(0));
}
// Each size is four times the one before, so a linear parse takes about four times as long at each
// step, and a quadratic one about sixteen times. Complexity() fits a growth curve to the three
// times, using the N set above; it reports the fit and fails nothing.
BENCHMARK(BM_ParseBindery)->Arg(10000)->Arg(40000)->Arg(160000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
