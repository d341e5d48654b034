// Text file operations on top of a text device: open in a direction, line and
// character reading with Eof/Eoln, buffered writing, close; and the plain disk
// device. The shared-mode device is console/shared_text_file.cpp.
#include "platform/dos/text_file.h"

#include <cstring>

namespace {

// Layers text reading and writing over a device table whose steps fill or empty one buffer in the
// TextFile. OpenIn sets the mode and clears the buffer before the device opens; input then goes
// through Peek, which refills an empty buffer, and Consume, which moves past the character seen.
// Output collects in the same buffer until it is full or the device flushes. `bufPos` thus serves
// both directions, and `lastWasCr` carries line-end state from one read to the next.
int OpenDisk(TextFile& file) {
  if (file.mode == TextMode::input) return DosOpen(file.name, kOpenRead | kShareCompat, file.handle);
  if (file.mode == TextMode::output) return DosCreate(file.name, 0, file.handle);
  int error = DosOpen(file.name, kOpenWrite | kShareCompat, file.handle);
  if (error != kDosOk) return error;
  return TextDiskAppendAtEnd(file);
}

}  // namespace

int TextDiskAppendAtEnd(TextFile& file) {
  uint32_t position = 0;
  int error = DosSeek(file.handle, 0, kSeekFromEnd, position);
  if (error != kDosOk) {
    // OpenIn only marks the file closed after a failed open and does not call the device's close
    // step, so the handle has to be released here.
    DosClose(file.handle);
    return error;
  }
  file.mode = TextMode::output;
  return kDosOk;
}

namespace {

int OpenIn(TextFile& file, TextMode mode) {
  if (file.device == nullptr) return kIoFileNotAssigned;
  if (file.mode != TextMode::closed) TextClose(file);
  // Set before the device's open step, because OpenDisk picks read, create or append from it.
  file.mode = mode;
  file.bufPos = 0;
  file.bufEnd = 0;
  file.lastWasCr = false;
  int error = file.device->open(file);
  if (error != kDosOk) {
    file.mode = TextMode::closed;
    return error;
  }
  // Covers a device whose open step leaves the mode at append; TextWrite and TextClose test for
  // output only.
  if (file.mode == TextMode::append) file.mode = TextMode::output;
  return kDosOk;
}

// The next character without consuming it, -1 at the end of the data.
int Peek(TextFile& file, int& ch) {
  // Stays -1 on an error as well, so callers must look at the result before taking -1 for the end
  // of the data.
  ch = -1;
  if (file.mode != TextMode::input) return kIoNotOpenForInput;
  // At the end of the data the buffer stays empty, so each further call asks the device again.
  if (file.bufPos >= file.bufEnd) {
    int error = file.device->read(file);
    if (file.bufEnd > TextBufferSize(file)) file.bufEnd = TextBufferSize(file);  // a device that overstates
    if (error != kDosOk) {
      file.bufPos = file.bufEnd = 0;
      return error;
    }
  }
  if (file.bufPos < file.bufEnd) ch = TextBufferData(file)[file.bufPos];
  return kDosOk;
}

void Consume(TextFile& file, int ch) {
  ++file.bufPos;
  file.lastWasCr = ch == '\r';
}

int AtLineEnd(TextFile& file, bool& atEnd, int& ch) {
  int error = Peek(file, ch);
  // After the CR of CR LF has been read as a character, `lastWasCr` is set and the LF is no line
  // end; without that test the pair would count as two line ends.
  atEnd = ch == -1 || ch == kCtrlZ || ch == '\r' || (ch == '\n' && !file.lastWasCr);
  return error;
}

int SkipLineEnd(TextFile& file) {
  int ch;
  int error = Peek(file, ch);
  if (error != kDosOk) return error;
  if (ch == '\n') {
    Consume(file, ch);
  } else if (ch == '\r') {
    Consume(file, ch);
    // This second look may refill the buffer, so a CR LF split across two device reads is still
    // taken as one line end.
    error = Peek(file, ch);
    if (error != kDosOk) return error;
    if (ch == '\n') Consume(file, ch);
  }
  return kDosOk;
}

}  // namespace

int TextDiskRead(TextFile& file) {
  uint32_t done = 0;
  int error = DosRead(file.handle, TextBufferData(file), TextBufferSize(file), done);
  file.bufPos = 0;
  file.bufEnd = static_cast<uint16_t>(done);
  return error;
}

int TextDiskWrite(TextFile& file) {
  // A DOS write of 0 bytes would cut the file off at the current position.
  if (file.bufPos == 0) return kDosOk;
  uint32_t done = 0;
  uint8_t* buffer = TextBufferData(file);
  int error = DosWrite(file.handle, buffer, file.bufPos, done);
  if (error != kDosOk) return error;
  if (done < file.bufPos) {
    // Keep what was not written so that nothing is lost or sent twice.
    std::memmove(buffer, buffer + done, file.bufPos - done);
    // With 100 bytes buffered and 60 written, the last 40 now lie at the front and `bufPos` is 40,
    // ready for another try.
    file.bufPos = static_cast<uint16_t>(file.bufPos - done);
    return kIoDiskWriteError;
  }
  file.bufPos = 0;
  return kDosOk;
}

int TextDiskFlush(TextFile& file) {
  return file.mode == TextMode::output ? TextDiskWrite(file) : kDosOk;
}

int TextDiskClose(TextFile& file) { return DosClose(file.handle); }

const TextDevice DiskTextDevice = {OpenDisk, TextDiskRead, TextDiskWrite, TextDiskFlush,
                                   TextDiskClose};

void TextAssign(TextFile& file, std::string_view name) {
  // Drops a lent buffer and any open handle without closing it, hence the need for a closed file.
  file = TextFile{};
  file.name.assign(name.substr(0, kFileNameMax));
  file.device = &DiskTextDevice;
}

bool TextSetBuffer(TextFile& file, uint8_t* data, uint16_t size) {
  if (file.mode != TextMode::closed || data == nullptr || size < kTextBufferSize) return false;
  file.lentBuffer = data;
  file.lentSize = size;
  file.bufPos = file.bufEnd = 0;
  return true;
}

int TextReset(TextFile& file) { return OpenIn(file, TextMode::input); }
int TextRewrite(TextFile& file) { return OpenIn(file, TextMode::output); }
int TextAppend(TextFile& file) { return OpenIn(file, TextMode::append); }

int TextClose(TextFile& file) {
  if (file.mode == TextMode::closed || file.device == nullptr) return kIoFileNotOpen;
  // Buffered output must go out while the handle is still open. A failure here does not stop the
  // close, and its error is the one returned.
  int writeError = file.mode == TextMode::output ? file.device->write(file) : kDosOk;
  int closeError = file.device->close(file);
  if (closeError == kDosOk) {
    file.mode = TextMode::closed;
    file.bufPos = file.bufEnd = 0;
  }
  return writeError != kDosOk ? writeError : closeError;
}

int TextEof(TextFile& file, bool& atEnd) {
  int ch;
  int error = Peek(file, ch);
  atEnd = ch == -1 || ch == kCtrlZ;
  return error;
}

int TextEoln(TextFile& file, bool& atEnd) {
  int ch;
  return AtLineEnd(file, atEnd, ch);
}

int TextReadChar(TextFile& file, char& ch) {
  int next;
  int error = Peek(file, next);
  if (error != kDosOk || next == -1 || next == kCtrlZ) {
    ch = static_cast<char>(kCtrlZ);
    return error;
  }
  ch = static_cast<char>(next);
  Consume(file, next);
  return kDosOk;
}

int TextReadRun(TextFile& file, char stop, const uint8_t*& run, uint16_t& length) {
  length = 0;
  run = TextBufferData(file) + file.bufPos;
  int next;
  int error = Peek(file, next);
  if (error != kDosOk || next == -1 || next == kCtrlZ) return error;
  // Taken again because Peek may have refilled the buffer and set `bufPos` back to 0.
  run = TextBufferData(file) + file.bufPos;
  uint16_t available = static_cast<uint16_t>(file.bufEnd - file.bufPos);
  // The first stop or Ctrl-Z after the first character, found by two scans
  // of the library's instead of one comparison loop.
  const uint8_t* rest = run + 1;
  std::size_t restLength = available - 1u;
  const void* stopAt = std::memchr(rest, static_cast<uint8_t>(stop), restLength);
  if (stopAt != nullptr) restLength = static_cast<std::size_t>(static_cast<const uint8_t*>(stopAt) - rest);
  // Searches only the part before the stop found above, so the nearer of the two ends the run.
  const void* eofAt = std::memchr(rest, kCtrlZ, restLength);
  if (eofAt != nullptr) restLength = static_cast<std::size_t>(static_cast<const uint8_t*>(eofAt) - rest);
  length = static_cast<uint16_t>(restLength + 1);
  file.bufPos = static_cast<uint16_t>(file.bufPos + length);
  // Keeps the state Consume would have left after the last character of the run.
  file.lastWasCr = run[length - 1] == '\r';
  return kDosOk;
}

int TextReadLine(TextFile& file, PString& line) {
  line.clear();
  for (;;) {
    bool atEnd;
    int ch;
    int error = AtLineEnd(file, atEnd, ch);
    if (error != kDosOk) return error;
    if (atEnd) break;
    if (line.size() < kPStringMax) line += static_cast<char>(ch);
    Consume(file, ch);
  }
  return SkipLineEnd(file);
}

int TextSkipLine(TextFile& file) {
  for (;;) {
    bool atEnd;
    int ch;
    int error = AtLineEnd(file, atEnd, ch);
    if (error != kDosOk) return error;
    if (atEnd) break;
    Consume(file, ch);
  }
  return SkipLineEnd(file);
}

int TextWrite(TextFile& file, std::string_view text) {
  if (file.mode != TextMode::output || file.device == nullptr) return kIoNotOpenForOutput;
  const uint16_t size = TextBufferSize(file);
  for (char c : text) {
    // Checked before storing, so a full buffer is written only when another byte comes. With 128
    // bytes and an empty buffer, 130 characters cause one write here and leave 2 for the flush
    // step.
    if (file.bufPos >= size) {
      int error = file.device->write(file);
      if (error != kDosOk) return error;
      // A device may report success without emptying the buffer; storing on would run past its
      // end.
      if (file.bufPos >= size) return kIoDiskWriteError;  // nothing could be written
    }
    TextBufferData(file)[file.bufPos++] = static_cast<uint8_t>(c);
  }
  return file.device->flush(file);
}

int TextWriteLn(TextFile& file, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return TextWrite(file, line);
}
