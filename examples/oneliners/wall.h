// The wall of the oneliners door: its lines, the text file they are kept in
// (one line each: date, name and text between tabs), and adding a line with
// the file locked, so that callers on other nodes lose nothing.
#pragma once
#include <string>
#include <vector>

struct WallLine {
  std::string date;  // 2026-12-24
  std::string name;  // the caller's name as the BBS gave it
  std::string text;  // as typed, pipe colour codes and all
};

// The file, in the door's own directory, shared by every node.
constexpr char kWallFile[] = "ONELINER.TXT";
// The wall keeps this many lines; older ones fall off.
constexpr std::size_t kWallKeep = 100;
// The longest line a caller may leave.
constexpr int kLineMax = 70;

// The lines of a wall file's contents, oldest first; a line that is not
// three fields is skipped.
std::vector<WallLine> ParseWall(const std::string& contents);
// The file's contents for the lines.
std::string FormatWall(const std::vector<WallLine>& lines);

// Reads the wall; false with `error` when the file cannot be opened or read.
bool LoadWall(std::vector<WallLine>& lines, std::string& error);
// Adds a line at the end, keeping the last kWallKeep, in one locked change
// of the file; `lines` gets the wall as written.
bool AddToWall(const WallLine& line, std::vector<WallLine>& lines, std::string& error);
