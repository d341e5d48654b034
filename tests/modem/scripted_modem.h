// A scripted Hayes modem on the in-memory line, for the modem-control tests:
// it reads what the UART sent, answers AT commands in word or numeric form,
// honours the "+++" escape with its guard times, hangs up on ATH and on a
// DTR drop, and notes when DTR fell and rose. Only what the tests need.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/host/line.h"
#include "platform/core/machine.h"

struct ScriptedModem {
  MemoryLine* line = nullptr;
  bool verbose = true;
  bool echo = false;
  bool online = true;                          // data mode with carrier
  std::map<std::string, std::string> answers;  // command -> word response
  std::vector<std::string> commands;           // every command line received
  int escapes = 0;
  int hangUps = 0;
  uint32_t dtrFellTick = 0, dtrRoseTick = 0;

  static constexpr uint32_t kGuardTicks = 18;  // about a second of silence

  ~ScriptedModem() { MachineRemoveDevice(this); }

  void Attach(MemoryLine* memoryLine) {
    line = memoryLine;
    line->status |= kLineDcd;
    lastDtr_ = line->dtr;
    MachineAddDevice(MachineDevice{Advance, nullptr, nullptr, this});
  }

 private:
  std::size_t seen_ = 0;
  std::string pending_;
  int plusCount_ = 0;
  uint32_t lastByteTick_ = 0;
  uint32_t plusTick_ = 0;
  bool lastDtr_ = true;

  // Word form "CR LF text CR LF"; numeric form "digits CR".
  void Respond(const std::string& word) {
    static const std::map<std::string, std::string> kCodes = {
        {"OK", "0"}, {"CONNECT", "1"}, {"RING", "2"}, {"NO CARRIER", "3"}, {"ERROR", "4"},
        {"BUSY", "7"}};
    std::string text = verbose ? "\r\n" + word + "\r\n" : kCodes.count(word) ? kCodes.at(word) + "\r" : "4\r";
    line->input.insert(line->input.end(), text.begin(), text.end());
  }

  void Command(const std::string& cmd) {
    commands.push_back(cmd);
    if (cmd.rfind("AT", 0) != 0) return;
    std::string body = cmd.substr(2);
    if (answers.count(cmd)) {
      Respond(answers.at(cmd));
    } else if (!body.empty() && body[0] == 'H') {
      ++hangUps;
      line->status &= static_cast<uint8_t>(~kLineDcd);
      online = false;
      Respond("OK");
    } else if (body == "O") {
      online = true;
      Respond("CONNECT");
    } else {
      Respond("OK");
    }
  }

  void Step() {
    uint32_t now = ClockTicks();
    if (line->dtr != lastDtr_) {
      lastDtr_ = line->dtr;
      if (!line->dtr) {
        dtrFellTick = now;
        line->status &= static_cast<uint8_t>(~kLineDcd);
        online = false;
      } else {
        dtrRoseTick = now;
      }
    }
    while (seen_ < line->output.size()) {
      uint8_t b = line->output[seen_++];
      if (online) {
        if (b == '+' && (plusCount_ > 0 || now - lastByteTick_ >= kGuardTicks)) {
          if (++plusCount_ == 3) plusTick_ = now;
        } else {
          plusCount_ = 0;
        }
        lastByteTick_ = now;
        continue;
      }
      if (echo) line->input.push_back(b);
      if (b == '\r') {
        Command(pending_);
        pending_.clear();
      } else {
        pending_.push_back(static_cast<char>(b));
      }
    }
    if (online && plusCount_ == 3 && now - plusTick_ >= kGuardTicks) {
      plusCount_ = 0;
      ++escapes;
      online = false;
      Respond("OK");
    }
  }

  static void Advance(void* ctx) { static_cast<ScriptedModem*>(ctx)->Step(); }
};
