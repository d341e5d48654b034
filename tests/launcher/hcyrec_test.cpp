// hcyrec, the sysop's record tool, given a name that is no regular file (a
// FIFO no one writes, a device): it says so and ends at once instead of
// waiting in the open or reading for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

TEST(Hcyrec, NonRegularFilesAreRefusedWithoutWaiting) {
  DoorSite site;
  ASSERT_TRUE(site.Make());
  const fs::path fifo = site.root / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    DoorProcess tool;
    tool.binary = TESSRA_BINARY_DIR "/hcyrec";
    ASSERT_TRUE(tool.Start(site, {}, {}, {"show", path, "dropfile"}));
    EXPECT_EQ(tool.Wait(5000), 2) << site.Stderr();
    EXPECT_NE(site.Stderr().find(path + ": not a regular file"), std::string::npos) << site.Stderr();
  }
}

}  // namespace
}  // namespace remote
