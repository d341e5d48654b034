// Swapping with real children: the door's memory byte for byte after a swap
// on each medium, where the image lives while the child runs, the media
// freed, redirections and hidden handles, and every result code and exit
// 255 path from a situation that produces it.
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "comm/comm_util.h"
#include "platform/dos/dos_heap.h"
#include "shell/swap.h"
#include "shell_rig.h"

namespace {

class SwapTest : public ShellTest {
 protected:
  // The door's memory as a real door has it: heap records, two extra
  // blocks, all with their own contents.
  void FillDoorMemory() {
    heap_ = static_cast<uint8_t*>(CommAlloc(20000));
    ASSERT_NE(heap_, nullptr);
    for (int i = 0; i < 20000; ++i) heap_[i] = static_cast<uint8_t>(i * 13 + 7);
    uint16_t largest = 0;
    ASSERT_EQ(DosAllocate(0x300, extraA_, largest), 0);
    ASSERT_EQ(DosAllocate(0x41, extraB_, largest), 0);
    for (uint32_t i = 0; i < 0x300 * 16u; ++i) gMemory[LinearAddr(extraA_, 0) + i] = static_cast<uint8_t>(i ^ 0x5A);
    for (uint32_t i = 0; i < 0x41 * 16u; ++i) gMemory[LinearAddr(extraB_, 0) + i] = static_cast<uint8_t>(i * 3);
  }
  void FreeDoorMemory() {
    CommFree(heap_);
    DosFreeBlock(extraA_);
    DosFreeBlock(extraB_);
  }
  uint8_t* heap_ = nullptr;
  uint16_t extraA_ = 0, extraB_ = 0;
};

constexpr uint16_t kAllMedia = 0x0207;  // EMS, XMS, file; no reserve on network drives

struct MediumCase {
  const char* name;
  uint32_t emsKb, xmsKb;
  bool fileExpected;
};

TEST_F(SwapTest, DoorMemoryComesBackByteForByteFromEveryMedium) {
  for (const MediumCase& c : {MediumCase{"EMS", 4096, 16384, false}, MediumCase{"XMS", 0, 16384, false},
                              MediumCase{"file", 0, 0, true}}) {
    SCOPED_TRACE(c.name);
    EmsInstall(c.emsKb);
    XmsInstall(c.xmsKb);
    FillDoorMemory();
    DosHandle own = 0;
    ASSERT_EQ(DosCreate("DOOR.DAT", 0, own), kDosOk);
    // The child reports the swap files and which descriptors it holds.
    Script("SEE.EXE", "ls \"$TMP\" > seen.txt; for f in /proc/$$/fd/*; do readlink $f; done > fds.txt; exit 3");
    const auto before = DoorBlocks();
    ASSERT_GE(before.size(), 4u);  // environment, main block, two extra blocks
    const uint16_t result = ExecProgram("SEE", "", kAllMedia, 65535, false);
    EXPECT_EQ(result, 0x0003);
    EXPECT_EQ(BlocksDiff(before, DoorBlocks()), "");
    EXPECT_EQ(DosCheckArena(), 0);
    EXPECT_EQ(Read("seen.txt").empty(), !c.fileExpected) << Read("seen.txt");
    EXPECT_TRUE(TmpFiles().empty());
    EXPECT_EQ(EmsHandlesInUse(), 0);
    EXPECT_EQ(XmsHandlesInUse(), 0);
    // The door's file was invisible to the child and still works.
    EXPECT_EQ(Read("fds.txt").find("DOOR.DAT"), std::string::npos) << Read("fds.txt");
    uint32_t done = 0;
    EXPECT_EQ(DosWrite(own, "ok", 2, done), kDosOk);
    EXPECT_EQ(DosClose(own), kDosOk);
    EXPECT_EQ(Read("DOOR.DAT"), "ok");
    FreeDoorMemory();
  }
}

TEST_F(SwapTest, WhileTheChildRunsTheDoorsMemoryIsReallyGone) {
  FillDoorMemory();
  static uint8_t* heap;
  static bool overwritten;
  heap = heap_;
  overwritten = false;
  DosExecSetChildHook([] { overwritten = heap[100] == kChildFillByte && heap[19999] == kChildFillByte; });
  Script("NOP.COM", "exit 0");
  EXPECT_EQ(ExecProgram("NOP.COM", "", kSwapFlagFile, 65535, false), 0x0000);
  EXPECT_TRUE(overwritten);
  EXPECT_EQ(heap_[100], static_cast<uint8_t>(100 * 13 + 7));
  FreeDoorMemory();
}

TEST_F(SwapTest, TheSwapFileIsTheOwnersAloneWhateverTheUmask) {
  // The image holds the door's memory, the caller's data with it.
  static fs::path tmp;
  static std::vector<fs::perms> seen;
  tmp = dir_ / "tmp";
  seen.clear();
  DosExecSetChildHook([] {
    for (const auto& e : fs::directory_iterator(tmp)) seen.push_back(e.status().permissions());
  });
  const mode_t oldMask = umask(022);
  Script("NOP.COM", "exit 0");
  EXPECT_EQ(ExecProgram("NOP.COM", "", kSwapFlagFile, 65535, false), 0x0000);
  umask(oldMask);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0] & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SwapTest, RedirectionsGiveTheChildItsStandardHandles) {
  Write("IN.TXT", "pear\napple\nfig\n");
  fs::create_symlink("/usr/bin/sort", dir_ / "SORT.EXE");
  EXPECT_EQ(ExecProgram("SORT", "< IN.TXT > OUT.TXT", kSwapFlagFile, 65535, false), 0);
  EXPECT_EQ(Read("OUT.TXT"), "apple\nfig\npear\n");
  EXPECT_EQ(ExecProgram("SORT", "<IN.TXT >>OUT.TXT", kSwapFlagFile, 65535, false), 0);
  EXPECT_EQ(Read("OUT.TXT"), "apple\nfig\npear\napple\nfig\npear\n");
  Script("ERR.EXE", "echo out; echo err >&2");
  EXPECT_EQ(ExecProgram("ERR", ">& E.TXT > O.TXT", kSwapFlagFile, 65535, false), 0);
  EXPECT_EQ(Read("E.TXT"), "err\n");
  EXPECT_EQ(Read("O.TXT"), "out\n");
  // The standard handles are the door's own again.
  int fd = -1, device = -1;
  for (DosHandle h = 0; h < 3; ++h) {
    ASSERT_EQ(DosHandleTarget(h, fd, device), kDosOk);
    EXPECT_EQ(device, h);
  }
}

TEST_F(SwapTest, ResultCodesFromRealSituations) {
  FillDoorMemory();
  const auto before = DoorBlocks();
  Write("PLAIN.EXE", "not a program");
  Write("RUN.BAT", "exit 4\n");
  Script("ARGS.EXE", "echo \"$@\" > args.txt");
  fs::create_directory(dir_ / "ro");
  struct Case {
    const char* what;
    PString program, parameters;
    uint16_t flags;
    uint16_t result;
  };
  const Case cases[] = {
      {"no medium allowed that exists", "ARGS", "", kSwapFlagEms | kSwapFlagXms, 0x0101},
      {"missing program", "NOSUCH", "", kSwapFlagFile, 0x0200},
      {"missing directory", "NODIR\\ARGS", "", kSwapFlagFile, 0x0202},
      {"wildcard", "AR*.EXE", "", kSwapFlagFile, 0x0203},
      {"bad drive character", "1:ARGS", "", kSwapFlagFile, 0x0204},
      {"malformed redirection", "ARGS", "x >", kSwapFlagFile, 0x0600},
      {"stream given twice", "ARGS", "< A < B", kSwapFlagFile, 0x0600},
      {"redirection file missing", "ARGS", "< MISSING.TXT", kSwapFlagFile, 0x0602},
      {"redirection into a missing directory", "ARGS", "> NODIR\\X.TXT", kSwapFlagFile, 0x0603},
      {"not executable", "PLAIN", "", kSwapFlagFile, 0x030B},
      {"tail over 126", "ARGS", PString(127, 'a'), kSwapFlagFile, 0x030D},
      {"batch file through the interpreter", "RUN", "", kSwapFlagFile, 0x0004},
      {"child exit code", "ARGS", "one two", kSwapFlagFile, 0x0000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExecProgram(c.program, c.parameters, c.flags, 65535, false), c.result) << c.what;
    EXPECT_EQ(BlocksDiff(before, DoorBlocks()), "") << c.what;
    EXPECT_TRUE(TmpFiles().empty()) << c.what;
  }
  EXPECT_EQ(Read("args.txt"), "one two\n");
  // No interpreter: COMSPEC names a missing file and none is on PATH.
  CommandProcessorReset();
  setenv("COMSPEC", "Y:\\NONE\\COMMAND.COM", 1);
  EXPECT_EQ(ExecProgram("RUN", "", kSwapFlagFile, 65535, false), 0x0207);
  EXPECT_EQ(ExecProgram("", "/C exit 1", kSwapFlagFile, 65535, false), 0x0207);
  FreeDoorMemory();
}

TEST_F(SwapTest, FullDiskDuringTheReservationReleasesNothing) {
  FillDoorMemory();
  const auto before = DoorBlocks();
  Script("ARGS.EXE", "exit 0");
  // A file-size limit stands in for a full disk: the reservation write fails.
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  const uint16_t result = ExecProgram("ARGS", "", kSwapFlagFile, 65535, false);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(result, 0x0101);
  EXPECT_TRUE(TmpFiles().empty());
  EXPECT_EQ(BlocksDiff(before, DoorBlocks()), "");
  // Without the reservation (flag 0x100) the disk fills while the image is
  // written: 0x0502, the file deleted, the door still all there.
  setrlimit(RLIMIT_FSIZE, &small);
  sigaction(SIGXFSZ, &ignore, &old);
  const uint16_t late = ExecProgram("ARGS", "", kSwapFlagFile | kSwapFlagNoReserve, 65535, false);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(late, 0x0502);
  EXPECT_TRUE(TmpFiles().empty());
  EXPECT_EQ(BlocksDiff(before, DoorBlocks()), "");
  FreeDoorMemory();
}

TEST_F(SwapTest, NoMemoryForTheEnvironmentCopyAndNoPreparedMedium) {
  SetEnvVar("PROMPT=$p$g");
  Script("ARGS.EXE", "exit 0");
  // The heap taken to its last bytes.
  std::vector<void*> taken;
  for (std::size_t size = 65536; size >= 16; size /= 2) {
    while (void* p = CommAlloc(size)) taken.push_back(p);
  }
  EXPECT_EQ(ExecProgram("ARGS", "", kSwapFlagFile, 65535, true), 0x0400);
  for (void* p : taken) CommFree(p);
  EXPECT_EQ(SwapAndExec(kSwapFile, "ARGS.EXE", "", 0, nullptr, nullptr, nullptr, nullptr), 0x0500);
}

TEST_F(SwapTest, SwapFileGoesToTheFirstUsableDirectory) {
  // TMP names a file, TEMP a directory: the swap file goes to TEMP.
  Write("afile", "x");
  setenv("TMP", (dir_ / "afile").c_str(), 1);
  fs::create_directory(dir_ / "temp");
  setenv("TEMP", (dir_ / "temp").c_str(), 1);
  Script("SEE.EXE", "ls \"$TEMP\" > seen.txt");
  EXPECT_EQ(ExecProgram("SEE", "", kSwapFlagFile, 65535, false), 0);
  EXPECT_FALSE(Read("seen.txt").empty());
  EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
  // Neither: the current directory.
  setenv("TEMP", (dir_ / "missing").c_str(), 1);
  Script("SEE.EXE", "ls > seen.txt");
  EXPECT_EQ(ExecProgram("SEE", "", kSwapFlagFile, 65535, false), 0);
  EXPECT_GT(Read("seen.txt").size(), std::string("SEE.EXE\nafile\nseen.txt\ntemp\ntmp\n").size());
  PString dir;
  ASSERT_TRUE(SelectSwapDirectory(dir));
  EXPECT_EQ(dir.back(), '\\');
}

TEST_F(SwapTest, ACurrentDirectoryTooLongToNameTheSwapFileInIsPassedOver) {
  // Drive C is the test directory; the door runs in a directory whose DOS
  // name leaves no room in the swap state for the file's name.
  unsetenv("TMP");
  setenv("TESSRA_DRIVE_C", dir_.c_str(), 1);
  DosPathsResetForTest();  // drives are read once, as at boot
  const fs::path deep = dir_ / "a directory, named at length" / "and another one below it" / "the door's screens";
  fs::create_directories(deep);
  fs::current_path(deep);
  PString chosen;
  ASSERT_TRUE(SelectSwapDirectory(chosen));
  EXPECT_EQ(chosen, "C:\\");
  Script("NOP.COM", "exit 0");
  EXPECT_EQ(ExecProgram("C:\\NOP.COM", "", kSwapFlagFile, 65535, false), 0x0000);
  fs::current_path(dir_);
  unsetenv("TESSRA_DRIVE_C");
  DosPathsResetForTest();  // drives are read once, as at boot
}

TEST_F(SwapTest, NoSwapWhenEnoughIsFreeAndTheDoorEndsWithTheChildWhenAsked) {
  FillDoorMemory();
  const auto before = DoorBlocks();
  static bool untouched;
  static uint8_t* heap;
  heap = heap_;
  DosExecSetChildHook([] { untouched = heap[5] == static_cast<uint8_t>(5 * 13 + 7); });
  Script("ARGS.EXE", "exit 7");
  EXPECT_EQ(ExecProgram("ARGS", "", kSwapFlagFile, 16, false), 0x0007);  // method 0
  EXPECT_TRUE(untouched);
  EXPECT_EQ(BlocksDiff(before, DoorBlocks()), "");
  FreeDoorMemory();
  EXPECT_EXIT(ExecProgram("ARGS", "", 0, 65535, false), ::testing::ExitedWithCode(7), "");
}

TEST_F(SwapTest, ADoorThatCannotBeRestoredEndsWith255) {
  Script("ARGS.EXE", "exit 0");
  // A child that stays resident right above the kernel.
  EXPECT_EXIT(
      {
        DosExecSetChildHook([] {
          uint16_t seg = 0, largest = 0;
          DosAllocate(0x10, seg, largest);
        });
        ExecProgram("ARGS", "", kSwapFlagFile, 65535, false);
      },
      ::testing::ExitedWithCode(255), "could not be restored");
  // A child that deletes the swap image.
  Script("RM.EXE", "rm -f \"$TMP\"/*");
  EXPECT_EXIT(ExecProgram("RM", "", kSwapFlagFile, 65535, false), ::testing::ExitedWithCode(255),
              "could not be restored");
}

TEST_F(SwapTest, ChildGetsTheEditedEnvironment) {
  SetEnvVar("PROMPT=$p$g");
  SetEnvVar("TESSRA_SHELL_T=from table");
  Script("ENV.EXE", "echo \"$TESSRA_SHELL_T|$PROMPT\" > env.txt");
  // The door's own environment block is swapped out and freed too, and
  // comes back at its former segment.
  for (uint32_t xmsKb : {16384u, 0u}) {
    XmsInstall(xmsKb);
    FillDoorMemory();
    const auto before = DoorBlocks();
    static uint16_t envDuringChild;
    DosExecSetChildHook([] { envDuringChild = MemReadW(DosPspSeg(), kPspEnvSeg); });
    EXPECT_EQ(ExecProgram("ENV", "", kAllMedia, 65535, true), 0);
    EXPECT_EQ(envDuringChild, 0);
    EXPECT_EQ(Read("env.txt"), "from table|$p$g\n");
    EXPECT_EQ(BlocksDiff(before, DoorBlocks()), "");
    EXPECT_TRUE(TmpFiles().empty());
    FreeDoorMemory();
  }
}

}  // namespace
