// Hayes modem control over the UART driver and a scripted modem on an
// in-memory line: responses in word and numeric form, command building and
// pacing, and hang-up by DTR and by escape plus ATH.
#include <gtest/gtest.h>

#include <string>

#include "comm/comm_util.h"
#include "comm/modem.h"
#include "comm/timers.h"
#include "tests/modem/scripted_modem.h"
#include "tests/uartdrv/uart_rig.h"

namespace {

// Kept outside the fixture because RecordError is a free function with no way to the test object;
// whoever checks it has to clear it first.
std::vector<uint16_t> gReported;
void RecordError(void*, PortErrorPair& pair) { gReported.push_back(pair.code); }

class ModemTest : public ::testing::Test {
 protected:
  UartRig rig;
  ScriptedModem scripted;
  ModemRec* modem = nullptr;

  // The port must be open before its lines are raised and its error procedure set, and the modem
  // record comes last because it is built on that port. Clearing the list here keeps codes from an
  // earlier test out.
  void SetUp() override {
    rig.Boot();
    PortOpenKeep(0, 5000, 5000, rig.port);
    ASSERT_EQ(AsyncStatus, 0);
    PortSetDTR(rig.port, true);
    PortSetRTS(rig.port, true);
    rig.port->errorProc = RecordError;
    gReported.clear();
    ModemInit(modem, rig.port);
    ASSERT_NE(modem, nullptr);
  }
  void TearDown() override { ModemDone(modem); }

  void Arrive(const std::string& s) { rig.Send(std::vector<uint8_t>(s.begin(), s.end())); }
  std::string Output() {
    std::vector<uint8_t> out = rig.TakeOutput();
    return std::string(out.begin(), out.end());
  }
  // Asks only whether the code is among those reported; further codes do not make it fail.
  bool Reported(uint16_t code) const {
    for (uint16_t c : gReported) {
      if (c == code) return true;
    }
    return false;
  }
};

TEST_F(ModemTest, InitialRecord) {
  EXPECT_EQ(modem->port, rig.port);
  EXPECT_EQ(modem->commandPrefix, "AT");
  EXPECT_EQ(modem->responseTicks, 182);
  EXPECT_EQ(modem->longResponseTicks, 1092);
  EXPECT_EQ(modem->commandDelayTicks, 2);
  EXPECT_TRUE(modem->waitForResponse);
  EXPECT_EQ(modem->sRegisters[12].min, 20);
  EXPECT_EQ(modem->sRegisters[12].value, 50);
  EXPECT_EQ(modem->sRegisters[2].value, 43);

  // Makes the allocation inside ModemInit fail. The pointer starts as a non-null dummy, so the
  // null found afterwards must have been stored by ModemInit itself. The -1 restores normal
  // allocation before anything else runs.
  CommAllocFailAfter(0);
  ModemRec* none = reinterpret_cast<ModemRec*>(0x1);
  ModemInit(none, rig.port);
  CommAllocFailAfter(-1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(AsyncStatus, 8);
}

struct WordCase {
  const char* text;
  uint16_t status;
  uint16_t reported;  // 0: nothing through PortError
  int32_t rate;
  bool reliable;
};

// A failure is reported as its status plus 10000: NO CARRIER leaves 9943 in AsyncStatus and hands
// 19943 to the error procedure. CONNECT, RING and OK report nothing, and unknown text such as
// VOICE counts as a failure with 9940.
TEST_F(ModemTest, WordResponses) {
  const WordCase cases[] = {
      {"CONNECT 2400/ARQ", 9941, 0, 2400, true},
      {"CONNECT", 9941, 0, 0, false},
      {"connect 9600", 9941, 0, 9600, false},
      {"CONNECT 14400 V42", 9941, 0, 0, false},  // the digits do not convert
      {"NO DIALTONE", 9944, 19944, 0, false},
      {"NO CARRIER", 9943, 19943, 0, false},
      {"BUSY", 9945, 19945, 0, false},
      {"NO ANSWER", 9947, 19947, 0, false},
      {"ERROR", 9950, 19950, 0, false},
      {"RING", 9942, 0, 0, false},
      {"OK", 0, 0, 0, false},
      {"VOICE", 9940, 19940, 0, false},
      {"HELLO THERE", 9940, 19940, 0, false},
  };
  // Text to look for in a CONNECT line: "CONNECT 2400/ARQ" sets reliable, while "CONNECT 14400
  // V42" does not.
  modem->reliableMarker = "ARQ";
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.text);
    gReported.clear();
    // A value no response yields, so the 0 expected after a bare CONNECT has to be written by the
    // call and cannot be left over.
    modem->connectRate = -1;
    Arrive(std::string("\r\n") + c.text + "\r\n");
    ModemGetResponse(modem, 182);
    EXPECT_EQ(AsyncStatus, c.status);
    EXPECT_TRUE(modem->verbose);
    EXPECT_EQ(modem->lastResponse, c.text);
    if (c.status == 9941) {
      EXPECT_EQ(modem->connectRate, c.rate);
      EXPECT_EQ(modem->reliable, c.reliable);
    }
    if (c.reported != 0) {
      EXPECT_TRUE(Reported(c.reported));
    } else {
      EXPECT_TRUE(gReported.empty());
    }
    // The closing CR LF must be consumed too, or it would stand in front of the next case's
    // response.
    EXPECT_EQ(rig.port->inCount, 0);
  }
}

// Digits ended by CR select numeric form and clear verbose. Connect codes carry their rate by
// number, 5 for 1200 and 10 for 2400, while 255 is accepted with status 0 and no report.
TEST_F(ModemTest, NumericResponses) {
  struct Case {
    const char* text;
    uint16_t status;
    int16_t code;
    int32_t rate;
    bool reported;
  };
  const Case cases[] = {
      {"0\r", 0, 0, 0, false},        {"5\r", 9941, 5, 1200, false}, {"10\r", 9941, 10, 2400, false},
      {"3\r", 9943, 3, 0, true},      {"9\r", 9940, 9, 0, true},     {"12\r", 9940, 12, 0, true},
      {"255\r", 0, 255, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    gReported.clear();
    // The cases that are not connects expect 0 here, so a rate from the case before must not
    // linger.
    modem->connectRate = 0;
    Arrive(c.text);
    ModemGetResponse(modem, 182);
    EXPECT_EQ(AsyncStatus, c.status);
    EXPECT_FALSE(modem->verbose);
    EXPECT_EQ(modem->resultCode, c.code);
    EXPECT_EQ(modem->connectRate, c.rate);
    EXPECT_EQ(!gReported.empty(), c.reported);
  }
}

TEST_F(ModemTest, EchoSkippedAndBadResponses) {
  // The echoed command ends in a CR of its own, so it looks like a line; the reader has to pass
  // over it and return the OK behind it.
  Arrive("ATH0\r\r\nOK\r\n");
  ModemGetResponse(modem, 182);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(modem->lastResponse, "OK");

  Arrive("#garbage\r\n");
  ModemGetResponse(modem, 182);
  EXPECT_EQ(AsyncStatus, 19940);
  EXPECT_EQ(rig.port->inCount, 0);  // the receive buffer was emptied

  // Starts like a numeric response but breaks off at a letter, so no partial 12 may come back: the
  // number is -1.
  Arrive("12x\r");
  PString text;
  int16_t number = 0;
  ModemReadResponse(modem, text, number, 182);
  EXPECT_EQ(AsyncStatus, 19940);
  EXPECT_EQ(number, -1);

  // Times the silent wait, to show that the call really stayed for its 5 ticks before giving up
  // with 12923.
  EventTimer t;
  NewTimer(t, 0);
  ModemGetResponse(modem, 5);  // nothing comes
  EXPECT_EQ(AsyncStatus, 12923);
  EXPECT_GE(ElapsedTicks(t), 5);
  EXPECT_EQ(modem->resultCode, -1);
  EXPECT_TRUE(modem->lastResponse.empty());
}

TEST_F(ModemTest, CommandBuildingAndPacing) {
  scripted.online = false;
  scripted.Attach(rig.line);
  EventTimer t;
  NewTimer(t, 0);
  // The argument 0 is sent as a digit, giving "ATH0"; the calls below pass -1 to send none.
  ModemSendCommand(modem, kModemCmdHangUp, 0);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(Output(), "ATH0\r");
  // The two-tick pause, then five characters 10 ms apart.
  EXPECT_GE(ElapsedTicks(t), 2);
  ASSERT_EQ(scripted.commands.size(), 1u);

  // From here on the sends do not wait for the modem's answer, so only the bytes put out are
  // checked.
  modem->waitForResponse = false;
  ModemSendCommand(modem, 9, -1);  // "O": prefix and CR, no digits
  EXPECT_EQ(Output(), "ATO\r");
  ModemSendCommand(modem, 2, -1);  // "A/": neither prefix nor CR
  EXPECT_EQ(Output(), "A/");
  ModemSendCommandString(modem, "ATZ\r");
  EXPECT_EQ(Output(), "ATZ\r");

  // A command number that is refused: the status tells of it and not even the prefix goes out.
  ModemSendCommand(modem, 18, -1);
  EXPECT_EQ(AsyncStatus, 12931);
  EXPECT_TRUE(Output().empty());
}

TEST_F(ModemTest, AbortDuringCommandPause) {
  // Asks for an abort at every poll, so the command ends in the pause before its first character
  // and nothing reaches the wire.
  rig.port->abortFunc = [](PortRec*) { return true; };
  ModemSendCommand(modem, kModemCmdHangUp, 0);
  EXPECT_EQ(AsyncStatus, 12926);
  EXPECT_TRUE(Output().empty());
}

// DTR must stay down for 8 to 9 ticks and be up again at the end, so the port remains usable after
// the hang-up.
TEST_F(ModemTest, HangUpByDtr) {
  scripted.Attach(rig.line);
  modem->connectRate = 2400;
  ModemHangUp(modem, 0, true);
  rig.Run();
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_TRUE(rig.line->dtr);
  EXPECT_GE(scripted.dtrRoseTick - scripted.dtrFellTick, 8u);
  EXPECT_LE(scripted.dtrRoseTick - scripted.dtrFellTick, 9u);
  EXPECT_FALSE(scripted.online);
  EXPECT_EQ(modem->connectRate, 0);
  EXPECT_TRUE(Output().empty());  // nothing said to the modem
}

// Runs the same hang-up against a modem answering in words, in numbers, and in words with echo;
// each must give the same bytes and the same end state.
TEST_F(ModemTest, HangUpByEscapeAndCommand) {
  struct Case {
    const char* name;
    bool verbose, echo;
  };
  const Case cases[] = {{"words", true, false}, {"numbers", false, false}, {"words, echo", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.TakeOutput();
    // The assignment wipes the counters and the recorded commands but keeps the object's address,
    // so removal by pointer still matches the device attached in the previous round. The options
    // have to be set after it, or they would be wiped too.
    scripted = ScriptedModem{};
    MachineRemoveDevice(&scripted);
    scripted.verbose = c.verbose;
    scripted.echo = c.echo;
    scripted.Attach(rig.line);
    rig.Run();
    // Without carrier at the start, its absence after the hang-up would prove nothing.
    ASSERT_TRUE(PortCarrier(rig.port));
    modem->connectRate = 14400;

    ModemHangUp(modem, 0, false);
    EXPECT_EQ(AsyncStatus, 0);
    EXPECT_EQ(scripted.escapes, 1);
    EXPECT_EQ(scripted.hangUps, 1);
    ASSERT_EQ(scripted.commands.size(), 1u);
    EXPECT_EQ(scripted.commands[0], "ATH0");
    // The escape goes out without a CR, directly ahead of the command; the scripted modem counts
    // it in escapes, so commands holds just the ATH0.
    EXPECT_EQ(Output(), "+++ATH0\r");
    // Lets the machine run on so that the dropped carrier shows at the port before it is checked.
    rig.Run();
    EXPECT_FALSE(PortCarrier(rig.port));
    EXPECT_EQ(modem->connectRate, 0);
  }
}

}  // namespace
