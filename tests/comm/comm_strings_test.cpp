// Path and string routines, and the small shared helpers (allocation, range).
#include <gtest/gtest.h>

#include "comm/comm_strings.h"
#include "comm/comm_util.h"
#include "comm/port.h"

namespace {

// Runs the path, case and allocation helpers over literal inputs and compares the results at their
// limits. The path and case tests keep no state, while the allocation test steers TryAllocate and
// CommNew through the failure count that CommAllocFailAfter arms. An armed failure strikes one
// request and is then spent, so the order of calls there decides which allocation fails.
TEST(CommStrings, PathParts) {
  struct Case {
    const char* in;
    const char* path;
    const char* file;
  };
  for (Case c : {Case{"C:\\DOORS\\FILE.ZIP", "C:\\DOORS", "FILE.ZIP"},
                 Case{"C:\\FILE.ZIP", "C:\\", "FILE.ZIP"}, Case{"FILE.ZIP", "", "FILE.ZIP"},
                 Case{"C:FILE.ZIP", "C:", "FILE.ZIP"}, Case{"\\FILE", "\\", "FILE"},
                 Case{"", "", ""}, Case{"A\\B\\", "A\\B", ""}, Case{"C:", "C:", ""}}) {
    EXPECT_EQ(JustPathName(c.in), c.path) << c.in;
    EXPECT_EQ(JustFileName(c.in), c.file) << c.in;
  }
  EXPECT_EQ(JustFileName("D:\\" + std::string(100, 'N')), std::string(64, 'N'));
}

TEST(CommStrings, BackslashAndCase) {
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("C:"), "C:");
  EXPECT_EQ(AddBackslash("C:\\"), "C:\\");
  EXPECT_EQ(AddBackslash("C:\\DOORS"), "C:\\DOORS\\");
  EXPECT_EQ(AddBackslash(std::string(255, 'A')).size(), 255u);  // cut at the capacity
  // The braces right after z and the bytes above 127 stay as they are.
  EXPECT_EQ(UpcaseString("abc xyz{}\x81\xE4"), "ABC XYZ{}\x81\xE4");
}

TEST(CommUtil, AllocationYieldsNilInsteadOfEnding) {
  // A non-null start value shows that a failed request clears the pointer.
  void* ref = reinterpret_cast<void*>(1);
  CommAllocFailAfter(0);
  EXPECT_FALSE(TryAllocate(ref, 100));
  EXPECT_EQ(ref, nullptr);
  EXPECT_TRUE(TryAllocate(ref, 0));  // zero bytes still gives a block
  EXPECT_NE(ref, nullptr);
  ReleaseBlock(ref, 0);
  EXPECT_EQ(ref, nullptr);
  ReleaseBlock(ref, 10);  // nil: nothing
  EXPECT_EQ(ref, nullptr);
  // One request passes and the second fails, so a is built and b is nil.
  CommAllocFailAfter(1);
  PortRec* a = CommNew<PortRec>();
  PortRec* b = CommNew<PortRec>();
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(a->errorProc, PortNoErrorProc);
  CommDelete(a);
  EXPECT_EQ(a, nullptr);
}

TEST(CommUtil, RangeStatusAndFileMode) {
  EXPECT_TRUE(Between(10, 10, 65521));
  EXPECT_TRUE(Between(65521, 10, 65521));
  EXPECT_FALSE(Between(9, 10, 65521));
  EXPECT_FALSE(Between(65522, 10, 65521));
  SetAsyncStatus(2923);
  EXPECT_EQ(GetAsyncStatus(), 2923);
  EXPECT_EQ(AsyncStatus, 2923);
  EXPECT_EQ(TransferFileMode(), 0x40);
}

}  // namespace
