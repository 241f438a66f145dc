/*
 * Plays sound files through libcanberra functions looked up by name at run time. Play checks the
 * file and calls Load, which resolves the functions and creates one context; later plays reuse
 * that context, and the destructor destroys it.
 */
#include "platform/qt/sounds.h"

#include <canberra.h>
#include <dlfcn.h>
#include <sys/stat.h>

namespace platform::qt {
namespace {

constexpr char kLibrary[] = "libcanberra.so.0";

template <class Function>
Function Symbol(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

// The library stays mapped for the rest of the run: its output threads and
// caches are not made to be unloaded.
Sounds::~Sounds() {
  if (context_ != nullptr) {
    destroy_(context_);
  }
}

bool Sounds::Load() {
  if (tried_) {
    return context_ != nullptr;
  }
  // Set before the attempt, so a failed load is remembered and later calls return false without
  // trying again.
  tried_ = true;
  library_ = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    return false;
  }
  const auto create = Symbol<Create>(library_, "ca_context_create");
  const auto change_props = Symbol<ChangeProps>(library_, "ca_context_change_props");
  destroy_ = Symbol<Destroy>(library_, "ca_context_destroy");
  play_ = Symbol<PlayFile>(library_, "ca_context_play");
  if (create == nullptr || change_props == nullptr || destroy_ == nullptr || play_ == nullptr ||
      create(&context_) != CA_SUCCESS) {
    context_ = nullptr;
    return false;
  }
  change_props(context_, CA_PROP_APPLICATION_NAME, "Kestrel", nullptr);
  return true;
}

bool Sounds::Play(const std::string& file) {
  struct stat info {};
  // Load comes last, so a missing file or a directory does not bring in the library.
  if (file.empty() || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !Load()) {
    return false;
  }
  // Name and value pairs, ended by the null pointer.
  return play_(context_, 0, CA_PROP_MEDIA_FILENAME, file.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr) ==
         CA_SUCCESS;
}

}  // namespace platform::qt
