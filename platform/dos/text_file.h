// The run time's text file variable: a record with a name, a 128-byte buffer
// (or a larger one the program lends it) and a device (a table of open/read/write/flush/close steps) that a module
// may replace. Line reading, Eof/Eoln and writing sit on top of the device.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"
#include "platform/core/pstring.h"

// I/O error numbers of the run time itself, beside the DOS ones.
constexpr int kIoDiskWriteError = 101;
constexpr int kIoFileNotAssigned = 102;
constexpr int kIoFileNotOpen = 103;
constexpr int kIoNotOpenForInput = 104;
constexpr int kIoNotOpenForOutput = 105;

constexpr std::size_t kTextBufferSize = 128;
constexpr std::size_t kFileNameMax = 79;

constexpr uint8_t kCtrlZ = 26;

// closed, or the direction the file is open in. Append is only asked of the
// open step; an appended file is open for output.
enum class TextMode : uint8_t { closed, input, output, append };

struct TextFile;

// The steps of a text device. Each returns 0 or a DOS error number.
struct TextDevice {
  int (*open)(TextFile& file);   // opens by file.mode (input, output or append)
  int (*read)(TextFile& file);   // refills the buffer: bufPos := 0, bufEnd := bytes read
  int (*write)(TextFile& file);  // writes buffer[0, bufPos) and empties it
  int (*flush)(TextFile& file);  // runs after every write operation
  int (*close)(TextFile& file);  // releases the handle
};

struct TextFile {
  TextMode mode = TextMode::closed;
  DosHandle handle = 0;
  uint16_t bufPos = 0;  // next byte to read, or bytes buffered for writing
  uint16_t bufEnd = 0;  // bytes in the buffer when reading
  uint8_t buffer[kTextBufferSize] = {};
  // A larger buffer lent by TextSetBuffer, used instead of `buffer` while set.
  // The record does not own it; it must outlive the file's use of it.
  uint8_t* lentBuffer = nullptr;
  uint16_t lentSize = 0;
  bool lastWasCr = false;  // the last character consumed was a CR (see TextEoln)
  const TextDevice* device = nullptr;
  std::string name;  // at most 79 characters
};

// The plain disk device: reading opens with mode 0 (read, compatibility),
// rewrite creates, append opens for writing (2 when the file is missing).
extern const TextDevice DiskTextDevice;

// The disk device's read, write, flush and close steps, for devices that only
// change how a file is opened. Write empties the buffer; after a short write
// the bytes not written stay at its front and the result is 101.
int TextDiskRead(TextFile& file);
int TextDiskWrite(TextFile& file);
int TextDiskFlush(TextFile& file);
int TextDiskClose(TextFile& file);
// The end of an append open: the handle just opened for writing is moved to
// the end of the file, which then counts as open for writing; a failed seek
// closes the handle again.
int TextDiskAppendAtEnd(TextFile& file);

// The buffer the file reads into and writes from, and its size.
inline uint8_t* TextBufferData(TextFile& file) {
  return file.lentBuffer != nullptr ? file.lentBuffer : file.buffer;
}
inline uint16_t TextBufferSize(const TextFile& file) {
  return file.lentBuffer != nullptr ? file.lentSize : static_cast<uint16_t>(kTextBufferSize);
}
// Lends a closed file a buffer of `size` bytes (at least the record's own
// 128) for its next opening: fewer device reads for a large file. TextAssign
// gives the record its own buffer back. False, and nothing changed, for an
// open file or a buffer smaller than 128 bytes.
bool TextSetBuffer(TextFile& file, uint8_t* data, uint16_t size);

// Binds a closed text file to a name (cut to 79) on the plain disk device.
void TextAssign(TextFile& file, std::string_view name);
// Opens the file for reading (an open file is closed first).
int TextReset(TextFile& file);
// Creates (or truncates) the file and opens it for writing.
int TextRewrite(TextFile& file);
// Opens the file for writing at its end.
int TextAppend(TextFile& file);
// Closes the file, writing what is buffered; 103 when it is not open.
int TextClose(TextFile& file);

// Reads one line: at most 255 characters up to the line end (CR LF, CR or LF,
// or Ctrl-Z), the rest of a longer line skipped, the line end consumed (a
// Ctrl-Z is not). Past the end of the data the line is empty and no error.
int TextReadLine(TextFile& file, PString& line);
// Skips the rest of the current line and its line end (CR and one LF after it, or a lone LF).
int TextSkipLine(TextFile& file);
// Reads one character; at Ctrl-Z or the end of the data gives Ctrl-Z and stays there.
int TextReadChar(TextFile& file, char& ch);
// True at the end of the data or at a Ctrl-Z.
int TextEof(TextFile& file, bool& atEnd);
// Reads the next character and those after it in the buffer up to (not
// including) the next `stop` or Ctrl-Z: the characters TextReadChar would
// give one by one while the character after each is neither. `run` points
// into the buffer and stays valid until the next operation on the file;
// `length` is 0 at Ctrl-Z or the end of the data.
int TextReadRun(TextFile& file, char stop, const uint8_t*& run, uint16_t& length);
// True when the next character is CR, a LF that does not follow a CR just
// consumed, or at Eof. So CR LF, lone CR and lone LF all end a line, while the
// LF of a CR LF pair read as characters is an ordinary character.
int TextEoln(TextFile& file, bool& atEnd);

// Writes text (through the buffer, then the device's flush step).
int TextWrite(TextFile& file, std::string_view text);
// Writes text and CR LF.
int TextWriteLn(TextFile& file, std::string_view text = {});
