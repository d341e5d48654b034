// Replies that arrive late on a real line: a position request repeated
// before the receiver saw the answer to the first, a ZRINIT for a file the
// sender went back into after its ZEOF, and intact headers the sender has
// no use for. None of them may be answered with ZNAK or served twice.
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "tests/transfer/zmodem_rig.h"

namespace {

using zpeer::Frame;

class ZmodemLateReplies : public ZmodemRig {
 protected:
  bool Completed() const { return std::find(events.begin(), events.end(), kLogFileCompleted) != events.end(); }
};

// The receiver has the whole file at the ZEOF, but a stale position request
// it sent earlier is still on the line ahead of its ZRINIT. Whatever the
// sender puts out for that file afterwards gets ZRINIT again, as a receiver
// waiting for its next file answers; each answer costs the line a tick.
TEST_F(ZmodemLateReplies, ZrinitAfterTheZeofCompletesTheFileEvenAfterAStaleReposition) {
  const std::string data = Pattern(6000, 3);
  Write("LATE.BIN", data);
  bool complete = false;
  int answers = 0;
  rx.intercept = [&](const Frame& f, PortRec* port) {
    const bool header = f.kind != Frame::kData;
    if (header && f.type == ZFIN) return false;
    if (!complete) {
      if (!header || f.type != ZEOF || f.Pos() != data.size()) return false;
      complete = true;
      fakeport::Receive(port, zpeer::HexHeader(ZRPOS, 1024));
      fakeport::Receive(port, zpeer::HexHeader(ZRINIT, zpeer::ReceiverInit(CANFC32, 0)));
      return true;
    }
    if (answers < 400 && (!header || f.type == ZDATA || f.type == ZNAK)) {
      ++answers;
      current->rx.dec.inData = false;  // it hunts for headers, not data
      fakeport::Receive(port, zpeer::HexHeader(ZRINIT, zpeer::ReceiverInit(CANFC32, 0)));
      ClockAdvanceTicks(1);
    }
    return true;
  };
  EXPECT_EQ(Send(Path("LATE.BIN")), 0);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == data);
  EXPECT_TRUE(Completed());
  EXPECT_TRUE(Headers(ZNAK).empty()) << Headers(ZNAK).size() << " ZNAKs";
  EXPECT_EQ(Headers(ZFIN).size(), 1u);
  EXPECT_LT(answers, 10);
}

// A receiver that saw a bad subpacket asks for its position again for each
// piece of the stream still arriving; the copies sent before it saw the
// sender's answer are duplicates, served once.
TEST_F(ZmodemLateReplies, RepeatedPositionRequestIsServedOnceWhileItsAcknowledgementIsOutstanding) {
  const std::string data = Pattern(12000, 4);
  Write("DUP.BIN", data);
  rx.faultsAt = {2048};
  bool repeated = false;
  rx.intercept = [&](const Frame& f, PortRec* port) {
    if (!repeated && f.kind != Frame::kData && f.type == ZDATA && f.Pos() == 2048) {
      repeated = true;
      fakeport::Receive(port, zpeer::HexHeader(ZRPOS, 2048));
      fakeport::Receive(port, zpeer::HexHeader(ZRPOS, 2048));
    }
    return false;
  };
  EXPECT_EQ(Send(Path("DUP.BIN")), 0);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == data);
  EXPECT_EQ(std::count(rx.dataHeaderPos.begin(), rx.dataHeaderPos.end(), 2048u), 1);
  EXPECT_EQ(zm->protocol->totalErrors, 1);
  EXPECT_TRUE(Headers(ZNAK).empty());
}

// After the acknowledgement the same position is a new request and is served.
TEST_F(ZmodemLateReplies, SamePositionAfterTheAcknowledgementIsServedAgain) {
  const std::string data = Pattern(12000, 5);
  Write("AGAIN.BIN", data);
  rx.faultsAt = {2048};
  bool again = false;
  rx.intercept = [&](const Frame& f, PortRec* port) {
    Receiver& r = current->rx;
    if (again || f.kind != Frame::kData || r.expectInfo || r.discarding || r.pos != 4096) return false;
    again = true;  // the receiver goes back to 2048 of its own accord
    r.files.back().data.resize(2048);
    r.pos = 2048;
    r.discarding = true;
    r.dec.inData = false;
    fakeport::Receive(port, zpeer::HexHeader(ZRPOS, 2048));
    return true;
  };
  EXPECT_EQ(Send(Path("AGAIN.BIN")), 0);
  EXPECT_TRUE(again);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == data);
  EXPECT_EQ(std::count(rx.dataHeaderPos.begin(), rx.dataHeaderPos.end(), 2048u), 2);
}

// The first subpacket after a position request is lost as well: the repeat
// of the request is taken for a duplicate, so the sender gives up waiting
// for the acknowledgement after a second, and the receiver, seeing
// data at a position it did not ask for, asks once more.
TEST_F(ZmodemLateReplies, LostAnswerToAPositionRequestIsRecoveredAfterASecond) {
  const std::string data = Pattern(12000, 7);
  Write("LOST.BIN", data);
  rx.faultsAt = {2048, 2048};
  rx.intercept = [](const Frame& f, PortRec* port) {
    Receiver& r = current->rx;
    if (f.kind != Frame::kData && f.type == ZDATA && f.Pos() != r.pos) {
      fakeport::Receive(port, zpeer::HexHeader(ZRPOS, r.pos));
      r.discarding = true;
      r.dec.inData = false;
      return true;
    }
    return false;
  };
  const uint32_t start = ClockTicks();
  EXPECT_EQ(Send(Path("LOST.BIN")), 0);
  EXPECT_LE(ClockTicks() - start, kZmRepositionAckWait + 10u);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == data);
}

struct Stray {
  const char* name;
  uint8_t after;  // the sender's frame the receiver answers out of turn
  uint8_t type;   // with this intact header
  uint16_t buffer;
};

class ZmodemStrayHeader : public ZmodemLateReplies, public ::testing::WithParamInterface<Stray> {};

TEST_P(ZmodemStrayHeader, IsNeverAnsweredWithZnak) {
  const std::string data = Pattern(40000, 6);
  Write("STRAY.BIN", data);
  rx.buffer = GetParam().buffer;
  bool said = false;
  rx.intercept = [&](const Frame& f, PortRec* port) {
    const bool match = GetParam().after == 0xFF ? f.kind == Frame::kData && f.end == ZCRCW && !current->rx.expectInfo
                                                : f.kind != Frame::kData && f.type == GetParam().after;
    if (!said && match) {
      said = true;
      fakeport::Receive(port, zpeer::HexHeader(GetParam().type, 0));
    }
    return false;
  };
  EXPECT_EQ(Send(Path("STRAY.BIN")), 0);
  EXPECT_TRUE(said);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_TRUE(rx.files[0].data == data);
  EXPECT_TRUE(Headers(ZNAK).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Phases, ZmodemStrayHeader,
    ::testing::Values(Stray{"FreeCountWhileStreaming", ZDATA, ZFREECNT, 0},
                      Stray{"CompleteWhileStreaming", ZDATA, ZCOMPL, 0},
                      Stray{"InitWhileWaitingForTheAck", 0xFF, ZSINIT, 4096},
                      Stray{"ZnakWhileWaitingForTheAck", 0xFF, ZNAK, 4096},
                      Stray{"FreeCountAfterTheZeof", ZEOF, ZFREECNT, 0},
                      Stray{"ZnakAfterTheZeof", ZEOF, ZNAK, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
