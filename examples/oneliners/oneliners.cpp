// The oneliners door: the caller reads the last lines left on a wall and may
// leave one of up to 70 characters, with pipe colour codes. Written on the
// Tessra door kit alone (tessra/door.h); the wall file is wall.cpp's.
#include <tessra/door.h>

#include <string>
#include <vector>

#include "wall.h"

namespace {

// Lines shown of the wall, the newest last.
constexpr std::size_t kLinesShown = 15;

// Names line up in a column of this width.
std::string NameColumn(const std::string& name) {
  constexpr std::size_t kWidth = 20;
  return name.size() >= kWidth ? name.substr(0, kWidth) : name + std::string(kWidth - name.size(), ' ');
}

void ShowWall(const std::vector<WallLine>& lines) {
  tessra::ClearScreen();
  tessra::WriteLine("|15-=[ |14The Oneliners Wall |15]=-|07");
  tessra::WriteLine();
  if (lines.empty()) tessra::WriteLine("|08The wall is empty: be the first to write on it.|07");
  const std::size_t first = lines.size() > kLinesShown ? lines.size() - kLinesShown : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    // The date and name as they are; the caller's text with its colours
    // only (an @-code in it stays text, so no line clears anyone's screen).
    tessra::SetColour(8);
    tessra::WritePlain(lines[i].date + " ");
    tessra::SetColour(11);
    tessra::WritePlain(NameColumn(lines[i].name) + " ");
    tessra::SetColour(7);
    tessra::Write(lines[i].text, tessra::PipeCodes);
    tessra::SetColour(7);
    tessra::WriteLine();
  }
  tessra::WriteLine();
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Failures are said to both: the caller knows why, the sysop's log says it.
int WallFailure(const std::string& error) {
  tessra::WriteLine("|12The wall is out of order just now, sorry.|07");
  tessra::TellSysop("oneliners: " + error);
  return 1;
}

int OnelinersMain(int, char**) {
  std::vector<WallLine> lines;
  std::string error;
  if (!LoadWall(lines, error)) return WallFailure(error);
  ShowWall(lines);

  if (tessra::AskYesNo("|15Leave a line on the wall?|07", false)) {
    tessra::WriteLine("|07Your line, up to 70 characters; pipe colour codes are welcome:");
    tessra::Write("|14> |07");
    const std::string text = Trimmed(tessra::ReadLine(kLineMax));
    if (text.empty()) {
      tessra::WriteLine("Nothing written.");
    } else {
      if (!AddToWall(WallLine{tessra::Today(), tessra::CallerName(), text}, lines, error))
        return WallFailure(error);
      tessra::WriteLine("|10Your line is on the wall.|07");
    }
  }
  tessra::Write("|08Press any key to go back to @BOARDNAME@.|07");
  tessra::ReadKey();
  tessra::WriteLine();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return tessra::RunDoor(argc, argv, OnelinersMain); }
