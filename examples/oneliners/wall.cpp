// The wall file: parsing and formatting its lines, and reading and adding
// under the kit's shared-file lock. The screens are in oneliners.cpp.
#include "wall.h"

#include <tessra/door.h>

namespace {

// Tabs and line ends would break the file's lines; other bytes stay.
std::string FieldText(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

}  // namespace

std::vector<WallLine> ParseWall(const std::string& contents) {
  std::vector<WallLine> lines;
  std::size_t at = 0;
  while (at < contents.size()) {
    std::size_t end = contents.find('\n', at);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    lines.push_back(WallLine{line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
  }
  return lines;
}

std::string FormatWall(const std::vector<WallLine>& lines) {
  std::string out;
  for (const WallLine& l : lines) out += FieldText(l.date) + "\t" + FieldText(l.name) + "\t" + FieldText(l.text) + "\r\n";
  return out;
}

bool LoadWall(std::vector<WallLine>& lines, std::string& error) {
  tessra::SharedFile file;
  if (!tessra::OpenShared(kWallFile, file, error)) return false;
  std::string contents;
  const bool ok = tessra::ReadShared(file, contents, error);
  tessra::CloseShared(file);
  if (ok) lines = ParseWall(contents);
  return ok;
}

bool AddToWall(const WallLine& line, std::vector<WallLine>& lines, std::string& error) {
  // Read, add and write back while holding the lock: a line another node
  // added a moment ago is in what this node reads.
  tessra::SharedFile file;
  if (!tessra::OpenShared(kWallFile, file, error)) return false;
  std::string contents;
  bool ok = tessra::ReadShared(file, contents, error);
  if (ok) {
    lines = ParseWall(contents);
    lines.push_back(line);
    if (lines.size() > kWallKeep) lines.erase(lines.begin(), lines.end() - kWallKeep);
    ok = tessra::WriteShared(file, FormatWall(lines), error);
  }
  tessra::CloseShared(file);
  return ok;
}
