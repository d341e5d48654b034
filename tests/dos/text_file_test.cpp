// Text files: line reading (255-character cut, line ends, Ctrl-Z, missing
// files and directories), character reading with Eof/Eoln, writing, and the
// shared-mode device with its open modes.
#include "console/shared_text_file.h"
#include "dos_test_dir.h"
#include "platform/dos/text_file.h"

namespace {

class TextFileTest : public DosTestDir {
 protected:
  std::vector<std::string> ReadLines(const std::string& name, int count) {
    TextFile f;
    TextAssign(f, name);
    EXPECT_EQ(TextReset(f), kDosOk);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      PString line = "junk";
      EXPECT_EQ(TextReadLine(f, line), kDosOk);
      lines.push_back(line);
    }
    EXPECT_EQ(TextClose(f), kDosOk);
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, LineEndsAndMissingLastLineEnd) {
  WriteHost("lines.txt", "one\r\ntwo\nthree\rfour\r\n\r\nsix");
  EXPECT_EQ(ReadLines("LINES.TXT", 8), (Lines{"one", "two", "three", "four", "", "six", "", ""}));
  WriteHost("empty.txt", "");
  EXPECT_EQ(ReadLines("empty.txt", 2), (Lines{"", ""}));
}

TEST_F(TextFileTest, LongLinesAreCutAndTheRestSkipped) {
  std::string longLine(300, 'x');
  longLine[254] = 'E';
  longLine[255] = 'S';  // the first character that is skipped
  WriteHost("long.cfg", longLine + "\r\nnext\r\n" + std::string(255, 'y') + "\r\nlast");
  Lines lines = ReadLines(".\\long.cfg", 4);
  ASSERT_EQ(lines[0].size(), 255u);
  EXPECT_EQ(lines[0].back(), 'E');
  EXPECT_EQ(lines[1], "next");
  EXPECT_EQ(lines[2], std::string(255, 'y'));
  EXPECT_EQ(lines[3], "last");
}

TEST_F(TextFileTest, CtrlZEndsTheData) {
  WriteHost("ctrlz.txt", "a\r\nb\x1A" "c\r\nd\r\n");
  TextFile f;
  TextAssign(f, "ctrlz.txt");
  ASSERT_EQ(TextReset(f), kDosOk);
  PString line;
  bool eof = true;
  ASSERT_EQ(TextEof(f, eof), kDosOk);
  EXPECT_FALSE(eof);
  ASSERT_EQ(TextReadLine(f, line), kDosOk);
  EXPECT_EQ(line, "a");
  ASSERT_EQ(TextReadLine(f, line), kDosOk);
  EXPECT_EQ(line, "b");
  ASSERT_EQ(TextEof(f, eof), kDosOk);
  EXPECT_TRUE(eof);
  ASSERT_EQ(TextReadLine(f, line), kDosOk);
  EXPECT_EQ(line, "");
  char ch = 0;
  ASSERT_EQ(TextReadChar(f, ch), kDosOk);
  EXPECT_EQ(ch, '\x1A');
  ASSERT_EQ(TextEof(f, eof), kDosOk);
  EXPECT_TRUE(eof);
  EXPECT_EQ(TextClose(f), kDosOk);
}

// The display loop: read a character, and at a line end consume it and count
// a new line. The LF of a CR LF pair whose CR was read as a character stays
// an ordinary character, so an empty line comes out as raw CR and LF.
TEST_F(TextFileTest, CharacterReadingWithEoln) {
  struct Case {
    const char* bytes;
    const char* shown;  // N marks a counted line end
  } cases[] = {
      {"A\r\n\r\nB\r\n", "AN\r\nBN"},
      {"A\nB", "ANBN"},
      {"A\rB\x1A" "C", "ANBN"},
      {"AB\n\nC\n", "ABN\nCN"},
      {"", ""},
  };
  for (const Case& c : cases) {
    WriteHost("show.ans", c.bytes);
    TextFile f;
    AssignShared(f, "SHOW.ANS", true, true);
    ASSERT_EQ(TextReset(f), kDosOk);
    std::string shown;
    for (int guard = 0; guard < 100; ++guard) {
      bool eof = false, eoln = false;
      ASSERT_EQ(TextEof(f, eof), kDosOk);
      if (eof) break;
      char ch = 0;
      ASSERT_EQ(TextReadChar(f, ch), kDosOk);
      shown += ch;
      ASSERT_EQ(TextEoln(f, eoln), kDosOk);
      if (eoln) {
        ASSERT_EQ(TextSkipLine(f), kDosOk);
        shown += 'N';
      }
    }
    EXPECT_EQ(shown, c.shown) << c.bytes;
    EXPECT_EQ(TextClose(f), kDosOk);
  }
}

// Runs give the same characters as TextReadChar one by one, each ending
// before a CR or a Ctrl-Z or at the end of the buffer.
TEST_F(TextFileTest, RunsMatchCharacterReading) {
  std::string longLine(300, 'r');  // crosses the 128-byte buffer twice
  struct Case {
    std::string bytes;
    std::vector<std::string> runs;
  } cases[] = {
      {"AB\r\nC", {"AB", "\r\nC"}},
      {"\r\r\nx", {"\r", "\r\nx"}},
      {"ab\x1A" "cd", {"ab"}},
      {"", {}},
      {longLine, {longLine.substr(0, 128), longLine.substr(128, 128), longLine.substr(256)}},
  };
  for (const Case& c : cases) {
    WriteHost("run.txt", c.bytes);
    TextFile f;
    TextAssign(f, "RUN.TXT");
    ASSERT_EQ(TextReset(f), kDosOk);
    std::vector<std::string> runs;
    for (int guard = 0; guard < 20; ++guard) {
      const uint8_t* run = nullptr;
      uint16_t length = 0;
      ASSERT_EQ(TextReadRun(f, '\r', run, length), kDosOk);
      if (length == 0) break;
      runs.emplace_back(reinterpret_cast<const char*>(run), length);
    }
    EXPECT_EQ(runs, c.runs) << c.bytes;
    char ch = 0;
    EXPECT_EQ(TextReadChar(f, ch), kDosOk);
    EXPECT_EQ(ch, '\x1A');  // nothing left but the end
    EXPECT_EQ(TextClose(f), kDosOk);
  }
}

// A lent buffer gives the same characters in longer runs, and is taken only
// by a closed file and only when it is at least as large as the record's own.
TEST_F(TextFileTest, LentBufferReadsInLargerPieces) {
  std::string bytes;
  for (int i = 0; i < 700; ++i) bytes += std::string(i % 90, 'a' + i % 26) + "\r\n";
  bytes += std::string(500, 'L') + "\r\nlast";
  WriteHost("lent.txt", bytes);
  std::vector<uint8_t> lent(1000);
  TextFile f;
  TextAssign(f, "LENT.TXT");
  EXPECT_FALSE(TextSetBuffer(f, lent.data(), 127));
  ASSERT_TRUE(TextSetBuffer(f, lent.data(), static_cast<uint16_t>(lent.size())));
  ASSERT_EQ(TextReset(f), kDosOk);
  EXPECT_FALSE(TextSetBuffer(f, lent.data(), 128));  // open: keeps the buffer it reads into
  std::string read;
  std::size_t longest = 0;
  for (int guard = 0; guard < 10000; ++guard) {
    const uint8_t* run = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(TextReadRun(f, '\r', run, length), kDosOk);
    if (length == 0) break;
    EXPECT_TRUE(run >= lent.data() && run + length <= lent.data() + lent.size());
    read.append(reinterpret_cast<const char*>(run), length);
    longest = std::max<std::size_t>(longest, length);
  }
  EXPECT_EQ(read, bytes);
  EXPECT_GT(longest, 128u);
  EXPECT_EQ(TextClose(f), kDosOk);
  TextAssign(f, "LENT.TXT");
  EXPECT_EQ(TextBufferData(f), f.buffer);  // assigning gives back the record's own
}

// Writing through a lent buffer: the bytes reach the file whole.
TEST_F(TextFileTest, LentBufferWrites) {
  std::vector<uint8_t> lent(256);
  TextFile f;
  TextAssign(f, "OUT.TXT");
  ASSERT_TRUE(TextSetBuffer(f, lent.data(), static_cast<uint16_t>(lent.size())));
  ASSERT_EQ(TextRewrite(f), kDosOk);
  std::string text(1000, 'w');
  ASSERT_EQ(TextWrite(f, text), kDosOk);
  ASSERT_EQ(TextClose(f), kDosOk);
  EXPECT_EQ(ReadLines("OUT.TXT", 1)[0], text.substr(0, 255));
}

TEST_F(TextFileTest, OpenFailuresLeaveTheFileClosed) {
  MakeDir("adir");
  TextFile f;
  TextAssign(f, "ADIR");
  EXPECT_EQ(TextReset(f), kDosAccessDenied);
  EXPECT_EQ(f.mode, TextMode::closed);
  TextAssign(f, "missing.cfg");
  EXPECT_EQ(TextReset(f), kDosFileNotFound);
  EXPECT_EQ(TextAppend(f), kDosFileNotFound);  // the plain device does not create
  PString line;
  EXPECT_EQ(TextReadLine(f, line), kIoNotOpenForInput);
  EXPECT_EQ(TextClose(f), kIoFileNotOpen);
  TextFile unassigned;
  EXPECT_EQ(TextReset(unassigned), kIoFileNotAssigned);
  TextAssign(f, "nodir\\x.cfg");
  EXPECT_EQ(TextRewrite(f), kDosPathNotFound);
}

TEST_F(TextFileTest, FileThatDisappears) {
  WriteHost("gone.txt", std::string(200, 'g') + "\r\nend\r\n");
  TextFile f;
  TextAssign(f, "GONE.TXT");
  ASSERT_EQ(TextReset(f), kDosOk);
  ASSERT_EQ(unlink(Host("gone.txt").c_str()), 0);
  PString line;
  ASSERT_EQ(TextReadLine(f, line), kDosOk);  // the open file still reads
  EXPECT_EQ(line.size(), 200u);
  ASSERT_EQ(TextReadLine(f, line), kDosOk);
  EXPECT_EQ(line, "end");
  EXPECT_EQ(TextClose(f), kDosOk);
  EXPECT_EQ(TextReset(f), kDosFileNotFound);
}

TEST_F(TextFileTest, WritingAndAppending) {
  TextFile f;
  TextAssign(f, "Out.Txt");
  ASSERT_EQ(TextRewrite(f), kDosOk);
  PString line;
  EXPECT_EQ(TextReadLine(f, line), kIoNotOpenForInput);
  ASSERT_EQ(TextWriteLn(f, "first"), kDosOk);
  std::string big(300, 'b');
  ASSERT_EQ(TextWrite(f, big), kDosOk);
  ASSERT_EQ(TextClose(f), kDosOk);
  EXPECT_EQ(TextWrite(f, "x"), kIoNotOpenForOutput);
  EXPECT_EQ(ReadHost("Out.Txt"), "first\r\n" + big);

  TextAssign(f, "OUT.TXT");
  ASSERT_EQ(TextAppend(f), kDosOk);
  ASSERT_EQ(TextWriteLn(f), kDosOk);
  ASSERT_EQ(TextWrite(f, "more"), kDosOk);
  ASSERT_EQ(TextClose(f), kDosOk);
  EXPECT_EQ(ReadHost("Out.Txt"), "first\r\n" + big + "\r\nmore");
}

TEST_F(TextFileTest, ShareModeValues) {
  struct Case {
    bool read, write;
    uint8_t mode;
  } cases[] = {{true, true, 0x42}, {true, false, 0x22}, {false, true, 0x32}, {false, false, 0x12}};
  for (const Case& c : cases) {
    SetShareMode(c.read, c.write);
    EXPECT_EQ(fileMode, c.mode);
  }
  TextFile f;
  AssignShared(f, std::string(100, 'n'), false, true);
  EXPECT_EQ(fileMode, 0x32);
  EXPECT_EQ(f.name.size(), 79u);
  EXPECT_EQ(f.mode, TextMode::closed);
  EXPECT_EQ(f.device, &SharedTextDevice);
}

// SetShareMode(true, true) then AssignShared: reading opens with DOS mode 40h
// (read access, deny none), which other opens can tell apart from every
// other mode.
TEST_F(TextFileTest, SharedReadOpensWithMode40h) {
  WriteHost("screen.ans", "text");
  SetShareMode(true, true);
  TextFile f;
  AssignShared(f, "SCREEN.ANS", true, true);
  ASSERT_EQ(TextReset(f), kDosOk);
  DosHandle h = 0;
  ASSERT_EQ(DosOpen("screen.ans", kOpenWrite | kShareDenyNone, h), kDosOk);  // not deny-write/all/compat
  DosClose(h);
  ASSERT_EQ(DosOpen("screen.ans", kOpenRead | kShareDenyWrite, h), kDosOk);  // no write access held
  DosClose(h);
  EXPECT_EQ(DosOpen("screen.ans", kOpenRead | kShareDenyRead, h), kDosSharingViolation);  // read held
  EXPECT_EQ(TextClose(f), kDosOk);
}

TEST_F(TextFileTest, SharedRewriteAndAppendUseTheSharingMode) {
  TextFile f;
  AssignShared(f, "NEW.LOG", false, false);
  ASSERT_EQ(TextAppend(f), kDosOk);  // created when missing
  ASSERT_EQ(TextWriteLn(f, "one"), kDosOk);
  DosHandle h = 0;
  EXPECT_EQ(DosOpen("new.log", kOpenRead | kShareDenyNone, h), kDosSharingViolation);  // deny all
  ASSERT_EQ(TextClose(f), kDosOk);
  AssignShared(f, "new.log", true, false);
  ASSERT_EQ(TextAppend(f), kDosOk);
  ASSERT_EQ(TextWrite(f, "two"), kDosOk);
  ASSERT_EQ(DosOpen("new.log", kOpenRead | kShareDenyNone, h), kDosOk);  // others may read
  DosClose(h);
  EXPECT_EQ(DosOpen("new.log", kOpenWrite | kShareDenyNone, h), kDosSharingViolation);
  ASSERT_EQ(TextClose(f), kDosOk);
  EXPECT_EQ(ReadHost("NEW.LOG"), "one\r\ntwo");

  AssignShared(f, "NEW.LOG", true, true);
  ASSERT_EQ(TextRewrite(f), kDosOk);
  ASSERT_EQ(TextWrite(f, "fresh"), kDosOk);
  EXPECT_EQ(ReadHost("NEW.LOG"), "fresh");  // each write reaches the file at once
  ASSERT_EQ(TextClose(f), kDosOk);
  MakeDir("logdir");
  AssignShared(f, "LOGDIR", true, true);
  EXPECT_EQ(TextAppend(f), kDosAccessDenied);
  EXPECT_EQ(f.mode, TextMode::closed);
}

}  // namespace
