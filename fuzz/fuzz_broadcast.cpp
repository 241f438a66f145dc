// Any file in a connection's broadcast folder (MSG/<n>/, where every station
// of the server may write): the first input line is its name, the rest its
// bytes. Taking the broadcasts must empty the folder of messages and give
// only texts as a broadcast holds them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "net/names.h"
#include "net/server.h"

namespace {

struct Station {
  std::filesystem::path server;
  net::ConnectionRecord connection;
};

const Station& Scratch() {
  static const Station station = [] {
    Station s;
    s.server = fuzz::MakeScratch() / "server";
    net::ServerSettings settings;
    settings.name = "FUZZ";
    if (!net::CreateServer(s.server, settings)) std::abort();
    if (!net::AddUser(s.server, "BOB")) std::abort();
    auto record = net::OpenConnection(s.server, "BOB", net::NodeAddress{});
    if (!record) std::abort();
    s.connection = record.value();
    return s;
  }();
  return station;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Station& station = Scratch();
  FuzzedDataProvider input(data, size);
  const bool ours = input.ConsumeBool();
  std::string name = input.ConsumeRandomLengthString(80);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (ours) name = station.connection.token + "-" + name;
  if (name.empty() || name == "." || name == "..") return 0;
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  const std::filesystem::path folder = station.server / "MSG" / std::to_string(station.connection.number);
  std::filesystem::create_directories(folder);
  fuzz::WriteFile(folder / name, bytes);
  for (const std::string& text :
       net::TakeBroadcasts(station.server, station.connection.number, station.connection.token)) {
    fuzz::Require(text.size() <= net::kMaxBroadcastLength);
    fuzz::Require(text.find('\0') == std::string::npos);
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    fuzz::Require(!entry.path().filename().string().ends_with(".MSG"));
    std::filesystem::remove_all(entry.path(), error);
  }
  return 0;
}
