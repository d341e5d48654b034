// A receiver that lies or misbehaves: positions outside the file, endless
// ZNAK, garbage between headers or without end, five CANs, silence at each
// phase. The sender must never read out of bounds, end within its
// timeouts on the virtual clock, and never report a file it did not send.
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "tests/transfer/zmodem_rig.h"

namespace {

using zpeer::Frame;

class ZmodemHostile : public ZmodemRig {
 protected:
  // Sends a small file; the status, with the virtual time it took in ticks.
  uint16_t SendSmall(uint32_t& ticks) {
    Write("H.BIN", Pattern(3000, 9));
    const uint32_t start = ClockTicks();
    const uint16_t status = Send(Path("H.BIN"));
    ticks = ClockTicks() - start;
    return status;
  }
  bool Completed() const { return std::find(events.begin(), events.end(), kLogFileCompleted) != events.end(); }
};

struct Liar {
  const char* name;
  uint32_t position;  // the answer to ZFILE
};

class ZmodemBadPosition : public ZmodemHostile, public ::testing::WithParamInterface<Liar> {};

TEST_P(ZmodemBadPosition, IsRefusedAndTheFileNeverCounts) {
  const uint32_t position = GetParam().position;
  rx.intercept = [position](const Frame& f, PortRec* port) {
    if (f.kind == Frame::kData && current->rx.expectInfo) {
      current->rx.expectInfo = false;
      fakeport::Receive(port, zpeer::HexHeader(ZRPOS, position));
      return true;
    }
    return false;
  };
  uint32_t ticks = 0;
  EXPECT_EQ(SendSmall(ticks), kZmTimeout);
  EXPECT_FALSE(Completed());
  EXPECT_TRUE(Headers(ZDATA).empty());
  EXPECT_EQ(Headers(ZFILE).size(), 11u);  // the first and ten more
  EXPECT_EQ(DosOpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, ZmodemBadPosition,
                         ::testing::Values(Liar{"BeyondTheEnd", 3001}, Liar{"FarBeyond", 0x7FFFFFF0},
                                           Liar{"Negative", 0xFFFFFFF0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZmodemHostile, BadPositionDuringDataIsIgnoredAndTheTransferGoesOn) {
  bool lied = false;
  rx.intercept = [&lied](const Frame& f, PortRec* port) {
    if (f.kind == Frame::kData && !current->rx.expectInfo && !lied) {
      lied = true;
      fakeport::Receive(port, zpeer::HexHeader(ZRPOS, 0x80000000u));
    }
    return false;
  };
  uint32_t ticks = 0;
  EXPECT_EQ(SendSmall(ticks), 0);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == Pattern(3000, 9));
}

TEST_F(ZmodemHostile, EndlessZnakEndsWithTheHandshakeTimeout) {
  // Each answer takes the line a tick, so the exchange runs on the clock.
  rx.intercept = [](const Frame& f, PortRec* port) {
    if (f.kind != Frame::kData) fakeport::Receive(port, zpeer::HexHeader(ZNAK, 0));
    ClockAdvanceTicks(1);
    return true;
  };
  uint32_t ticks = 0;
  EXPECT_EQ(SendSmall(ticks), kZmNoReceiverInit);
  EXPECT_LE(ticks, 11u * 1093u + 100u);
}

TEST_F(ZmodemHostile, GarbageBetweenHeadersDoesNotStopTheTransfer) {
  uint32_t seed = 5;
  rx.intercept = [&seed](const Frame&, PortRec* port) {
    std::string junk = Pattern(40, seed++);
    for (char& c : junk)
      if (c == '*' || c == 0x18) c = 'x';  // no pad or CAN: garbage, not a header or a cancel
    fakeport::Receive(port, junk);
    return false;
  };
  uint32_t ticks = 0;
  EXPECT_EQ(SendSmall(ticks), 0);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == Pattern(3000, 9));
}

TEST_F(ZmodemHostile, GarbageWithoutEndStillTimesOut) {
  rx.answer = false;
  rx.intercept = [](const Frame&, PortRec*) { return false; };
  // A flood arriving at every touch of the machine, never a header.
  MachineAddDevice(MachineDevice{[](void*) { fakeport::Receive(current->port, "zzzzzzzz"); }, nullptr, nullptr,
                                 &current->rx});
  uint32_t ticks = 0;
  EXPECT_EQ(SendSmall(ticks), kZmNoReceiverInit);
  EXPECT_LE(ticks, 11u * 1093u + 100u);
  MachineRemoveDevice(&current->rx);
}

TEST_F(ZmodemHostile, FiveCansCancelInEveryPhase) {
  for (uint8_t after : {ZRQINIT, ZFILE, ZDATA, ZEOF}) {
    SCOPED_TRACE(static_cast<int>(after));
    TearDown();
    events.clear();
    rx = Receiver{};
    SetUp();
    rx.intercept = [after](const Frame& f, PortRec* port) {
      if (f.kind != Frame::kData && f.type == after) {
        fakeport::Receive(port, std::string(5, '\x18'));
        current->rx.answer = false;
      }
      return false;
    };
    uint32_t ticks = 0;
    EXPECT_EQ(SendSmall(ticks), kZmCancelled);
    EXPECT_FALSE(Completed());
    EXPECT_LT(ticks, 200u);
  }
}

// The line stops taking bytes after the first subpacket, long after the
// handshake, the receiver silent or flooding it with garbage: the sender
// gives up once the port has had no room for its transmit timeout.
class ZmodemStalledLine : public ZmodemHostile, public ::testing::WithParamInterface<bool> {};

TEST_P(ZmodemStalledLine, EndsAfterTheTransmitTimeout) {
  const bool garbage = GetParam();
  if (garbage) {
    MachineAddDevice(MachineDevice{[](void*) {
                                     if (current->rx.stalled) fakeport::Receive(current->port, "zzzzzzzz");
                                   },
                                   nullptr, nullptr, &current->rx});
  }
  Write("S.BIN", Pattern(200000, 3));
  uint32_t start = 0;
  rx.intercept = [&start](const Frame& f, PortRec*) {
    if (f.kind == Frame::kData && !current->rx.expectInfo && !current->rx.stalled) {
      current->rx.stalled = true;
      ClockAdvanceTicks(2 * current->zm->protocol->transmitTimeout);
      start = ClockTicks();
    }
    return false;
  };
  EXPECT_EQ(Send(Path("S.BIN")), kZmTxNoRoom);
  const uint32_t waited = ClockTicks() - start;
  EXPECT_GE(waited, zm->protocol->transmitTimeout);
  EXPECT_LE(waited, zm->protocol->transmitTimeout + 20u);
  EXPECT_FALSE(Completed());
  if (garbage) MachineRemoveDevice(&current->rx);
}

INSTANTIATE_TEST_SUITE_P(Receivers, ZmodemStalledLine, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Flooding" : "Silent"; });

struct Silence {
  const char* name;
  uint8_t after;     // the receiver falls silent after this frame
  uint16_t status;
};

class ZmodemSilence : public ZmodemHostile, public ::testing::WithParamInterface<Silence> {};

TEST_P(ZmodemSilence, EndsWithinTheTimeouts) {
  const uint8_t after = GetParam().after;
  rx.intercept = [after](const Frame& f, PortRec*) {
    if (f.kind != Frame::kData && f.type == after) current->rx.answer = false;
    return false;
  };
  uint32_t ticks = 0;
  EXPECT_EQ(SendSmall(ticks), GetParam().status);
  EXPECT_FALSE(Completed());
  EXPECT_LE(ticks, 11u * 1093u + 100u);
  EXPECT_EQ(DosOpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Phases, ZmodemSilence,
                         ::testing::Values(Silence{"AfterZfile", ZFILE, kZmTimeout},
                                           Silence{"AfterZeof", ZEOF, kZmTimeout}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZmodemHostile, SilenceAfterZfinStillEndsWell) {
  rx.intercept = [](const Frame& f, PortRec*) {
    if (f.kind != Frame::kData && f.type == ZFIN) current->rx.answer = false;
    return false;
  };
  uint32_t ticks = 0;
  EXPECT_EQ(SendSmall(ticks), 0);  // the file was sent and acknowledged
  EXPECT_TRUE(Completed());
}

}  // namespace
