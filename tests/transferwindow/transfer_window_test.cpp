// The transfer window on the local screen, read back from video memory: the
// frame and its colours, the figures (2400 baud at 230 cps shows 96), the
// bar for an empty file and after a step back, the screen, cursor and
// attribute put back exactly, the ESC test, and local mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "comm/port.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/core/machine_devices.h"
#include "runtime/door_state.h"
#include "runtime/transfer_window.h"
#include "tests/comm/comm_test_support.h"
#include "tests/console/screen_probe.h"
#include "tests/transfer/zmodem_peer.h"
#include "transfer/protocol.h"
#include "transfer/zmodem.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/devices/pic_model.h"
#include "platform/devices/serial_ports.h"
#include "platform/host/line.h"

namespace {

constexpr uint8_t kText = 0x70, kHigh = 0x74;  // black and red on light grey

class TransferWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    BootScreen();
    KeyboardSetup();
    ClockUseVirtual(2026, 3, 1, 1000);
    TimersReset();
    CommInit();
    CommAllocFailAfter(-1);
    fakeport::ActivateFakeDriver();
    DoorStateReset();
    port = fakeport::OpenFake(4096, 4096);
    port->baud = 2400;
    ProtocolInit(p, port, 0);
    ASSERT_NE(p, nullptr);
    transferTitle = "DownLoading";
    // A screen to come back to: a pattern in every cell.
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        PokeCell(col, row, static_cast<uint8_t>('A' + (row + col) % 26), static_cast<uint8_t>(row * 7 + col));
    ConsoleGotoXY(33, 17);
    consoleTextAttr = 0x1E;
  }
  void TearDown() override {
    ProtocolDone(p);
    PortClose(port);
  }
  std::string Row(int row, int from, int to) const {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(CellChar(c, row));
    return s;
  }
  // A plain update with these figures.
  void Update(int32_t size, int32_t transferred, int32_t elapsed, int32_t initial = 0) {
    p->fileSize = size;
    p->bytesTransferred = transferred;
    p->elapsedTicks = elapsed;
    p->initialOffset = initial;
    TransferStatusHook(*p, false, false);
  }
  int BlockCells() const {
    int n = 0;
    while (n < 74 && CellChar(4 + n, 8) == 0xDB) ++n;
    return n;
  }
  PortRec* port = nullptr;
  ProtocolRec* p = nullptr;
};

TEST_F(TransferWindow, FrameRowsAndColours) {
  TransferStatusHook(*p, true, false);
  EXPECT_EQ(Row(1, 1, 80), " " + std::string(65, '\xC4') + "[DownLoading]-");
  EXPECT_EQ(RowText(2), " FileName-:");
  EXPECT_EQ(RowText(3), " " + std::string(78, '\xC4'));
  EXPECT_EQ(RowText(4), " Estimated-Time\xC4:       FileSize\xC4\xC4--:         Bytes   TroughPut\xC4\xC4--:      CPS");
  EXPECT_EQ(RowText(5), " Elapsed-Time\xC4--:       Transferred-:         Bytes   Efficiency\xC4--:      %");
  EXPECT_EQ(RowText(6), " Remaining-Time-:       Remaining\xC4--:         Bytes   Total-Errors-:      #");
  EXPECT_EQ(RowText(7), " \xDA" + std::string(76, '\xC4') + "\xBF");
  EXPECT_EQ(RowText(8), " \xB3 " + std::string(74, '\xB1') + " \xB3");
  EXPECT_EQ(RowText(9), " \xC0" + std::string(76, '\xC4') + "\xD9");
  EXPECT_NE(RowText(10).find("[ Tessra V2.66 INTERNAL Z-MODEM TRANSFER WINDOW ]"), std::string::npos);
  EXPECT_EQ(CellAttr(2, 1), kText);
  EXPECT_EQ(CellAttr(80, 4), kText);  // each row cleared to its end in the window's colours
  const int kit = static_cast<int>(RowText(10).find("Tessra")) + 1;
  EXPECT_EQ(CellAttr(kit, 10), kHigh);
  EXPECT_EQ(CellAttr(kit + 7, 10), kText);
  EXPECT_EQ(consoleTextAttr, kHigh);
  EXPECT_TRUE(VideoCursorHidden());
  // Rows below the window are untouched.
  EXPECT_EQ(CellChar(5, 11), static_cast<uint8_t>('A' + 16 % 26));
}

TEST_F(TransferWindow, FiguresAt2400BaudAnd230Cps) {
  TransferStatusHook(*p, true, false);
  p->fileName = "C:\\FILES\\DATA.ZIP";
  p->totalErrors = 3;
  Update(10000, 2300, 182);  // 10 seconds
  EXPECT_EQ(Row(2, 12, 80), " DATA.ZIP" + std::string(60, ' '));
  EXPECT_EQ(Row(5, 18, 23), "  0:10");
  EXPECT_EQ(Row(4, 18, 23), "      ");  // estimated time stays blank
  EXPECT_EQ(Row(4, 38, 45), "   10000");
  EXPECT_EQ(Row(5, 38, 45), "    2300");
  EXPECT_EQ(Row(6, 38, 45), "    7700");
  EXPECT_EQ(Row(4, 69, 73), "  230");
  EXPECT_EQ(Row(5, 69, 73), "   96");
  EXPECT_EQ(Row(6, 69, 73), "    3");
  EXPECT_EQ(CellAttr(70, 5), kHigh);
  EXPECT_EQ(BlockCells(), 17);  // trunc(0.23 x 74)
  // No elapsed time yet: no rate and no efficiency.
  Update(10000, 2300, 0);
  EXPECT_EQ(Row(4, 69, 73), "    0");
  EXPECT_EQ(Row(5, 69, 73), "    0");
}

// Every figure fills its field exactly, whatever stood there before: a value
// with too many digits is shown scaled, and no label is touched.
struct Figures {
  int32_t size, transferred, elapsed;
  const char *sizeText, *transferredText, *remainingText, *cpsText;
};

TEST_F(TransferWindow, FiguresThatDoNotFitAreScaledAndNothingStaysBehind) {
  const Figures table[] = {
      {1234567890, 983697740, 182, "    1.2G", "    983M", "    250M", "  98M"},
      {123456789, 98765432, 182, "    123M", "98765432", "24691357", " 9.8M"},
      {5, 2, 182, "       5", "       2", "       3", "    0"},
      {99999999, 99999999, 1820, "99999999", "99999999", "       0", " 999K"},
  };
  TransferStatusHook(*p, true, false);
  const std::string labels4 = Row(4, 1, 80), labels5 = Row(5, 1, 80), labels6 = Row(6, 1, 80);
  for (const Figures& f : table) {
    SCOPED_TRACE(f.size);
    Update(f.size, f.transferred, f.elapsed);
    EXPECT_EQ(Row(4, 38, 45), f.sizeText);
    EXPECT_EQ(Row(5, 38, 45), f.transferredText);
    EXPECT_EQ(Row(6, 38, 45), f.remainingText);
    EXPECT_EQ(Row(4, 69, 73), f.cpsText);
    // The labels between and after the fields are as the frame drew them.
    EXPECT_EQ(Row(4, 46, 68), labels4.substr(45, 23));
    EXPECT_EQ(Row(4, 74, 80), labels4.substr(73, 7));
    EXPECT_EQ(Row(5, 46, 68), labels5.substr(45, 23));
    EXPECT_EQ(Row(6, 46, 68), labels6.substr(45, 23));
    EXPECT_EQ(Row(6, 1, 37), labels6.substr(0, 37));
  }
}

// Efficiency means something only on a line with a rate: an emulated port
// without `,baud=` leaves the field blank; a paced one shows it.
TEST_F(TransferWindow, EfficiencyOnlyWhereTheLineHasARate) {
  for (const bool paced : {false, true}) {
    SCOPED_TRACE(paced);
    SerialPortsReset();
    PicSetup();
    HostLine host{};
    LineOpenMemory(host);
    ASSERT_NE(SerialAttachForTest(0, host, UartKind::k16550A, paced, paced ? 2400 : 0), nullptr);
    port->comName = 0;
    TransferStatusHook(*p, true, false);
    Update(10000, 2300, 182);
    EXPECT_EQ(Row(5, 69, 73), paced ? "   96" : "     ");
    EXPECT_EQ(Row(5, 74, 76), " % ");
    TransferStatusHook(*p, false, true);
  }
  SerialPortsReset();
}

TEST_F(TransferWindow, EmptyFileAndAStepBack) {
  TransferStatusHook(*p, true, false);
  Update(0, 0, 50);
  EXPECT_EQ(BlockCells(), 0);
  EXPECT_EQ(Row(6, 38, 45), "       0");
  EXPECT_EQ(Row(8, 4, 77), std::string(74, '\xB1'));
  Update(7400, 3700, 50);
  EXPECT_EQ(BlockCells(), 37);
  Update(7400, 1850, 60);  // the receiver asked for an earlier position
  EXPECT_EQ(BlockCells(), 18);
  EXPECT_EQ(Row(8, 22, 77), std::string(56, '\xB1'));
  EXPECT_EQ(CellAttr(30, 8), kText);
  EXPECT_EQ(CellAttr(5, 8), kHigh);
}

// A window drawn anew (the next file's, or the next send's) shows every
// figure again, also those with the value the last window showed.
TEST_F(TransferWindow, AWindowDrawnAnewShowsEveryFigure) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TransferStatusHook(*p, true, false);
    Update(10000, 2300, 182);
    EXPECT_EQ(Row(4, 38, 45), "   10000");
    EXPECT_EQ(Row(5, 38, 45), "    2300");
    EXPECT_EQ(Row(6, 38, 45), "    7700");
    EXPECT_EQ(Row(4, 69, 73), "  230");
    EXPECT_EQ(Row(5, 18, 23), "  0:10");
    EXPECT_EQ(Row(6, 69, 73), "    0");
    TransferStatusHook(*p, false, true);
  }
}

TEST_F(TransferWindow, EndingPutsScreenCursorAndAttributeBack) {
  std::string before(4000, '\0');
  std::memcpy(before.data(), MemPtr(VideoSegment(), 0), 4000);
  const int x = ConsoleWhereX(), y = ConsoleWhereY();
  TransferStatusHook(*p, true, false);
  Update(5000, 2500, 100);
  TransferStatusHook(*p, false, true);
  EXPECT_TRUE(std::memcmp(before.data(), MemPtr(VideoSegment(), 0), 4000) == 0);
  EXPECT_EQ(ConsoleWhereX(), x);
  EXPECT_EQ(ConsoleWhereY(), y);
  EXPECT_EQ(consoleTextAttr, 0x1E);
  EXPECT_FALSE(VideoCursorHidden());
}

TEST_F(TransferWindow, OnlyEscAbortsAndOtherKeysAreLost) {
  EXPECT_FALSE(EscapePressed(port));
  BiosKeyboardPush('x');
  BiosKeyboardPush(static_cast<uint16_t>(0x48 << 8));  // Up: character 0
  EXPECT_FALSE(EscapePressed(port));
  EXPECT_FALSE(EscapePressed(port));
  EXPECT_FALSE(BiosKeyboardHasKey());
  BiosKeyboardPush(27);
  EXPECT_TRUE(EscapePressed(port));
  EXPECT_FALSE(BiosKeyboardHasKey());
}

TEST_F(TransferWindow, EscDuringASendCancelsOnTheLineAndTheScreenComesBack) {
  char pattern[] = "/tmp/tessra-zwin-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string file = std::string(pattern) + "/A.BIN";
  std::ofstream(file, std::ios::binary) << std::string(50000, 'a');
  std::string before(4000, '\0');
  std::memcpy(before.data(), MemPtr(VideoSegment(), 0), 4000);
  door.localMode = false;
  door.comPort = port;
  const PortAbortFunc previous = port->abortFunc;
  // The line: what the port queued leaves whenever the machine is touched.
  static std::string sent;
  sent.clear();
  static PortRec* linePort;
  linePort = port;
  MachineAddDevice(MachineDevice{[](void*) { sent += fakeport::TakeOutput(linePort); }, nullptr, nullptr, &sent});
  BiosKeyboardPush('q');  // lost, and no abort
  BiosKeyboardPush(27);
  EXPECT_FALSE(ZmodemSendFiles(file));
  EXPECT_EQ(AsyncStatus, 9902);
  MachineRemoveDevice(&sent);
  const std::string cancel = std::string(8, '\x18') + std::string(10, '\x08');
  EXPECT_EQ(sent.substr(0, 3), "rz\r");
  ASSERT_GE(sent.size(), cancel.size());
  EXPECT_EQ(sent.substr(sent.size() - cancel.size()), cancel);
  EXPECT_FALSE(BiosKeyboardHasKey());
  EXPECT_TRUE(std::memcmp(before.data(), MemPtr(VideoSegment(), 0), 4000) == 0);
  EXPECT_EQ(consoleTextAttr, 0x1E);
  EXPECT_EQ(port->abortFunc, previous);
  EXPECT_FALSE(port->reduceCodes);
  std::remove(file.c_str());
  ::rmdir(pattern);
}

// The line of the tests below: what the port queued leaves whenever the
// machine is touched, and a receiver answers as `onTouch` says.
struct ScriptedLine {
  static inline std::string sent;
  static inline PortRec* port = nullptr;
  static inline std::function<void()> onTouch;
  static void Touch(void*) {
    sent += fakeport::TakeOutput(port);
    if (onTouch) onTouch();
  }
};

class TransferEnding : public TransferWindow {
 protected:
  void SetUp() override {
    TransferWindow::SetUp();
    char pattern[] = "/tmp/tessra-zend-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    file = dir + "/A.BIN";
    std::ofstream(file, std::ios::binary) << std::string(50000, 'a');
    door.localMode = false;
    door.comPort = port;
    ScriptedLine::sent.clear();
    ScriptedLine::port = port;
    MachineAddDevice(MachineDevice{ScriptedLine::Touch, nullptr, nullptr, &ScriptedLine::sent});
  }
  void TearDown() override {
    MachineRemoveDevice(&ScriptedLine::sent);
    ScriptedLine::onTouch = nullptr;
    std::remove(file.c_str());
    ::rmdir(dir.c_str());
    TransferWindow::TearDown();
  }
  // What reaches the door's input over the next second of touches.
  std::string LaterInput() {
    std::string got;
    for (int i = 0; i < 18; ++i) {
      MachineIdle(1);
      while (PortCharReady(port)) {
        uint8_t c = 0;
        PortGetChar(port, c);
        got += static_cast<char>(c);
      }
    }
    return got;
  }
  bool SentCancel() const {
    const std::string cancel = std::string(8, '\x18') + std::string(10, '\x08');
    return ScriptedLine::sent.find(cancel) != std::string::npos;
  }
  std::string dir, file;
};

// rz answers a cancel with CANs and backspaces for a while; none of them may
// be left for the door's next prompt.
TEST_F(TransferEnding, ReceiversAnswerToACancelIsDroppedUntilTheLineIsQuiet) {
  int chatter = 10;
  ScriptedLine::onTouch = [&] {
    if (SentCancel() && chatter > 0) {
      --chatter;
      fakeport::Receive(ScriptedLine::port, "\x18\x18\x08\x08");
    }
  };
  BiosKeyboardPush(27);
  EXPECT_FALSE(ZmodemSendFiles(file));
  EXPECT_EQ(AsyncStatus, 9902);
  EXPECT_EQ(chatter, 0);
  EXPECT_EQ(LaterInput(), "");
}

// A receiver that still asks for a file long after the sender gave up gets
// the cancel string, and its requests never reach the door.
TEST_F(TransferEnding, TimeoutSendsTheCancelStringAndDropsWhatFollows) {
  bool answered = false;
  int chatter = 10;
  ScriptedLine::onTouch = [&] {
    if (!answered && ScriptedLine::sent.find("B00") != std::string::npos) {
      answered = true;  // one ZRINIT, then silence to every ZFILE
      fakeport::Receive(ScriptedLine::port, zpeer::HexHeader(ZRINIT, zpeer::ReceiverInit(CANFC32, 0)));
    }
    if (SentCancel() && chatter > 0) {
      --chatter;
      fakeport::Receive(ScriptedLine::port, zpeer::HexHeader(ZRINIT, zpeer::ReceiverInit(CANFC32, 0)));
    }
  };
  EXPECT_FALSE(ZmodemSendFiles(file));
  EXPECT_EQ(AsyncStatus, kZmTimeout);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(SentCancel());
  EXPECT_EQ(chatter, 0);
  EXPECT_EQ(LaterInput(), "");
}

// A receiver that never falls quiet holds the door for a bounded time only.
TEST_F(TransferEnding, EndlessChatterAfterACancelEndsWithinTenSeconds) {
  ScriptedLine::onTouch = [&] {
    if (SentCancel()) fakeport::Receive(ScriptedLine::port, "\x18");
  };
  BiosKeyboardPush(27);
  const uint32_t start = ClockTicks();
  EXPECT_FALSE(ZmodemSendFiles(file));
  EXPECT_EQ(AsyncStatus, 9902);
  EXPECT_LE(ClockTicks() - start, 182u + 20u);
}

TEST_F(TransferWindow, LocalModeSendsNothingAndDrawsNothing) {
  std::string before(4000, '\0');
  std::memcpy(before.data(), MemPtr(VideoSegment(), 0), 4000);
  door.localMode = true;
  door.comPort = port;
  EXPECT_FALSE(ZmodemSendFiles("*.*"));
  EXPECT_TRUE(std::memcmp(before.data(), MemPtr(VideoSegment(), 0), 4000) == 0);
  EXPECT_EQ(fakeport::TakeOutput(port), "");
}

}  // namespace

namespace {

struct Outcome {
  uint16_t status;
  int sent, skipped;
  const char* text;
};

TEST(TransferOutcome, SaysHowTheSendEnded) {
  door.localMode = false;
  const Outcome table[] = {
      {0, 3, 0, "3 files sent"},
      {0, 1, 0, "1 file sent"},
      {0, 1, 1, "1 file sent, 1 skipped by the caller"},
      {0, 0, 2, "0 files sent, 2 skipped by the caller"},
      {9902, 0, 0, "Transfer cancelled"},
      {9902, 2, 0, "2 files sent; Transfer cancelled"},
      {9934, 0, 0, "No answer from the caller's program"},
      {2923, 0, 0, "The caller's program stopped answering"},
      {2921, 1, 0, "1 file sent; The caller's program stopped answering"},
      {5, 0, 0, "Transfer failed (error 5)"},
  };
  for (const Outcome& o : table) {
    TransferSummary s;
    s.status = o.status;
    s.sent = o.sent;
    s.skipped = o.skipped;
    EXPECT_EQ(TransferOutcomeText(s), o.text);
  }
}

TEST(TransferOutcome, StarOnAHostDirectoryMeansEveryFile) {
  const std::pair<const char*, const char*> table[] = {
      {"/srv/files/*", "/srv/files/*.*"}, {"/srv/files/*.zip", "/srv/files/*.zip"},
      {"C:\\FILES\\*", "C:\\FILES\\*"},    {"C:\\FILES\\*.*", "C:\\FILES\\*.*"},
      {"/srv/files/a*", "/srv/files/a*"},
  };
  for (const auto& [typed, used] : table) EXPECT_EQ(SendMaskFor(typed), used) << typed;
}

}  // namespace
