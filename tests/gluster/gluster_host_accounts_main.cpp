// The host-account tests (tests/net/host_rights_test.cpp) again, with every
// temporary server on a GlusterFS volume mounted with POSIX ACLs: drop
// boxes, rights and the check hold there as on a local disk. One volume
// for the whole run; skipped with the reason where it cannot be made.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "gluster_volume.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_support::GlusterVolume volume;
  if (const auto why = volume.Start()) {
    std::printf("[  SKIPPED ] every test: %s\n", why->c_str());
    return 77;  // CTest's SKIP_RETURN_CODE
  }
  // The accounts reach the servers through the mount, as users of a share do.
  ::chmod(volume.mount(0).c_str(), 0755);
  ::setenv("TMPDIR", volume.mount(0).c_str(), 1);
  return RUN_ALL_TESTS();
}
