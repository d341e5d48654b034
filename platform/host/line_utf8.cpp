// The `utf8` option: a line wrapped around another line (often the telnet
// wrapper) for a caller on a UTF-8 terminal. Bytes are translated by
// utf8_codec, except while zmodem_watch sees a transfer running. The program
// above the UART sees the same bytes as on a plain line.
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/core/ascii.h"
#include "platform/core/machine_devices.h"
#include "platform/host/line.h"
#include "platform/host/utf8_codec.h"
#include "platform/host/zmodem_watch.h"

namespace {

// Translated output the inner line has not taken yet; the program is held
// while it is this full.
constexpr std::size_t kUtf8OutputLimit = 4096;
constexpr std::size_t kUtf8InputChunk = 4096;
constexpr int kUtf8ReadChunks = 16;  // per read call, so a flood cannot stall
// Bytes the UART may leave in the line's window before the line encodes them.
constexpr std::size_t kUtf8WindowBytes = kUtf8OutputLimit / kUtf8EncodeMax;

// BBS terminals: PC character set and ANSI.SYS behaviour.
constexpr std::array<const char*, 11> kCp437TerminalTypes = {
    "ansi",     "ansi-bbs", "pcansi",    "pc-ansi", "ansi.sys", "scoansi",
    "syncterm", "cterm",    "netrunner", "mtelnet", "avatar",
};

enum class Translation { kUndecided, kOn, kOff };

struct Utf8Line {
  HostLine inner{};
  Utf8LineSetup setup;
  Translation translation = Translation::kOn;
  uint64_t decideByNs = 0;
  bool held = false;   // a write was refused while undecided
  int timerFd = -1;    // wakes the idle wait at decideByNs
  std::vector<uint8_t> out;
  Utf8Encoder encoder;
  Utf8Decoder decoder;
  ZmodemWatch zmodem;
  // Data the UART put in the window, not yet encoded: every entry of the
  // line encodes it first, so it goes out in the order it was written and
  // meets the ZModem watch as it stood then.
  uint8_t raw[kUtf8WindowBytes];
  HostLineWindow window{raw, raw};
};

uint64_t Now(const Utf8Line& u) { return u.setup.nowNs != nullptr ? u.setup.nowNs() : MachineHostNowNs(); }


bool Carrier(const Utf8Line& u) { return (u.inner.modemStatus(u.inner.context) & kLineDcd) != 0; }

// Settles the automatic choice once the type is known, refused, the wait is
// over or the caller is gone. Reads the clock only while it waits: a write or
// read for every byte the UART moves must stay cheap.
void Decide(Utf8Line& u) {
  if (u.translation == Translation::kUndecided) {
    uint64_t nowNs = Now(u);
    std::string name;
    LineTerminalType type = u.setup.terminalType != nullptr
                                ? u.setup.terminalType(u.setup.terminalTypeContext, name)
                                : LineTerminalType::kNone;
    if (type == LineTerminalType::kKnown) {
      u.translation = Utf8TerminalTypeIsCp437(name) ? Translation::kOff : Translation::kOn;
    } else if (type == LineTerminalType::kNone || nowNs >= u.decideByNs || !Carrier(u)) {
      u.translation = Translation::kOff;
    }
  }
}

// Decide, and end a transfer that fell silent: called from pump and the idle
// wait, which come often enough for a silence of seconds.
void Update(Utf8Line& u) {
  Decide(u);
  if (u.zmodem.active) ZmodemWatchIdle(u.zmodem, Now(u), u.setup.transferSilenceMs * 1'000'000ull);
}

void PushOut(Utf8Line& u) { LinePushPending(u.inner, u.out); }

// Hands translated bytes to the inner line behind what it holds back
// already; keeps what the inner line does not take.
void Deliver(Utf8Line& u, const uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  PushOut(u);
  if (u.out.empty()) {
    std::size_t took = u.inner.write(u.inner.context, bytes, n);
    bytes += took;
    n -= took;
  }
  u.out.insert(u.out.end(), bytes, bytes + n);
}

// Translates and delivers the program's bytes once the choice is made.
// A byte is taken only when all of its translation fits beside what is
// held back, so a held writer neither loses nor repeats anything. Bytes
// the ZModem watch passes over go as a block; the rest one at a time.
std::size_t Encode(Utf8Line& u, const uint8_t* data, std::size_t size) {
  PushOut(u);
  uint8_t staged[kUtf8OutputLimit];
  std::size_t len = 0, taken = 0;
  while (taken < size) {
    std::size_t held = std::min(u.out.size(), kUtf8OutputLimit);
    std::size_t room = kUtf8OutputLimit - held - len;
    if (room < kUtf8EncodeMax) {
      Deliver(u, staged, len);
      len = 0;
      if (u.out.size() + kUtf8EncodeMax > kUtf8OutputLimit) break;
      continue;
    }
    const bool translate = u.translation == Translation::kOn && !u.zmodem.active;
    std::size_t quiet = ZmodemWatchQuietRun(u.zmodem, data + taken, size - taken);
    if (quiet > 0) {
      if (translate) {
        taken += Utf8EncodeBlock(u.encoder, data + taken, quiet, staged + len, room, len);
      } else {
        std::size_t n = std::min(quiet, room - (kUtf8EncodeMax - 1));
        u.encoder = Utf8Encoder{};  // a session's bytes are no escape sequence
        std::memcpy(staged + len, data + taken, n);
        len += n;
        taken += n;
      }
      continue;
    }
    uint8_t b = data[taken++];
    ZmodemWatchOut(u.zmodem, b);
    if (u.translation == Translation::kOn && !u.zmodem.active) {
      len += Utf8EncodeByte(u.encoder, b, staged + len);
    } else {
      u.encoder = Utf8Encoder{};
      staged[len++] = b;
    }
  }
  Deliver(u, staged, len);
  return taken;
}

// The window's data, encoded as U8Write encodes what it takes.
void EncodeWindow(Utf8Line& u) {
  const std::size_t staged = static_cast<std::size_t>(u.window.at - u.raw);
  if (staged == 0) return;
  Encode(u, u.raw, staged);
  u.window.at = u.raw;
}

// Room for what U8Write would take whole, however its data encodes: each
// byte staged or to come may take kUtf8EncodeMax beside what is held back.
// None while the choice is open, as U8Write then takes nothing.
void SetWindow(Utf8Line& u) {
  std::size_t takes = u.out.size() < kUtf8OutputLimit ? (kUtf8OutputLimit - u.out.size()) / kUtf8EncodeMax : 0;
  if (u.translation == Translation::kUndecided) takes = 0;
  LineWindowAllow(u.window, u.raw, sizeof u.raw, takes);
}

std::size_t U8Write(void* c, const uint8_t* data, std::size_t size) {
  Utf8Line& u = *static_cast<Utf8Line*>(c);
  EncodeWindow(u);
  Decide(u);
  std::size_t taken = 0;
  if (u.translation == Translation::kUndecided) {
    u.held = true;
  } else {
    taken = Encode(u, data, size);
  }
  SetWindow(u);
  return taken;
}

std::size_t U8Read(void* c, uint8_t* buffer, std::size_t size) {
  Utf8Line& u = *static_cast<Utf8Line*>(c);
  EncodeWindow(u);  // before the watch sees what the caller answers
  Decide(u);
  // Every byte taken from the inner line yields at most one byte here, so
  // reading no more than the room left keeps within `buffer`.
  std::size_t got = 0;
  for (int chunk = 0; chunk < kUtf8ReadChunks && got < size; ++chunk) {
    uint8_t raw[kUtf8InputChunk];
    std::size_t n = u.inner.read(u.inner.context, raw, std::min(size - got, sizeof raw));
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      ZmodemWatchIn(u.zmodem, raw[i]);
      if (u.translation == Translation::kOn && !u.zmodem.active) {
        int ch = Utf8DecodeByte(u.decoder, raw[i]);
        if (ch >= 0) buffer[got++] = static_cast<uint8_t>(ch);
      } else {
        u.decoder = Utf8Decoder{};
        buffer[got++] = raw[i];
      }
    }
  }
  Decide(u);  // the terminal type may have come with these bytes
  SetWindow(u);
  return got;
}

void U8SetModem(void* c, bool dtr, bool rts) {
  Utf8Line& u = *static_cast<Utf8Line*>(c);
  EncodeWindow(u);
  if (!dtr) PushOut(u);
  u.inner.setModem(u.inner.context, dtr, rts);
  SetWindow(u);
}

uint8_t U8ModemStatus(void* c) {
  Utf8Line& u = *static_cast<Utf8Line*>(c);
  return u.inner.modemStatus(u.inner.context);
}

void U8SendBreak(void* c) {
  Utf8Line& u = *static_cast<Utf8Line*>(c);
  EncodeWindow(u);
  PushOut(u);
  u.inner.sendBreak(u.inner.context);
  SetWindow(u);
}

void U8Pump(void* c) {
  Utf8Line& u = *static_cast<Utf8Line*>(c);
  EncodeWindow(u);
  PushOut(u);
  u.inner.pump(u.inner.context);
  PushOut(u);
  Update(u);
  SetWindow(u);
}

// The wrapped line's input, taken in helpings, keeps the idle wait awake.
bool U8HasWork(void* c) {
  return LineInnerHasWork(static_cast<Utf8Line*>(c)->inner);
}

void WaitForDecision(Utf8Line& u, std::vector<pollfd>& fds) {
  // A held program waits for the terminal type; when none comes, the wait
  // ends at the deadline, not at the machine's next slow wake-up.
  if (u.translation != Translation::kUndecided || !u.held || u.setup.nowNs != nullptr) return;
  if (u.timerFd < 0) u.timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (u.timerFd < 0) return;
  itimerspec when{};
  uint64_t atNs = std::max<uint64_t>(u.decideByNs, 1);
  when.it_value.tv_sec = static_cast<time_t>(atNs / 1'000'000'000ull);
  when.it_value.tv_nsec = static_cast<long>(atNs % 1'000'000'000ull);
  if (timerfd_settime(u.timerFd, TFD_TIMER_ABSTIME, &when, nullptr) == 0) {
    fds.push_back({u.timerFd, POLLIN, 0});
  }
}

void U8CollectPollFds(void* c, std::vector<pollfd>& fds) {
  Utf8Line& u = *static_cast<Utf8Line*>(c);
  EncodeWindow(u);
  Update(u);
  PushOut(u);
  u.inner.collectPollFds(u.inner.context, fds);
  WaitForDecision(u, fds);
  SetWindow(u);
}

void U8SetFormat(void* c, uint32_t baud, uint8_t lineControl) {
  Utf8Line& u = *static_cast<Utf8Line*>(c);
  if (u.inner.setFormat != nullptr) u.inner.setFormat(u.inner.context, baud, lineControl);
}

void U8Close(void* c) {
  Utf8Line* u = static_cast<Utf8Line*>(c);
  EncodeWindow(*u);
  LineHandOverBeforeClose(u->inner, u->out);
  LineClose(u->inner);
  if (u->timerFd >= 0) close(u->timerFd);
  delete u;
}

}  // namespace

bool Utf8TerminalTypeIsCp437(const std::string& name) {
  const std::string lower = AsciiLower(name);
  return std::find(kCp437TerminalTypes.begin(), kCp437TerminalTypes.end(), lower) !=
         kCp437TerminalTypes.end();
}

bool LineOpenUtf8(HostLine inner, const Utf8LineSetup& setup, HostLine& line, std::string& message) {
  if (setup.automatic && setup.terminalType == nullptr) {
    message = "utf8=auto needs a line that learns the terminal type (telnet)";
    LineClose(inner);
    return false;
  }
  Utf8Line* u = new Utf8Line;
  u->inner = inner;
  u->setup = setup;
  if (setup.automatic) {
    u->translation = Translation::kUndecided;
    u->decideByNs = Now(*u) + setup.decideWithinMs * 1'000'000ull;
  }
  line = HostLine{U8Write, U8Read,           U8SetModem,  U8ModemStatus, U8SendBreak,
                  U8Pump,  U8CollectPollFds, U8SetFormat, U8Close,       u, U8HasWork, &u->window};
  SetWindow(*u);
  return true;
}
