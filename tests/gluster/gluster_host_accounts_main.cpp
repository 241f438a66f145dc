// The host-account tests (tests/net/host_rights_test.cpp) again, with every
// temporary server on a GlusterFS volume mounted with POSIX ACLs: drop
// boxes, rights and the check hold there as on a local disk. One volume
// for the whole run; skipped with the reason where it cannot be made.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "gluster_volume.h"

namespace {

class OnGlusterFs : public ::testing::Environment {
 public:
  void SetUp() override {
    why_ = volume_.Start();
    if (why_) GTEST_SKIP() << *why_;
    // The accounts reach the servers through the mount, as users of a share do.
    ::chmod(volume_.mount(0).c_str(), 0755);
    ::setenv("TMPDIR", volume_.mount(0).c_str(), 1);
  }

 private:
  testing_support::GlusterVolume volume_;
  std::optional<std::string> why_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new OnGlusterFs);  // owned by the framework
  return RUN_ALL_TESTS();
}
