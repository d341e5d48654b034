// The touch point: every device a touch advances sees the one host time read
// at its start; outside a touch the time is the clock's.
#include <gtest/gtest.h>

#include <time.h>

#include <vector>

#include "platform/core/machine.h"
#include "platform/core/machine_devices.h"

namespace {

std::vector<uint64_t> gSeen;

void Record(void*) {
  gSeen.push_back(MachineTouchNowNs());
  // Time passes within the touch; the devices still see its start.
  timespec pause{0, 200'000};
  nanosleep(&pause, nullptr);
  MachineTouch();  // a device touching the machine again is no new touch
  gSeen.push_back(MachineTouchNowNs());
}

TEST(MachineTouch, DevicesOfOneTouchShareItsClockRead) {
  MachineReset();
  int a = 0, b = 0;
  MachineAddDevice(MachineDevice{Record, nullptr, nullptr, &a});
  MachineAddDevice(MachineDevice{Record, nullptr, nullptr, &b});
  for (int touch = 0; touch < 3; ++touch) {
    gSeen.clear();
    const uint64_t before = MachineHostNowNs();
    MachineTouch();
    const uint64_t after = MachineHostNowNs();
    ASSERT_EQ(gSeen.size(), 4u);
    for (uint64_t t : gSeen) EXPECT_EQ(t, gSeen[0]);
    EXPECT_GE(gSeen[0], before);
    EXPECT_LE(gSeen[0], after);
    // Outside the touch: the clock itself, past the touch's time.
    EXPECT_GE(MachineTouchNowNs(), after);
    EXPECT_GT(MachineTouchNowNs(), gSeen[0]);
  }
  MachineRemoveDevice(&a);
  MachineRemoveDevice(&b);
}

}  // namespace
