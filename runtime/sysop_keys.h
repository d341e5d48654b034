// The sysop's hot-keys at the local keyboard: the table of key codes and
// their actions, and the actions that live in their own files (chat, the
// status-bar file-name prompt, the DOS shell). Keys from the caller never
// come here; the idle loop in input.cpp hands over the local ones.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/pstring.h"

// Alt-letter key codes the table uses (ReadLocalKey's mapping).
constexpr uint8_t kKeyAltQ = 144;
constexpr uint8_t kKeyAltT = 148;
constexpr uint8_t kKeyAltS = 159;
constexpr uint8_t kKeyAltG = 162;
constexpr uint8_t kKeyAltH = 163;
constexpr uint8_t kKeyAltJ = 164;
constexpr uint8_t kKeyAltL = 166;
constexpr uint8_t kKeyAltZ = 172;
constexpr uint8_t kKeyAltC = 174;

// True when the key was a sysop key and has been dealt with (the wait then
// drops it and starts again); false for an ordinary key, which goes on as
// input. Keys marked Shift in the table act only while Shift is held. The
// chat leaves ESC in `key`. Quit, hang-up and lockout end the program.
bool HandleSysopKey(uint8_t& key);

// Chat with the caller until either side presses ESC, each side's keys in
// its own colour, between the CHATSTART and CHATEND screens.
void SysopChat();

// The caller is told and the program ends with exit code 1; no hang-up.
[[noreturn]] void SysopQuitDoor();

// Jump to DOS: the caller is told, PROMPT is set, the command interpreter
// runs, and the input typed meanwhile is dropped.
void SysopJumpToDos();
// Runs a DOS command (the command interpreter alone when empty) with the
// port handed over around it; the result is ExecProgram's word.
uint16_t RunDosCommand(const PString& command);
// Why a run of RunDosCommand did not start its child, in words for the sysop
// ("No command interpreter: COMMAND.COM not found (COMSPEC=...)"); empty
// when the child ran, whatever its exit code.
std::string ShellFailureText(uint16_t result);

// The prompt texts of the type-file and send-file keys ("^" marks highlight).
constexpr std::string_view kTypeFilePrompt = "[ ^Enter path + filename to display or Esc to quit^ ]";
constexpr std::string_view kSendFilePrompt = "[ ^Enter path & filename of the file to send, Esc=Quit ^]";
// Longest name the prompt line takes.
constexpr std::size_t kPromptNameMax = 76;

// The input line on the status bar: reads a name from the local keyboard
// only; empty after ESC. The previous bar page comes back afterwards. When
// the bar was off it stays with the prompt's lines, or with `giveRowsBack`
// it goes again and screen rows 1 and 2 show what they showed before.
PString PromptFileName(std::string_view prompt, bool giveRowsBack = false);
// A short message for the sysop in the bar's place, shown for a moment;
// then the bar or rows 1 and 2 come back as PromptFileName leaves them.
void ShowBarNotice(std::string_view text);

// Random numbers behind the garbage key: 0..range-1 (range > 0).
uint32_t SysopRandom(uint32_t range);
void SysopRandomSeed(uint32_t seed);
