#pragma once
// Event sounds through libcanberra, loaded when the first sound is played:
// a run that plays none never maps the library and its codec chain.

#include <string>

struct ca_context;

namespace platform::qt {

class Sounds {
 public:
  Sounds() = default;
  ~Sounds();
  Sounds(const Sounds&) = delete;
  Sounds& operator=(const Sounds&) = delete;

  // False when the file cannot be played (no such file, no library, no
  // device, not a sound): the caller beeps instead.
  bool Play(const std::string& file);

 private:
  bool Load();

  using Create = int (*)(ca_context**);
  using Destroy = int (*)(ca_context*);
  using ChangeProps = int (*)(ca_context*, ...);
  using PlayFile = int (*)(ca_context*, unsigned, ...);

  bool tried_ = false;
  void* library_ = nullptr;
  ca_context* context_ = nullptr;
  Destroy destroy_ = nullptr;
  PlayFile play_ = nullptr;
};

}  // namespace platform::qt
