// Vectors, native handlers, the interrupt flag and the exit handler chain.
#include <gtest/gtest.h>

#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/program.h"

namespace {

// Exercises interrupt dispatch and program exit through small handlers that record their runs in
// globals. The interrupt tests install handlers in vectors and count calls, while the program
// tests link handlers through ExitProc and catch the ProgramEnd that ends each run. These globals
// outlive a test, so each test resets those it checks.
int gCalls = 0;
void CountingHandler(CpuRegs& r, void* ctx) {
  ++gCalls;
  // Returning the context in AX lets a test tell which registration ran, since both share this
  // function.
  r.ax = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(ctx));
  EXPECT_FALSE(CpuInterruptFlag());
}

TEST(Cpu, VectorsHoldNativeHandlersAsValues) {
  MachineReset();
  FarPtr a = CpuRegisterHandler(CountingHandler, reinterpret_cast<void*>(7));
  FarPtr b = CpuRegisterHandler(CountingHandler, reinterpret_cast<void*>(9));
  EXPECT_NE(a, b);
  EXPECT_EQ(a, CpuRegisterHandler(CountingHandler, reinterpret_cast<void*>(7)));
  CpuSetVector(0x60, a);
  FarPtr saved = CpuGetVector(0x60);
  CpuSetVector(0x60, b);
  CpuRegs r;
  gCalls = 0;
  CpuIntr(0x60, r);
  EXPECT_EQ(r.ax, 9);
  CpuSetVector(0x60, saved);
  CpuIntr(0x60, r);
  EXPECT_EQ(r.ax, 7);
  EXPECT_EQ(gCalls, 2);
  EXPECT_TRUE(CpuInterruptFlag());
  CpuSetVector(0x61, FarPtr{});
  CpuIntr(0x61, r);  // behaves as IRET
  EXPECT_EQ(gCalls, 2);
}

int gPending = 0;
// Gives out one vector per call and -1 once nothing is pending, which is what ends delivery.
int Acknowledge(void*) {
  if (gPending == 0) return -1;
  --gPending;
  return 0x0C;
}

TEST(Cpu, PendingInterruptsWaitForTheFlag) {
  MachineReset();
  CpuSetVector(0x0C, CpuRegisterHandler(CountingHandler, nullptr));
  CpuSetInterruptController(Acknowledge, nullptr);
  gCalls = 0;
  bool was = CpuSaveAndDisable();
  gPending = 2;
  CpuDeliverInterrupts();
  EXPECT_EQ(gCalls, 0);
  // No second delivery call follows: restoring the enabled flag must itself run both waiting
  // interrupts.
  CpuRestoreInterrupts(was);
  EXPECT_EQ(gCalls, 2);
}

ExitHandlerProc gPrevious = nullptr;
std::string gOrder;
void First() { gOrder += "first;"; }
void Second() {
  gOrder += "second;";
  // Relinking keeps the chain going; without this line First would not run.
  ExitProc = gPrevious;
}

TEST(Program, ExitChainRunsLastInstalledFirst) {
  MachineReset();
  gOrder.clear();
  ExitProc = First;
  gPrevious = ExitProc;
  ExitProc = Second;
  try {
    Halt(3);
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 3);
  }
  EXPECT_EQ(gOrder, "second;first;");
}

TEST(Program, UnreportedRuntimeErrorEndsWithItsNumber) {
  MachineReset();
  int code = -1;
  try {
    RunError(2);
  } catch (const ProgramEnd& end) {
    code = end.exitCode;
  }
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(runtimeErrorPending);
}

// Two handlers each installed twice, as a module started up twice leaves
// them: the chain runs each once and ends.
ExitHandlerProc gBefore[2] = {nullptr, nullptr};
int gRuns[2] = {0, 0};
void HandlerA() {
  ++gRuns[0];
  ExitProc = gBefore[0];
}
void HandlerB() {
  ++gRuns[1];
  ExitProc = gBefore[1];
}

// The second pass leaves gBefore[0] = HandlerB and gBefore[1] = HandlerA, a cycle. Following the
// links alone would never finish, so the chain has to skip a handler that has already run.
TEST(Program, HandlersInstalledTwiceRunOnce) {
  MachineReset();
  for (int start = 0; start < 2; ++start) {
    gBefore[0] = ExitProc;
    ExitProc = HandlerA;
    gBefore[1] = ExitProc;
    ExitProc = HandlerB;
  }
  gRuns[0] = gRuns[1] = 0;
  try {
    Halt(0);
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(gRuns[0], 1);
  EXPECT_EQ(gRuns[1], 1);
}

void HaltsWithNinetyNine() { Halt(99); }

TEST(Program, HaltInsideTheChainEndsARunTimeErrorWithoutItsReport) {
  MachineReset();
  std::string out;
  // Being static, the pointer can be used by a lambda without captures, which still converts to a
  // plain function pointer.
  static std::string* sink = nullptr;
  sink = &out;
  SetStdOutWriter([](std::string_view text) { sink->append(text); });
  ExitProc = HaltsWithNinetyNine;
  int code = -1;
  try {
    RunError(200);
  } catch (const ProgramEnd& end) {
    code = end.exitCode;
  }
  // The writer appends to the local string, so it must be removed before that string goes away.
  SetStdOutWriter(nullptr);
  EXPECT_EQ(code, 99);
  EXPECT_EQ(out.find("Runtime error"), std::string::npos);
}

}  // namespace
