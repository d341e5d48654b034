// The `tty:DEVICE` line: a real serial port in raw mode. DTR and RTS follow
// the UART's modem control register, DCD/CTS/DSR/RI come from the device, and
// the bit rate follows the divisor latch. Buffering is the descriptor line's.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/line.h"

namespace {

struct TtyDevice {
  int fd = -1;
  termios saved{};
};

struct SpeedRow {
  uint32_t baud;
  speed_t speed;
};
constexpr SpeedRow kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}};

uint8_t ReadModem(void* c) {
  TtyDevice& t = *static_cast<TtyDevice*>(c);
  int bits = 0;
  // A device without modem lines (a pty, a bare adapter) is a direct
  // connection: carrier and handshake are up while it is open.
  if (ioctl(t.fd, TIOCMGET, &bits) != 0) return kLineDcd | kLineCts | kLineDsr;
  uint8_t status = 0;
  if (bits & TIOCM_CAR) status |= kLineDcd;
  if (bits & TIOCM_CTS) status |= kLineCts;
  if (bits & TIOCM_DSR) status |= kLineDsr;
  if (bits & TIOCM_RNG) status |= kLineRi;
  return status;
}

void WriteModem(void* c, bool dtr, bool rts) {
  TtyDevice& t = *static_cast<TtyDevice*>(c);
  int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (set != 0) (void)ioctl(t.fd, TIOCMBIS, &set);
  if (clear != 0) (void)ioctl(t.fd, TIOCMBIC, &clear);
}

void SendBreak(void* c) { (void)tcsendbreak(static_cast<TtyDevice*>(c)->fd, 0); }

void SetFormat(void* c, uint32_t baud, uint8_t lineControl) {
  TtyDevice& t = *static_cast<TtyDevice*>(c);
  termios tio{};
  if (tcgetattr(t.fd, &tio) != 0) return;
  // The nearest standard rate at or below the programmed one.
  speed_t speed = B50;
  for (const SpeedRow& row : kSpeeds) {
    if (row.baud <= baud) speed = row.speed;
  }
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
  tio.c_cflag |= kSizes[lineControl & 0x03];
  if (lineControl & 0x04) tio.c_cflag |= CSTOPB;
  if (lineControl & 0x08) {
    tio.c_cflag |= PARENB;
    if ((lineControl & 0x10) == 0) tio.c_cflag |= PARODD;
  }
  (void)tcsetattr(t.fd, TCSADRAIN, &tio);
}

void Release(void* c) {
  TtyDevice* t = static_cast<TtyDevice*>(c);
  (void)tcsetattr(t->fd, TCSADRAIN, &t->saved);
  delete t;
}

}  // namespace

bool LineOpenTty(const std::string& device, HostLine& line, std::string& message) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    message = "cannot open " + device + ": " + std::strerror(errno);
    return false;
  }
  TtyDevice* t = new TtyDevice;
  t->fd = fd;
  if (tcgetattr(fd, &t->saved) != 0) {
    message = device + " is not a terminal device";
    close(fd);
    delete t;
    return false;
  }
  termios raw = t->saved;
  cfmakeraw(&raw);
  // CLOCAL: carrier is read through the modem ioctls, not by the tty layer
  // hanging the descriptor up; HUPCL off: DTR only drops when the UART says so.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  (void)tcsetattr(fd, TCSANOW, &raw);
  FdLineSetup setup;
  setup.readFd = setup.writeFd = fd;
  setup.hangUpOnDtrDrop = false;
  setup.hooks = FdLineHooks{ReadModem, WriteModem, SendBreak, SetFormat, Release, t};
  if (!LineOpenDescriptors(setup, line, message)) {
    Release(t);
    close(fd);
    message = device + ": " + message;
    return false;
  }
  return true;
}
