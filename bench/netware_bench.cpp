// The NetWare emulation where users wait on it: the start-up scan of a full
// bindery (300 users, 51 groups with their members), finding a recipient's
// connections on a full server (250 logins), and resolving a DOS path.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "net/bindery.h"
#include "net/emulated_netware.h"
#include "net/server.h"
#include "net/workstation.h"

namespace fs = std::filesystem;

namespace {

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

void Require(const net::Outcome& outcome) {
  if (!outcome) std::abort();
}

// A server with 300 users and 51 groups of 40 members, and one workstation.
fs::path FullServer(const Scratch& scratch) {
  const fs::path server = scratch.root() / "SRV";
  Require(net::CreateServer(server, {.name = "SRV"}));
  Require(net::UpdateBindery(server, [](net::BinderyFile& bindery) -> net::Outcome {
    for (net::ObjectId i = 0; i < 299; ++i) {
      bindery.objects.push_back({0x100 + i, net::kObjectTypeUser, "USER" + std::to_string(i), {}});
    }
    for (net::ObjectId g = 0; g < 50; ++g) {
      net::BinderyEntry group{0x1000 + g, net::kObjectTypeGroup, "GROUP" + std::to_string(g), {}};
      for (net::ObjectId m = 0; m < 40; ++m) group.members.push_back(0x100 + (g * 7 + m) % 299);
      bindery.objects.push_back(std::move(group));
    }
    bindery.next_id = 0x2000;
    return {};
  }));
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
      while (client.ScanBinderyObject("*", type, previous, found) == net::kSuccess) {
        ++objects;
        if (type != net::kObjectTypeGroup) continue;
        net::PropertySegment value{};
        std::uint8_t more = 1, flags = 0;
        for (std::uint8_t segment = 1; more != 0; ++segment) {
          if (client.ReadPropertyValue(found.name, type, "GROUP_MEMBERS", segment, value, more,
                                       flags) != net::kSuccess) {
            break;
          }
        }
      }
    }
    if (objects != 351) state.SkipWithError("wrong object count");
  }
}
BENCHMARK(BM_StartupBinderyScan)->Unit(benchmark::kMillisecond);

void BM_ObjectConnectionNumbersOnAFullServer(benchmark::State& state) {
  Scratch scratch;
  const fs::path server = FullServer(scratch);
  for (int i = 1; i < 250; ++i) {
    Require(net::Outcome::From(
        net::OpenConnection(server, "USER" + std::to_string(i % 299), net::NodeAddress{})));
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
  net::EmulatedNetWare client(scratch.root() / "WS");
  for (auto _ : state) {
    auto resolved = client.ResolvePath("F:\\MAIL\\1A2B3\\MAIL00.IN");
    benchmark::DoNotOptimize(resolved.host_path.data());
  }
}
BENCHMARK(BM_ResolvePath)->Unit(benchmark::kMicrosecond);

}  // namespace
