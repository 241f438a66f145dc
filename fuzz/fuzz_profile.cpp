// Any byte string as the settings profile (Netware.Ini), read with the
// buffer sizes of the settings: a value never exceeds its buffer, and a
// value written reads back after the save while the others stay as read.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "settings/profile.h"
#include "text/ascii.h"

namespace {

// Names as the settings use them: a name of another form is no setting.
bool PlainName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A value the profile keeps as it is: one line, no blank at either end.
bool PlainValue(std::string_view value) {
  if (value.empty()) return true;
  if (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t') return false;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 4> kKeys = {"PreferredServer", "DefaultWAV", "CheckMail", "WindowPositionX"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file = fuzz::MakeScratch() / "Netware.Ini";
  FuzzedDataProvider input(data, size);
  const auto buffer_size = input.ConsumeIntegralInRange<std::size_t>(0, 300);
  std::string section = input.ConsumeRandomLengthString(16);
  std::string key = input.ConsumeRandomLengthString(16);
  const std::string value = input.ConsumeRandomLengthString(80);
  fuzz::WriteFile(file, input.ConsumeRemainingBytesAsString());

  settings::ProfileFile profile(file);
  profile.Load();
  std::array<std::string, kKeys.size()> before;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const std::string got = profile.GetString("Kestrel", kKeys[i], "-", buffer_size);
    fuzz::Require(buffer_size == 0 ? got.empty() : got.size() < buffer_size);
    before[i] = profile.GetString("Kestrel", kKeys[i], "-", 4096);
    (void)profile.GetInt("Kestrel", kKeys[i], 1);
  }
  const std::string got = profile.GetString(section, key, value, buffer_size);
  fuzz::Require(buffer_size == 0 ? got.empty() : got.size() < buffer_size);

  if (!PlainName(section) || !PlainName(key) || !PlainValue(value)) return 0;
  profile.WriteString(section, key, value);
  if (!profile.Save().ok()) return 0;  // a file that could not be read is never saved over
  settings::ProfileFile again(file);
  again.Load();
  fuzz::Require(again.GetString(section, key, "-", 4096) == value);
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const bool written = text::EqualsIgnoringAsciiCase(section, "Kestrel") &&
                         text::EqualsIgnoringAsciiCase(key, kKeys[i]);
    if (!written) fuzz::Require(again.GetString("Kestrel", kKeys[i], "-", 4096) == before[i]);
  }
  return 0;
}
