// LookupConference and ReadBbsStats: the two host files read during the call,
// each time a code needs them (nothing is cached).
#include "runtime/host_lookups.h"

#include "console/shared_text_file.h"
#include "platform/dos/dos_files.h"
#include "runtime/door_state.h"
#include "runtime/host_files.h"

namespace {

constexpr int kConferenceTries = 21;
constexpr int kBbsStatsTries = 101;
constexpr uint8_t kHighestConference = 200;
constexpr std::size_t kMsgBaseDirMax = 79;

}  // namespace

void LookupConference(uint8_t n) {
  if (n > kHighestConference) return;
  SetShareMode(true, false);
  DosHandle handle = 0;
  if (!OpenForReading(door.bbsHomeDir + "CONFER.CFG", kConferenceTries, handle)) {
    door.msgBaseDir = "NODIR";
    return;
  }
  // Conferences 0 and 1 both read the first record. A record past the end of
  // the file reads as an empty one: the conference then has no name.
  const uint32_t index = n > 1 ? n - 1u : 0u;
  ConferenceRec rec;
  ReadRecord(handle, index, rec.bytes.data(), kConferenceRecSize);
  DosClose(handle);
  door.confRecord = rec;

  const PString confDir = RecPString(rec.bytes, kCrConfDir);
  if (!confDir.empty() && RecU8(rec.bytes, kCrHasMsgBase) != 0) {
    door.msgBaseDir = PStrCutCopy(confDir + "MSGBASE\\", kMsgBaseDirMax);
  } else {
    door.msgBaseDir = "NODIR";
  }
}

BbsStats ReadBbsStats() {
  BbsStats stats;
  DosHandle handle = 0;
  if (!OpenForReading(door.bbsHomeDir + "BBS.DAT", kBbsStatsTries, handle)) return stats;
  uint32_t done = 0;
  int err = DosRead(handle, stats.bytes.data(), kBbsStatsSize, done);
  DosClose(handle);
  // Less than one whole record gives no counters at all.
  if (err != kDosOk || done != kBbsStatsSize) stats = BbsStats{};
  return stats;
}
