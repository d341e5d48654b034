// The kit's input calls (tessra/door.h): a key, a line with editing, a
// masked line and a yes/no question, over DoorReadKey. The echo uses only
// backspaces and characters, so the editing works on a plain terminal too.
#include <string>

#include "runtime/input.h"
#include "runtime/output.h"
#include "tessra/door.h"

namespace tessra {

namespace {

// The last key a read gave was a carriage return: a line feed next is the
// rest of a CR LF line end, not a key of its own.
bool lastWasCr = false;

int NextKey() {
  int key = DoorReadKey();
  if (key == '\n' && lastWasCr) key = DoorReadKey();
  lastWasCr = key == '\r';
  return key;
}

bool Typeable(int key) { return (key >= 32 && key <= 126) || (key >= 128 && key <= 165); }

// `count` moves left on both screens.
void Back(std::size_t count) {
  if (count > 0) WritePlain(std::string(count, '\b'));
}

// The line being edited and what the caller's screen shows of it: each
// character of `text` shows as itself, or as `mask` when one is set.
struct EditLine {
  std::string text;
  std::size_t cursor = 0;
  std::size_t maxLength = 0;
  char mask = 0;

  std::string Shown(std::size_t from) const {
    return mask != 0 ? std::string(text.size() - from, mask) : text.substr(from);
  }
  void Insert(char ch) {
    if (text.size() >= maxLength) return;
    text.insert(cursor, 1, ch);
    WritePlain(Shown(cursor));
    ++cursor;
    Back(text.size() - cursor);
  }
  // Removes the character at `at` (the cursor's, or the one left of it)
  // and redraws the rest of the line one place to the left.
  void RemoveAt(std::size_t at) {
    Back(cursor - at);
    text.erase(at, 1);
    cursor = at;
    WritePlain(Shown(cursor) + " ");
    Back(text.size() - cursor + 1);
  }
  void Left() {
    if (cursor == 0) return;
    --cursor;
    Back(1);
  }
  void Right() {
    if (cursor >= text.size()) return;
    WritePlain(Shown(cursor).substr(0, 1));
    ++cursor;
  }
  void Home() {
    Back(cursor);
    cursor = 0;
  }
  void End() {
    WritePlain(Shown(cursor));
    cursor = text.size();
  }
};

std::string EditLoop(EditLine& line) {
  line.End();
  while (true) {
    const int key = NextKey();
    switch (key) {
      case '\r':
      case '\n':
        WritePlain("\r\n");
        return line.text;
      case KeyBackspace:
      case KeyDelete127:
        if (line.cursor > 0) line.RemoveAt(line.cursor - 1);
        break;
      case KeyDel:
        if (line.cursor < line.text.size()) line.RemoveAt(line.cursor);
        break;
      case KeyLeft: line.Left(); break;
      case KeyRight: line.Right(); break;
      case KeyHome: line.Home(); break;
      case KeyEnd: line.End(); break;
      default:
        if (Typeable(key)) line.Insert(static_cast<char>(key));
        break;
    }
  }
}

std::size_t LineLimit(int maxLength) {
  if (maxLength < 1) return 1;
  return maxLength > 255 ? 255 : static_cast<std::size_t>(maxLength);
}

}  // namespace

int ReadKey() { return NextKey(); }

bool KeyWaiting() { return DoorKeyAvailable(); }

std::string ReadLine(int maxLength, std::string_view initial) {
  EditLine line;
  line.maxLength = LineLimit(maxLength);
  for (char ch : initial) {
    if (line.text.size() < line.maxLength) line.text += ch;
  }
  return EditLoop(line);
}

std::string ReadSecret(int maxLength, char mask) {
  EditLine line;
  line.maxLength = LineLimit(maxLength);
  line.mask = mask != 0 ? mask : '*';
  return EditLoop(line);
}

bool AskYesNo(std::string_view question, bool defaultYes) {
  Write(question);
  WritePlain(defaultYes ? " [Y/n] " : " [y/N] ");
  bool yes = defaultYes;
  while (true) {
    const int key = NextKey();
    if (key == 'y' || key == 'Y') {
      yes = true;
    } else if (key == 'n' || key == 'N') {
      yes = false;
    } else if (key != '\r' && key != '\n') {
      continue;
    }
    break;
  }
  WritePlain(yes ? "Yes\r\n" : "No\r\n");
  return yes;
}

}  // namespace tessra
