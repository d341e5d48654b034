// The sender against a scripted receiver on the fake port, on the virtual
// clock: the receiver reads what the sender queued at every step (through
// the frame's background hook) and answers as its policy says. Files live
// in a temporary directory named by host path. Header only.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "comm/port.h"
#include "platform/dos/dos_files.h"
#include "platform/core/machine.h"
#include "platform/core/machine_devices.h"
#include "tests/comm/comm_test_support.h"
#include "tests/transfer/zmodem_peer.h"
#include "transfer/zmodem.h"

struct Receiver {
  // Policy.
  bool answer = true;               // false: never a word
  uint8_t flags = CANFC32;          // ZF0 of ZRINIT
  uint16_t buffer = 0;              // ZP0/ZP1 of ZRINIT
  std::vector<int> skipFiles;       // indexes answered with ZSKIP
  std::string prefix;               // what it already has of the first file (resume)
  std::vector<uint32_t> faultsAt;   // offsets whose subpacket is refused once with ZRPOS
  std::function<bool(const zpeer::Frame&, PortRec*)> intercept;  // true: frame handled
  bool stalled = false;             // the line takes nothing more from the sender

  // What arrived.
  zpeer::Decoder dec;
  struct File {
    std::string info, data;
  };
  std::vector<File> files;
  std::vector<std::size_t> lens;  // data subpacket lengths, in order
  std::vector<uint8_t> ends;      // and their terminators
  std::vector<uint32_t> dataHeaderPos;
  bool expectInfo = false, discarding = false;
  uint32_t pos = 0;

  void Say(PortRec* port, const std::string& bytes) { fakeport::Receive(port, bytes); }

  std::string wire;  // every byte the sender put out

  void React(PortRec* port) {
    if (stalled) return;
    const std::string out = fakeport::TakeOutput(port);
    wire += out;
    dec.Feed(out);
    while (dec.Next()) {
      const zpeer::Frame f = dec.frames.back();
      if (intercept && intercept(f, port)) continue;
      if (!answer) continue;
      if (f.kind == zpeer::Frame::kData) {
        Data(f, port);
        continue;
      }
      switch (f.type) {
        case ZRQINIT:
          Say(port, zpeer::HexHeader(ZRINIT, zpeer::ReceiverInit(flags, buffer)));
          break;
        case ZFILE:
          expectInfo = true;
          break;
        case ZDATA:
          dataHeaderPos.push_back(f.Pos());
          discarding = f.Pos() != pos;
          break;
        case ZEOF:
          if (!discarding && f.Pos() == pos) Say(port, zpeer::HexHeader(ZRINIT, zpeer::ReceiverInit(flags, buffer)));
          break;
        case ZFIN:
          Say(port, zpeer::HexHeader(ZFIN, 0));
          break;
        default:
          break;
      }
    }
  }

  void Data(const zpeer::Frame& f, PortRec* port) {
    if (expectInfo) {
      expectInfo = false;
      const int index = static_cast<int>(files.size());
      files.push_back(File{f.data, ""});
      if (std::find(skipFiles.begin(), skipFiles.end(), index) != skipFiles.end()) {
        Say(port, zpeer::HexHeader(ZSKIP, 0));
        return;
      }
      files.back().data = index == 0 ? prefix : "";
      pos = static_cast<uint32_t>(files.back().data.size());
      Say(port, zpeer::HexHeader(ZRPOS, pos));
      return;
    }
    if (discarding) return;
    lens.push_back(f.data.size());
    ends.push_back(f.end);
    auto fault = std::find(faultsAt.begin(), faultsAt.end(), pos);
    if (!f.crcOk || fault != faultsAt.end()) {
      if (fault != faultsAt.end()) faultsAt.erase(fault);
      discarding = true;
      dec.inData = false;
      Say(port, zpeer::HexHeader(ZRPOS, pos));
      return;
    }
    files.back().data += f.data;
    pos += static_cast<uint32_t>(f.data.size());
    if (f.end == ZCRCW) Say(port, zpeer::HexHeader(ZACK, pos));
  }
};

class ZmodemRig : public ::testing::Test {
 public:
  static ZmodemRig* current;
  PortRec* port = nullptr;
  ZmodemRec* zm = nullptr;
  Receiver rx;
  std::string dir;
  std::vector<uint8_t> events;
  int statusCalls = 0, startingCalls = 0, endingCalls = 0;
  int steps = 0;
  int abortAfterSteps = -1;  // the abort function answers true from this step on

 protected:
  void SetUp() override {
    CommTestReset();
    DosResetForTest();
    char pattern[] = "/tmp/tessra-zm-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    port = fakeport::OpenFake(8192, 8192);
    ASSERT_NE(port, nullptr);
    port->baud = 115200;
    current = this;
    port->abortFunc = [](PortRec*) {
      return current->abortAfterSteps >= 0 && current->steps >= current->abortAfterSteps;
    };
    // The line: whatever the port queued goes out when the machine is touched.
    MachineAddDevice(MachineDevice{[](void*) { current->rx.React(current->port); }, nullptr, nullptr, this});
    ZmodemInit(zm, port);
    ASSERT_EQ(AsyncStatus, 0);
    ASSERT_NE(zm, nullptr);
    ProtocolRec& p = *zm->protocol;
    p.backgroundHook = [](ProtocolRec&) {
      ++current->steps;
      current->rx.React(current->port);
    };
    p.logHook = [](ProtocolRec&, uint8_t event) { current->events.push_back(event); };
    SetStatusHook(p, [](ProtocolRec&, bool starting, bool ending) {
      ++current->statusCalls;
      current->startingCalls += starting;
      current->endingCalls += ending;
    });
  }

  void TearDown() override {
    ZmodemDone(zm);
    if (port != nullptr) PortClose(port);
    EXPECT_EQ(DosOpenHandleCount(), 0);
    DosResetForTest();
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // Sends the mask; the status afterwards.
  uint16_t Send(const std::string& mask) {
    SetFileMask(*zm->protocol, mask);
    ZmodemTransmit(*zm);
    const uint16_t status = AsyncStatus;
    rx.React(port);  // whatever the last step queued
    return status;
  }

  // Frames of one kind and type the sender put out.
  std::vector<zpeer::Frame> Headers(uint8_t type) const {
    std::vector<zpeer::Frame> out;
    for (const auto& f : rx.dec.frames)
      if (f.kind != zpeer::Frame::kData && f.type == type) out.push_back(f);
    return out;
  }
};

inline ZmodemRig* ZmodemRig::current = nullptr;

// A deterministic pseudo-random byte string.
inline std::string Pattern(std::size_t size, uint32_t seed = 1) {
  std::string s(size, '\0');
  for (auto& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}
