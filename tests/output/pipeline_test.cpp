// DoorWrite and its relatives end to end: what the caller receives through a
// fake port driver, what the local screen shows, the carrier check, quiet
// mode, the line-end cut, and the bounded wait for transmitter room.
#include <gtest/gtest.h>

#include <string>

#include "console/ansi_interpreter.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"
#include "platform/devices/speaker.h"
#include "platform/bios/text_console.h"
#include "platform/bios/video_bios.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/output.h"
#include "runtime/port_handover.h"
#include "tests/output/fake_port.h"

namespace {

const std::string E = "\x1b";

std::string stdOut;
int bells = 0;

void CaptureStdOut(std::string_view text) { stdOut.append(text); }
void CountBell() { ++bells; }

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MachineReset();
    ProgramReset();
    DoorStateReset();
    ClockUseVirtual(2026, 1, 5, 0);
    VideoInstall(VideoAdapter::vga);
    AnsiStateReset();
    SpeakerReset();
    stdOut.clear();
    bells = 0;
    SetStdOutWriter(CaptureStdOut);
    speakerBellHook = CountBell;
    InstallFakePort();
    door.ansiEnabled = true;
    RecSetPString(door.boardConfig.bytes, BcColourString(1), E + "[0;37m");
  }
  void TearDown() override {
    speakerBellHook = nullptr;
    SetStdOutWriter(nullptr);
  }
  // Characters of one screen row (0-based), trailing blanks removed.
  static std::string Row(int row) {
    std::string s;
    for (int col = 0; col < 80; ++col) s.push_back(static_cast<char>(MemReadB(kVideoColourSeg, static_cast<uint16_t>((row * 80 + col) * 2))));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static uint8_t Attr(int row, int col) {
    return MemReadB(kVideoColourSeg, static_cast<uint16_t>((row * 80 + col) * 2 + 1));
  }
  static int EndCode(void (*action)()) {
    try {
      action();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  }
};

TEST_F(PipelineTest, TextGoesToCallerAndLocalScreen) {
  DoorWrite("|04Hi|15!");
  EXPECT_EQ(fakeLine.sent, E + "[0;31mHi" + E + "[0;1;37m!");
  EXPECT_EQ(Row(0), "Hi!");
  EXPECT_EQ(Attr(0, 0), 0x04);
  EXPECT_EQ(Attr(0, 2), 0x0F);
}

TEST_F(PipelineTest, CodesAreTranslatedPipeThenAtNameThenAtX) {
  // A caller's name that carries codes shows as typed: neither the @X code
  // nor the pipe code it holds is translated, while the text's own codes
  // around it still are.
  RecSetPString(door.doorInfo.bytes, kDiUserName, "@X0EBOB|15");
  DoorWrite("|07@USERNAME@@X1E!");
  EXPECT_EQ(fakeLine.sent, E + "[0;37m@X0EBOB|15" + E + "[1;33;44m!");

  fakeLine.sent.clear();
  VideoInstall(VideoAdapter::vga);
  AnsiStateReset();
  RecSetPString(door.doorInfo.bytes, kDiUserName, "Bob@X1FBlue");
  DoorWrite("Hi @USERNAME@!");
  EXPECT_EQ(fakeLine.sent, "Hi Bob@X1FBlue!");
  EXPECT_EQ(Row(0), "Hi Bob@X1FBlue!");
  EXPECT_EQ(Attr(0, 6), 0x07);
}

TEST_F(PipelineTest, CodeSwitchesTurnTranslationsOff) {
  door.pipeCodesOn = false;
  door.atColourCodesOn = false;
  DoorWrite("|07@X1E");
  EXPECT_EQ(fakeLine.sent, "|07@X1E");
}

TEST_F(PipelineTest, WriteLnAppendsLineEndWithinTheCapacity) {
  struct {
    std::size_t length;
    std::string tail;
  } cases[] = {{10, "\r\n"}, {253, "\r\n"}, {254, "\r"}, {255, ""}, {300, ""}};
  for (const auto& c : cases) {
    fakeLine.sent.clear();
    DoorWriteLn(std::string(c.length, 'x'));
    std::size_t body = c.length < 255 ? c.length : 255;
    EXPECT_EQ(fakeLine.sent, std::string(body, 'x') + c.tail) << c.length;
  }
}

TEST_F(PipelineTest, SmallOperationsSendTheirSequences) {
  door.ansiEnabled = false;  // cursor save/restore and new line go out anyway
  DoorSaveCursor();
  DoorRestoreCursor();
  DoorNewLine();
  DoorSetColour(7, 0);  // nothing without ANSI
  EXPECT_EQ(fakeLine.sent, E + "[s" + E + "[u\r\n");
  door.ansiEnabled = true;
  fakeLine.sent.clear();
  DoorSetColour(7, 0);
  DoorSetColour(14, 1);
  EXPECT_EQ(fakeLine.sent, E + "[0;37;40m" + E + "[0;1;33;44m");
}

TEST_F(PipelineTest, ClearScreenSendsSequenceWithoutCarrierCheck) {
  DoorWrite("old text");
  door.ansiEnabled = false;
  fakeLine.carrier = false;  // DoorClearScreen does not look at the carrier
  fakeLine.sent.clear();
  DoorClearScreen();
  EXPECT_EQ(fakeLine.sent, E + "[2J");
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST_F(PipelineTest, LocalModeSendsNothingAndTestsNoCarrier) {
  door.localMode = true;
  door.carrierCheck = false;  // as start-up leaves it in local mode
  fakeLine.carrier = false;
  DoorWrite("|15local");
  DoorClearScreen();
  DoorWriteLn("again");
  EXPECT_EQ(fakeLine.sent, "");
  EXPECT_EQ(fakeLine.transReadyCalls, 0);
  EXPECT_EQ(Row(0), "again");
}

TEST_F(PipelineTest, LostCarrierEndsTheDoorWithCode99) {
  fakeLine.carrier = false;
  EXPECT_EQ(EndCode([] { DoorWrite("hello"); }), 99);
  EXPECT_EQ(fakeLine.sent, "");
  EXPECT_EQ(stdOut, "No carrier..., Exiting with error level 99.\r\n");
  // Carrier checking off (the C switch): the text goes out.
  door.carrierCheck = false;
  DoorWrite("hello");
  EXPECT_EQ(fakeLine.sent, "hello");
}

TEST_F(PipelineTest, QuietModeKeepsBellsOffTheLocalSpeakerOnly) {
  door.quietMode = true;
  DoorWrite("A\aB\a");
  EXPECT_EQ(fakeLine.sent, "A\aB\a");
  EXPECT_EQ(bells, 0);
  EXPECT_EQ(Row(0), "AB");
  door.quietMode = false;
  DoorWrite("\a");
  EXPECT_EQ(bells, 1);
}

// Text goes to the port as blocks where the driver takes them, and the
// caller gets the same bytes as one character at a time: codes, bells, a
// text longer than the ring, one that ends at its end, the clear screen.
TEST_F(PipelineTest, BlocksSendWhatCharactersSend) {
  const std::string texts[] = {
      "|04Hi|15!\a", std::string(64, 'x'), std::string(200, 'y') + "|01z", "@X1Fcolour@X07", "", "\r\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string sent[2];
    for (int block = 0; block < 2; ++block) {
      InstallFakePort();
      if (block == 1) FakePortLendRing();
      door.atColourCodesOn = true;
      DoorWrite(text);
      DoorWriteLn(text);
      DoorClearScreen();
      sent[block] = fakeLine.sent;
      if (block == 1 && !text.empty()) {
        EXPECT_GT(fakeLine.blockBytes, text.size());
      }
    }
    EXPECT_EQ(sent[1], sent[0]);
  }
}

TEST_F(PipelineTest, SendCharWaitsForRoom) {
  fakeLine.busyPolls = 5;
  DoorSendChar('x');
  EXPECT_EQ(fakeLine.sent, "x");
  EXPECT_EQ(fakeLine.transReadyCalls, 6);
  // Without carrier checking a held line is waited out too.
  door.carrierCheck = false;
  fakeLine.carrier = false;
  fakeLine.busyPolls = 3;
  DoorSendChar('y');
  EXPECT_EQ(fakeLine.sent, "xy");
}

TEST_F(PipelineTest, SendCharGivesUpWhenWaitingCannotEnd) {
  // The caller hung up while the transmitter was full.
  fakeLine.carrier = false;
  fakeLine.busyPolls = 1000000;
  DoorSendChar('x');
  EXPECT_EQ(fakeLine.sent, "");
  EXPECT_EQ(fakeLine.transReadyCalls, 1);
  // No driver behind the port: the stub answers 8905 and is never ready.
  PortDriverTable = kPortDriverStubs;
  DoorSendChar('y');
  // No port at all.
  InstallFakePort();
  door.comPort = nullptr;
  DoorSendChar('z');
  EXPECT_EQ(fakeLine.sent, "");
}

TEST_F(PipelineTest, PortSuspendAndResumeHandTheInterruptOver) {
  PortSuspend();
  PortResume();
  EXPECT_EQ(fakeLine.calls, (std::vector<std::string>{"save", "deactivate(restore)", "restore",
                                                       "activate(install)"}));
  door.localMode = true;
  fakeLine.calls.clear();
  PortSuspend();
  PortResume();
  EXPECT_TRUE(fakeLine.calls.empty());
}

}  // namespace
