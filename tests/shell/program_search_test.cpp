// QualifyPath's classification and errors, FindProgram's extensions and
// PATH walk, FindCommandProcessor's COMSPEC split and fallback, and the
// command lines ExecProgram hands to the interpreter.
#include "platform/dos/dos_critical.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_paths.h"
#include "shell/swap.h"
#include "shell_rig.h"

namespace {

class ProgramSearch : public ShellTest {};

TEST_F(ProgramSearch, QualifyPathClassifiesAndExpands) {
  fs::create_directories(dir_ / "sub" / "deep");
  Write("sub/FILE.TXT", "x");
  Write("NOEXT", "x");
  PString cwd;
  ASSERT_EQ(QualifyPath(".", 0, cwd), kPathHasDir | kPathAttrDirectory);
  ASSERT_EQ(cwd.back(), '\\');
  struct Case {
    const char* name;
    uint8_t mode;
    int16_t result;
    std::string full;  // after the current directory
  };
  const Case cases[] = {
      {"sub\\file.txt", 1, kPathHasDir | kPathHasName | kPathHasExt | kPathFound | 0x2000, "sub\\FILE.TXT"},
      {"  noext", 1, kPathHasName | kPathFound | 0x2000, "NOEXT"},
      {"sub\\deep\\..\\file.txt", 1, kPathHasDir | kPathHasName | kPathHasExt | kPathFound | 0x2000, "sub\\FILE.TXT"},
      {"sub\\deep\\...\\NOEXT", 1, kPathHasDir | kPathHasName | kPathFound | 0x2000, "NOEXT"},
      {"sub", 0, kPathHasDir | kPathAttrDirectory, "SUB\\"},
      {"sub", 1, kPathHasName | kPathAttrDirectory, "SUB"},
      {"missing.com", 1, kPathHasName | kPathHasExt, "MISSING.COM"},
      {"longername.extension", 1, kPathHasName | kPathHasExt, "LONGERNA.EXT"},
      {"*.txt", 1, kPathWildcards | kPathHasName | kPathHasExt, "*.TXT"},
      {"sub\\fi?e.txt", 1, kPathWildcards | kPathHasDir | kPathHasName | kPathHasExt, "sub\\FI?E.TXT"},
  };
  for (const Case& c : cases) {
    PString full;
    EXPECT_EQ(QualifyPath(c.name, c.mode, full), c.result) << c.name;
    EXPECT_EQ(full, cwd + c.full) << c.name;
  }
  PString full;
  EXPECT_EQ(QualifyPath("C:\\", 0, full), kPathHasDrive | kPathHasDir | kPathAttrDirectory);
  EXPECT_EQ(full, "C:\\");
  EXPECT_EQ(QualifyPath("nodir\\x.com", 1, full), kPathNoDir);
  EXPECT_TRUE(full.empty());
  EXPECT_EQ(QualifyPath(".x\\a", 1, full), kPathBadDots);
  EXPECT_EQ(QualifyPath("1:a", 1, full), kPathBadDriveChar);
  EXPECT_EQ(QualifyPath(std::string(70, 'd') + "\\a", 1, full), kPathDirTooLong);
  EXPECT_EQ(QualifyPath("Q:a", 1, full), kPathBadDrive);  // no host directory for Q
  // A drive whose directory has gone is not ready: the critical error is
  // recorded, never shown, and the handler is in place only meanwhile.
  fs::create_directory(dir_ / "gone");
  setenv("TESSRA_DRIVE_G", (dir_ / "gone").c_str(), 1);
  DosPathsResetForTest();  // drives are read once, as at boot
  EXPECT_EQ(QualifyPath("G:X.COM", 1, full), kPathHasDrive | kPathHasName | kPathHasExt);
  fs::remove(dir_ / "gone");
  EXPECT_EQ(QualifyPath("G:X.COM", 1, full), kPathCriticalError);
  EXPECT_TRUE(full.empty());
  unsetenv("TESSRA_DRIVE_G");
  DosPathsResetForTest();  // drives are read once, as at boot
  EXPECT_EQ(DosCriticalError(2, kCritDriveNotReady), kCritFail);
}

TEST_F(ProgramSearch, ExtensionsAndPath) {
  fs::create_directory(dir_ / "bin");
  Script("TEST.EXE", "exit 0");
  Write("TEST.BAT", "");
  Write("ONLY.BAT", "");
  Script("bin/TOOL.COM", "exit 0");
  PString name = "test";
  EXPECT_EQ(FindProgram(name), 1);
  EXPECT_EQ(name.substr(name.size() - 9), "\\TEST.EXE");
  name = "only";
  EXPECT_EQ(FindProgram(name), 2);
  name = "test.bat";
  EXPECT_EQ(FindProgram(name), 2);
  name = "tool";
  EXPECT_EQ(FindProgram(name), 0);  // not on PATH yet
  // Empty and bogus entries are skipped on the way to the one that holds it.
  setenv("PATH", (";;Q:\\NOWHERE;C:\\NO\\SUCH\\DIR;1:x;" + std::string(80, 'p') + ";" +
                  (dir_ / "bin").string()).c_str(), 1);
  name = "tool";
  EXPECT_EQ(FindProgram(name), 1);
  EXPECT_EQ(name.substr(name.size() - 9), "\\TOOL.COM");
  name = "bin\\tool";  // a directory part: PATH is not searched
  EXPECT_EQ(FindProgram(name), 1);
  name = "sub\\tool";
  EXPECT_EQ(FindProgram(name), kPathNoDir);
  name = "*.exe";
  EXPECT_EQ(FindProgram(name), kPathBadDots);
  name = "";
  EXPECT_EQ(FindProgram(name), 3);
}

TEST_F(ProgramSearch, ComspecArgumentsAndFallback) {
  CommandProcessorReset();
  setenv("COMSPEC", "  Y:\\COMMAND.COM /E:1024", 1);
  FindCommandProcessor();
  EXPECT_EQ(ComspecPath().substr(ComspecPath().size() - 12), "\\COMMAND.COM");
  EXPECT_EQ(ComspecArgs(), "/E:1024 ");
  // A COMSPEC naming a missing file: COMMAND.COM in the current directory.
  CommandProcessorReset();
  setenv("COMSPEC", "Y:\\NOPE\\COMMAND.COM /E:1024", 1);
  Write("COMMAND.COM", "");
  FindCommandProcessor();
  PString here;
  QualifyPath("COMMAND.COM", 1, here);
  EXPECT_EQ(ComspecPath(), here);
  EXPECT_EQ(ComspecArgs(), "");
  // Nothing anywhere: empty, and FindProgram of no name is -7.
  CommandProcessorReset();
  fs::remove(dir_ / "COMMAND.COM");
  FindCommandProcessor();
  EXPECT_EQ(ComspecPath(), "");
  PString none;
  EXPECT_EQ(FindProgram(none), kFindNoInterpreter);
}

TEST_F(ProgramSearch, InterpreterRunsWhatItIsGiven) {
  // The platform's COMMAND.COM is the host shell: /C runs a command line,
  // and a batch file runs as a shell script with the caller's parameters.
  EXPECT_EQ(ExecProgram("", "/C echo $((40+2)) > sum.txt", kSwapFlagFile, 65535, false), 0);
  EXPECT_EQ(Read("sum.txt"), "42\n");
  Write("TEST.BAT", "echo \"batch $1\" > b.txt\nexit 5\n");
  EXPECT_EQ(ExecProgram("TEST", "arg", kSwapFlagFile, 65535, false), 0x0005);
  EXPECT_EQ(Read("b.txt"), "batch arg\n");
  EXPECT_EQ(ExecProgram("", "/C kill -INT $$", kSwapFlagFile, 65535, false), 0x0100);  // Ctrl-C
  // The argument lists the host programs get.
  EXPECT_EQ(DosExecArgs("/x/P", false, "  a  b\tc "), (std::vector<std::string>{"/x/P", "a", "b", "c"}));
  EXPECT_EQ(DosExecArgs("/x/COMMAND.COM", true, "/E:1024 /c dir /w"),
            (std::vector<std::string>{"", "-c", "dir /w"}));
  EXPECT_EQ(DosExecArgs("/x/COMMAND.COM", true, ""), (std::vector<std::string>{""}));
}

}  // namespace
