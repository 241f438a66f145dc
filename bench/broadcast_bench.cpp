// What the running program pays to look for broadcasts every few seconds:
// one TakeBroadcastMessages on a workstation with nothing waiting (the usual
// case), and with one message waiting.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "net/emulated_netware.h"
#include "net/server.h"
#include "net/workstation.h"

namespace fs = std::filesystem;

namespace {

// Logs ALICE in to a new server in a scratch directory and keeps her connection number, so that
// Queue can address a broadcast to the same connection whose client() later takes it. The
// constructor's steps build on each other: the user needs the server, the login needs the user,
// and the client is opened on the workstation directory that the login was given.
class Station {
 public:
  Station() {
    std::string pattern = (fs::temp_directory_path() / "broadcast-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    server_ = root_ / "SRV";
    if (!net::CreateServer(server_, {.name = "SRV"}) || !net::AddUser(server_, "ALICE")) std::abort();
    auto login = net::Login(root_ / "WS", server_, "ALICE");
    if (!login) std::abort();
    number_ = login->connection_number;
    client_ = std::make_unique<net::EmulatedNetWare>(root_ / "WS");
  }
  ~Station() { fs::remove_all(root_); }
  net::EmulatedNetWare& client() { return *client_; }
  void Queue() {
    if (!net::QueueBroadcast(server_, number_, "You Have Received New Mail From User BOB")) std::abort();
  }

 private:
  fs::path root_;
  fs::path server_;
  net::ConnectionNumber number_ = 0;
  std::unique_ptr<net::EmulatedNetWare> client_;
};

void BM_PollNothingWaiting(benchmark::State& state) {
  Station station;
  for (auto _ : state) {
    auto messages = station.client().TakeBroadcastMessages();
    // A message here would mean that the loop no longer times the empty case.
    if (!messages.empty()) std::abort();
    benchmark::DoNotOptimize(messages);
  }
}
BENCHMARK(BM_PollNothingWaiting)->Unit(benchmark::kMicrosecond);

void BM_PollOneWaiting(benchmark::State& state) {
  Station station;
  for (auto _ : state) {
    state.PauseTiming();
    station.Queue();
    state.ResumeTiming();
    auto messages = station.client().TakeBroadcastMessages();
    // Exactly one also shows that the previous take emptied the queue: a message left behind would
    // make the second round return two.
    if (messages.size() != 1) std::abort();
    benchmark::DoNotOptimize(messages);
  }
}
BENCHMARK(BM_PollOneWaiting)->Unit(benchmark::kMicrosecond);

}  // namespace
