// The list of nodes; see node_list.h. Each line: node, caller, minutes
// left, seconds since the caller's last key, an attached sysop, and the
// first row of the door's screen, CP437 shown as UTF-8.
#include "tools/attach/node_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/host/call_status_file.h"
#include "platform/host/cp437.h"

namespace {

// Scans a state directory for node subdirectories, keeps those whose status record can be read and
// whose writer is still alive, and prints them as a table in node order. A caller first asks
// NodeListIsStateDir whether a directory is such a parent or one node's own. Rows are gathered and
// sorted before the heading is printed, because readdir returns names in no set order. Nothing is
// kept between calls.
constexpr std::size_t kNameWidth = 30;
constexpr std::size_t kScreenWidth = 40;

struct Entry {
  long node;
  CallStatusRecord status;
};

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link counts as present even when its target is
  // gone.
  return ::lstat(path.c_str(), &st) == 0;
}

// "node<digits>" to its number; -1 for any other name.
long NodeOfName(const char* name) {
  if (std::strncmp(name, "node", 4) != 0 || name[4] == '\0') return -1;
  long node = 0;
  for (const char* p = name + 4; *p != '\0'; ++p) {
    // The bound is tested before the multiply, so the number cannot overflow: 99999 may still take
    // one digit and become 999999, and a further digit gives -1. Leading zeros pass, so "node007"
    // is 7.
    if (*p < '0' || *p > '9' || node > 99999) return -1;
    node = node * 10 + (*p - '0');
  }
  return node;
}

// CP437 bytes as UTF-8, cut and padded to `width` glyphs (0: no padding).
std::string Glyphs(const std::string& cp437, std::size_t width, bool pad) {
  std::string out;
  std::size_t count = std::min(cp437.size(), width);
  for (std::size_t i = 0; i < count; ++i) out += Cp437ToUtf8(static_cast<uint8_t>(cp437[i]));
  if (pad && count < width) out.append(width - count, ' ');
  return out;
}

std::string RightAligned(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

bool NodeListIsStateDir(const std::string& dir) {
  return !Exists(dir + "/console") && !Exists(dir + "/lock");
}

bool NodeListWrite(const std::string& dir, std::ostream& out, std::string& message) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    message = dir + ": " + std::strerror(errno);
    return false;
  }
  std::vector<Entry> entries;
  while (dirent* e = ::readdir(d)) {
    long node = NodeOfName(e->d_name);
    if (node < 0) continue;
    Entry entry{node, {}};
    if (!CallStatusFileRead(dir + "/" + e->d_name + "/status", entry.status)) continue;
    if (!CallStatusWriterAlive(entry.status)) continue;
    entries.push_back(entry);
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.node < b.node; });
  // An empty list is a normal answer and returns true; false is kept for a directory that cannot
  // be opened.
  if (entries.empty()) {
    out << "no door is running under " << dir << "\n";
    return true;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  out << "NODE  " << Glyphs("USER", kNameWidth, true) << "  LEFT   IDLE  SYSOP     SCREEN\n";
  for (const Entry& e : entries) {
    const CallStatusRecord& s = e.status;
    // A key time ahead of this clock would give a negative idle time; it is shown as 0s.
    int64_t idle = std::max<int64_t>(0, now - s.lastKeyUnixSecs);
    out << RightAligned(std::to_string(e.node), 4) << "  " << Glyphs(s.userName, kNameWidth, true) << "  "
        << RightAligned(std::to_string(s.minutesLeft), 4) << "  " << RightAligned(std::to_string(idle) + "s", 5)
        << "  " << (s.sysopAttached ? "attached" : "-       ") << "  " << Glyphs(s.screenRow, kScreenWidth, false)
        << "\n";
  }
  return true;
}
