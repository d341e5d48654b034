// Hayes modem control: the modem record of a port, the "AT" command engine
// built from a command table, the reader and classifier of word and numeric
// responses, and hang-up by DTR or by command. Not a modem emulation.
#pragma once
#include <cstdint>

#include "comm/port.h"
#include "platform/core/pstring.h"

// Status codes this layer adds to AsyncStatus.
constexpr uint16_t kModemUnrecognised = 9940;  // a response of no known meaning
constexpr uint16_t kModemConnect = 9941;
constexpr uint16_t kModemRing = 9942;
constexpr uint16_t kModemNoCarrier = 9943;
constexpr uint16_t kModemNoDialTone = 9944;
constexpr uint16_t kModemBusy = 9945;
constexpr uint16_t kModemNoAnswer = 9947;
constexpr uint16_t kModemError = 9950;
constexpr uint16_t kModemUnknownCommand = 12931;  // identifier not in the command table
constexpr uint16_t kModemBadResponse = 19940;     // neither a word response nor a number

// Command identifiers of the command table (18 is not in it).
constexpr uint8_t kModemCmdAnswer = 1;
constexpr uint8_t kModemCmdRepeat = 2;
constexpr uint8_t kModemCmdDial = 4;
constexpr uint8_t kModemCmdHangUp = 7;
constexpr uint8_t kModemCmdOnline = 9;
constexpr uint8_t kModemCmdReset = 16;
constexpr uint8_t kModemCmdEscape = 21;

// Command flags.
constexpr uint16_t kModemFlagPrefix = 0x01;        // put commandPrefix in front
constexpr uint16_t kModemFlagEnd = 0x02;           // append commandEnd unless a CR is in it
constexpr uint16_t kModemFlagLongResponse = 0x04;  // wait with longResponseTicks
constexpr uint16_t kModemFlagDial = 0x08;          // carried by the dial command only

// Shared by every modem.
constexpr int32_t kModemHangUpDropTicks = 8;
constexpr uint16_t kModemCharGapMs = 10;
constexpr int32_t kModemGuardTicks = 27;  // silence around the escape sequence

struct ModemSRegister {
  uint8_t min = 0;
  uint8_t max = 0;
  uint8_t value = 0;
};

constexpr int kModemSRegisterCount = 13;  // S0..S12

struct ModemRec {
  PortRec* port = nullptr;
  PString command;
  bool verbose = false;
  ModemSRegister sRegisters[kModemSRegisterCount];
  bool waitForResponse = true;
  uint8_t responseEnd = '\r';
  uint8_t lineFeed = '\n';
  uint8_t rateSeparator = '/';
  uint16_t responseTicks = 182;
  uint16_t longResponseTicks = 1092;
  uint16_t commandDelayTicks = 2;
  PString commandPrefix = "AT";  // capacity 10
  uint8_t commandEnd = '\r';
  uint16_t commandFlags = 0;
  PString lastResponse;
  int16_t resultCode = -1;
  PString reliableMarker;  // capacity 10
  bool reliable = false;
  const uint8_t* commandTable = nullptr;
  uint16_t commandTableSize = 0;
  const uint8_t* responseTable = nullptr;
  uint16_t responseTableSize = 0;
  const uint8_t* numericTable = nullptr;
  uint16_t numericTableSize = 0;
  int32_t connectRate = 0;
};

// Allocates and initialises a record for an open port; no memory: 8 through
// PortError and modem stays nil.
void ModemInit(ModemRec*& modem, PortRec* port);
// Releases the record; the caller's reference is left as it is.
void ModemDone(ModemRec* modem);
// Hangs up by dropping DTR for 8 ticks, or by escape and "ATH<arg>".
void ModemHangUp(ModemRec* modem, uint16_t arg, bool dropDtr);
// Builds a table command (prefix, text, arg in decimal when arg >= 0) and sends it.
void ModemSendCommand(ModemRec* modem, uint8_t id, int16_t arg);
// Sends s after the command pause and, with waitForResponse, reads the answer.
void ModemSendCommandString(ModemRec* modem, const PString& s);
// Switches the modem to command mode with the escape sequence.
void ModemEscape(ModemRec* modem);
// Reads one response: word form into text, numeric form into number.
void ModemReadResponse(ModemRec* modem, PString& text, int16_t& number, uint16_t ticks);
// Reads and classifies one response and sets AsyncStatus from it.
void ModemGetResponse(ModemRec* modem, uint16_t ticks);

// The initialised tables (each starts after its label in the data).
extern const uint8_t* const modemCommandTable;
extern const uint16_t modemCommandTableSize;
extern const uint8_t* const modemResponseTable;
extern const uint16_t modemResponseTableSize;
extern const uint8_t* const modemNumericTable;
extern const uint16_t modemNumericTableSize;
