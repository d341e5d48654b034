// @NAME@ substitution: the table of codes with the function that gives each
// value, and the scan over one text. Colour codes are not handled here.
#include "runtime/mci_codes.h"

#include <algorithm>
#include <string_view>

#include "console/formatting.h"
#include "runtime/door_send.h"
#include "runtime/door_state.h"
#include "runtime/host_lookups.h"

namespace {

const auto& Di() { return door.doorInfo.bytes; }

PString Num(int32_t value) { return IntToStr(value, 0); }

PString UserName() { return RecPString(Di(), kDiUserName); }
PString Location() { return RecPString(Di(), kDiLocation); }
PString BoardName() { return RecPString(door.boardConfig.bytes, kBcBoardName); }
PString SysopName() { return RecPString(door.boardConfig.bytes, kBcSysopName); }
PString BbsLocation() { return RecPString(door.boardConfig.bytes, kBcBbsLocation); }
PString KitVersion() { return "2.66"; }
PString SecLevel() { return Num(RecU16(Di(), kDiSecurityLevel)); }
PString PhoneNr() { return RecPString(Di(), kDiPhoneNumber); }
PString LastTime() { return RecPString(Di(), kDiLastCallTime); }
PString LastDate() { return RecPString(Di(), kDiLastCallDate); }
PString LastConf() { return Num(RecU16(Di(), kDiLastConference)); }
PString MPosted() { return Num(RecU16(Di(), kDiMessagesPosted)); }
PString MReceived() { return Num(RecU16(Di(), kDiMessagesReceived)); }
PString Ups() { return Num(RecU16(Di(), kDiUploadCount)); }
PString Downs() { return Num(RecU16(Di(), kDiDownloadCount)); }
PString Ratio() { return Num(RecU16(Di(), kDiRatio)); }
// A ratio type the host BBS does not define reads as "unknown".
PString RatioType() {
  switch (RecU16(Di(), kDiRatioType)) {
    case 0: return "files+bytes";
    case 1: return "files only";
    case 2: return "bytes only";
    case 3: return "disabled";
    default: return "unknown";
  }
}
PString ComputerType() { return ComputerTypeName(door.boardConfig, RecU16(Di(), kDiComputerType)); }
PString TimeDay() { return Num(RecU16(Di(), kDiTimePerDay)); }
PString TopUpCps() { return Num(RecU16(Di(), kDiTopUploadCps)); }
PString TopDownCps() { return Num(RecU16(Di(), kDiTopDownloadCps)); }
PString DownBDay() { return Num(RecI32(Di(), kDiDownloadBytesToday)); }
PString UpK() { return Num(RecI32(Di(), kDiUploadBytes)); }
PString DownK() { return Num(RecI32(Di(), kDiDownloadBytes)); }
PString ConfName() {
  LookupConference(RecU8(Di(), kDiCurrentConference));
  return RecPString(door.confRecord.bytes, kCrConfName);
}
PString Calls() { return Num(RecU16(Di(), kDiCallCount)); }
PString TimeLeft() { return Num(RecI16(Di(), kDiMinutesLeft)); }
PString Date() { return DateStr('M'); }
PString Time() { return TimeStr('H'); }
PString NodeNr() { return Num(RecU8(Di(), kDiNode)); }
PString TotalCalls() { return Num(RecI32(ReadBbsStats().bytes, kBsTotalCalls)); }
PString TodayCalls() { return Num(RecU16(ReadBbsStats().bytes, kBsCallsToday)); }
PString Baud() { return door.localMode ? PString("Local") : Num(RecI32(Di(), kDiBaudRate)); }
// Paging is the file display's own business: these codes are only removed.
PString Empty() { return PString(); }

struct MciCode {
  std::string_view name;  // with its closing "@"
  PString (*value)();
};

// In the order they are compared.
constexpr MciCode kMciCodes[] = {
    {"USERNAME@", UserName},     {"LOCATION@", Location},       {"BOARDNAME@", BoardName},
    {"SYSOP@", SysopName},       {"BBSLOCATION@", BbsLocation}, {"KITVERSION@", KitVersion},
    {"SECLEVELS@", SecLevel},    {"PHONENR@", PhoneNr},         {"LASTTIME@", LastTime},
    {"LASTDATE@", LastDate},     {"LASTCONF@", LastConf},       {"MPOSTED@", MPosted},
    {"MRECIVED@", MReceived},    {"UPS@", Ups},                 {"DOWNS@", Downs},
    {"RATIO@", Ratio},           {"RATIOTYPE@", RatioType},     {"COMPUTERTYPE@", ComputerType},
    {"TIMEDAY@", TimeDay},       {"TOPUPCPS@", TopUpCps},       {"TOPDOWNCPS@", TopDownCps},
    {"DOWNBDAY@", DownBDay},     {"UPK@", UpK},                 {"DOWNK@", DownK},
    {"CONFNAME@", ConfName},     {"CALLS@", Calls},             {"TIMELEFT@", TimeLeft},
    {"DATE@", Date},             {"TIME@", Time},               {"NODENR@", NodeNr},
    {"TOTALSCALLS@", TotalCalls}, {"TODAYCALLS@", TodayCalls},  {"BAUD@", Baud},
    {"MOREOFF@", Empty},         {"MOREON@", Empty},            {"CLS@", Empty},
};

constexpr std::size_t kMaxTokenChars = 21;

}  // namespace

// The text a value brings in is never scanned again: the search for the next
// "@" goes on right after the inserted value. A caller's name or location
// holding "@" or whole codes therefore shows as typed, and every text ends
// after at most one step per "@" of the original (the text is also cut at
// 255 after each step, so it never grows past that).
void SubstituteMciCodes(PString& text, std::vector<TextSpan>* inserted) {
  PStrCut(text);
  if (inserted != nullptr) inserted->clear();
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t p = text.find('@', from);
    if (p == PString::npos) return;
    // The token: up to and including the next "@", at most 21 characters.
    std::size_t end = p + 1;
    while (end < text.size() && end - (p + 1) < kMaxTokenChars) {
      if (text[end++] == '@') break;
    }
    const PString token = UpperStr(text.substr(p + 1, end - (p + 1)));
    const MciCode* code = nullptr;
    for (const MciCode& c : kMciCodes) {
      if (token == c.name) {
        code = &c;
        break;
      }
    }
    if (code == nullptr) return;
    const PString value = code->value();
    text = text.substr(0, p) + value + text.substr(p + 1 + code->name.size());
    PStrCut(text);
    // Earlier values lie before p, so their places do not move.
    const std::size_t valueEnd = std::min(p + value.size(), text.size());
    if (inserted != nullptr && valueEnd > p) inserted->push_back(TextSpan{p, valueEnd});
    if (code->name == "CLS@") DoorClearScreen();
    from = p + value.size();
  }
}
