// Fuzz target for the host record readers: the input becomes each host file
// in turn (drop file, board configuration, CONFER.CFG, BBS.DAT), is read the
// way the door reads it, every field is shown, and the records go back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/machine.h"
#include "platform/core/program.h"
#include "runtime/door_startup.h"
#include "runtime/door_state.h"
#include "runtime/exit_handler.h"
#include "runtime/host_lookups.h"
#include "runtime/mci_codes.h"

namespace {

std::string gMadeDir;

void RemoveHomeDir() {
  std::error_code ec;
  if (!gMadeDir.empty()) std::filesystem::remove_all(gMadeDir, ec);
}

// One directory per process, removed when the process ends.
const std::string& HomeDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tessra-fuzz-host-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    gMadeDir = made;
    std::atexit(RemoveHomeDir);
    return gMadeDir + "/";
  }();
  return dir;
}

void Put(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen((HomeDir() + name).c_str(), "wb");
  if (f == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void ShowAll(const uint8_t* record, size_t size, const HostRecordKind& kind) {
  for (size_t i = 0; i < kind.fieldCount; ++i) (void)HostFieldText(record, size, kind.fields[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool booted = [] {
    MachineReset();
    SetStdOutWriter([](std::string_view) {});
    return true;
  }();
  (void)booted;
  ProgramReset();
  DoorStateReset();
  door.bbsHomeDir = HomeDir();

  // The records as images of any length (shorter or longer than a record).
  size_t count = 0;
  const HostRecordKind* kinds = HostRecordKinds(count);
  for (size_t k = 0; k < count; ++k) ShowAll(data, size, kinds[k]);

  Put("HCYDOOR.DA0", data, size);
  Put("HALCYON.CF0", data, size);
  Put("CONFER.CFG", data, size);
  Put("BBS.DAT", data, size);
  ReadDropFile();
  ReadBoardConfig();
  ShowAll(door.doorInfo.bytes.data(), kDoorInfoSize, kinds[0]);
  ShowAll(door.boardConfig.bytes.data(), kBoardConfigSize, kinds[1]);
  for (unsigned n : {0u, 1u, 2u, 5u, 200u, 201u, 255u}) LookupConference(static_cast<uint8_t>(n));
  (void)ReadBbsStats();

  // Every code over the records just read.
  PString text =
      "@USERNAME@@LOCATION@@BOARDNAME@@SYSOP@@BBSLOCATION@@PHONENR@@LASTTIME@@LASTDATE@"
      "@RATIOTYPE@@COMPUTERTYPE@@CONFNAME@@TOTALSCALLS@@TODAYCALLS@@BAUD@@TIMELEFT@";
  SubstituteMciCodes(text);
  if (text.size() > 255) std::abort();

  // Back to the files, as at exit.
  door.localMode = true;
  door.previousExitHandler = nullptr;
  ExitProc = DoorExitHandler;
  try {
    Halt(0);
  } catch (const ProgramEnd&) {
  }
  return 0;
}
