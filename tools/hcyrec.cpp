// hcyrec: shows the host BBS's record files (drop file, board configuration,
// CONFER.CFG, BBS.DAT) as "field = value" text and writes them from such text.
// A host-side sysop tool: plain POSIX file access, not the door's DOS layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/regular_file.h"
#include "platform/core/ascii.h"
#include "runtime/host_records.h"

namespace {

// Converts fixed-size binary records to editable text and back, driven by a table of fields for
// each record kind. Showing reads the file, cuts it into records and prints each field escaped;
// writing parses and checks all of its input into a list of assignments, then applies them to the
// file's image in memory and writes that image out. Escape and Unescape are a pair and must change
// together, or shown text would no longer read back as the same bytes. The exit code tells bad
// arguments or input from a file that failed.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;  // bad arguments or bad input text
constexpr int kExitIo = 2;     // a file that cannot be read or written

void Usage() {
  std::cerr << "usage:\n"
               "  hcyrec show FILE [KIND]         print every field of every record\n"
               "  hcyrec write KIND FILE < TEXT   set fields from 'field = value' lines\n"
               "  hcyrec fields KIND              list the fields of a record kind\n"
               "KIND: dropfile (HCYDOOR.DA<n>), boardconfig (HALCYON.CF<n>),\n"
               "      conference (CONFER.CFG), bbsstats (BBS.DAT)\n"
               "In TEXT: blank lines and lines starting with # are skipped; '[record N]'\n"
               "selects record N (from 0) for the lines after it; text values use \\\\ for a\n"
               "backslash and \\xNN for any byte. Bytes of no listed field are kept; a new\n"
               "file starts from zeros.\n";
}

const char* TypeName(HostFieldType t) {
  switch (t) {
    case HostFieldType::kPString: return "text";
    case HostFieldType::kU8: return "u8";
    case HostFieldType::kU16: return "u16";
    case HostFieldType::kI16: return "i16";
    case HostFieldType::kI32: return "i32";
  }
  return "?";
}

// Printable ASCII as it is; a backslash, any other byte, and a blank at either
// end as escapes, so that the text reads back exactly.
std::string Escape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Without the unsigned type a byte above 0x7F could be negative, and the shift below would
    // index outside kHex. Byte 0xC9 gives digits 12 and 9, so "\xC9".
    unsigned char c = static_cast<unsigned char>(s[i]);
    // ParseInput trims blanks around a value, so a blank at either end must be escaped to survive:
    // " AB " is written as "\x20AB\x20".
    bool edgeBlank = c == ' ' && (i == 0 || i + 1 == s.size());
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F || edgeBlank) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool Unescape(std::string_view s, std::string& out, std::string& message) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      // The length test comes first, so both digits exist before they are read. "\x41" gives 4 *
      // 16 + 1 = 65, the letter A, and the loop's own ++i steps past the last digit; "\x4" at the
      // end is refused.
      ++i;
    } else if (i + 3 < s.size() && s[i + 1] == 'x' && AsciiHexValue(s[i + 2]) >= 0 &&
               AsciiHexValue(s[i + 3]) >= 0) {
      out += static_cast<char>(AsciiHexValue(s[i + 2]) * 16 + AsciiHexValue(s[i + 3]));
      i += 3;
    } else {
      message = "bad escape (use \\\\ or \\xNN)";
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Writes the image over the file from offset 0; the image is never shorter
// than the file was, so nothing of the old file is lost.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data,
                    std::string& message) {
  // Opened without O_TRUNC: the old contents stay in place until the writes below cover them.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) {
    message = path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      message = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // pwrite may take fewer bytes than asked, so the next pass goes on from the new offset.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (::close(fd) != 0) {
    message = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int CmdFields(const HostRecordKind& kind) {
  std::cout << "# " << kind.name << " (" << kind.fileHint << "), " << kind.recordSize
            << " bytes a record\n";
  for (std::size_t i = 0; i < kind.fieldCount; ++i) {
    const HostField& f = kind.fields[i];
    std::cout << f.name << "  offset " << f.offset << "  " << TypeName(f.type);
    if (f.type == HostFieldType::kPString)
      std::cout << "  up to " << PStrField{f.offset, f.size}.Capacity() << " characters";
    std::cout << "\n";
  }
  return kExitOk;
}

int CmdShow(const std::string& path, const HostRecordKind& kind) {
  std::vector<uint8_t> data;
  bool missing = false;
  std::string message;
  if (!ReadRegularFile(path, data, missing, message)) {
    std::cerr << "hcyrec: " << message << "\n";
    return kExitIo;
  }
  std::cout << "# " << kind.name << ": " << path << ", " << data.size() << " bytes\n";
  if (data.empty()) {
    std::cout << "# empty file: no record\n";
    return kExitOk;
  }
  // Rounds up, so a partial record at the end is counted. With records of 100 bytes, a file of 250
  // gives 349 / 100 = 3 records, the last with 50 bytes present.
  std::size_t records = (data.size() + kind.recordSize - 1) / kind.recordSize;
  for (std::size_t r = 0; r < records; ++r) {
    // A short last record shows as the door reads it: zeros after the end.
    std::vector<uint8_t> rec(kind.recordSize, 0);
    std::size_t from = r * kind.recordSize;
    std::size_t have = std::min(kind.recordSize, data.size() - from);
    std::memcpy(rec.data(), data.data() + from, have);
    if (records > 1) std::cout << "[record " << r << "]\n";
    if (have < kind.recordSize)
      std::cout << "# short record: " << have << " of " << kind.recordSize << " bytes\n";
    for (std::size_t i = 0; i < kind.fieldCount; ++i) {
      const HostField& f = kind.fields[i];
      std::cout << f.name << " = " << Escape(HostFieldText(rec.data(), rec.size(), f)) << "\n";
    }
  }
  return kExitOk;
}

struct Assignment {
  // The field points into the kind's own table and is not owned here; the value is already
  // unescaped.
  std::size_t record;
  const HostField* field;
  std::string value;
};

// Reads every line first, so that a bad line leaves the file untouched.
bool ParseInput(std::istream& in, const HostRecordKind& kind, std::vector<Assignment>& out) {
  std::string line;
  std::size_t lineNo = 0;
  // Lines before the first '[record N]' go to record 0, and a selection holds until the next one.
  std::size_t record = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string_view s = Trim(line);
    if (s.empty() || s.front() == '#') continue;
    auto fail = [&](const std::string& what) {
      std::cerr << "hcyrec: line " << lineNo << ": " << what << "\n";
      return false;
    };
    if (s.front() == '[') {
      unsigned long n = 0;
      char extra = 0;
      std::string text(s);
      // The trailing %c catches text after the bracket: "[record 3]x" converts two items instead
      // of one and is refused. The limit on N bounds how far CmdWrite may grow the file.
      if (std::sscanf(text.c_str(), "[record %lu]%c", &n, &extra) != 1 || n > 100000)
        return fail("expected '[record N]', got \"" + text + "\"");
      record = n;
      continue;
    }
    // The first '=' splits the line, so a value may hold more of them: "A = B=C" sets A to "B=C".
    std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return fail("expected 'field = value'");
    std::string name(Trim(s.substr(0, eq)));
    const HostField* field = HostFieldByName(kind, name);
    if (field == nullptr)
      return fail("unknown field \"" + name + "\" for " + kind.name +
                  " (hcyrec fields " + kind.name + " lists them)");
    std::string value, message;
    // Trimming must come before unescaping, or a blank given as \x20 at the edge of a value would
    // be lost.
    if (!Unescape(Trim(s.substr(eq + 1)), value, message)) return fail(name + ": " + message);
    // Check the value now, on a scratch record.
    std::vector<uint8_t> scratch(kind.recordSize, 0);
    if (!HostFieldSet(scratch.data(), scratch.size(), *field, value, message)) return fail(message);
    out.push_back({record, field, value});
  }
  return true;
}

int CmdWrite(const HostRecordKind& kind, const std::string& path) {
  std::vector<Assignment> assignments;
  if (!ParseInput(std::cin, kind, assignments)) return kExitUsage;
  std::vector<uint8_t> data;
  bool missing = false;
  std::string message;
  if (!ReadRegularFile(path, data, missing, message)) {
    if (!missing) {
      std::cerr << "hcyrec: " << message << "\n";
      return kExitIo;
    }
    data.clear();
  }
  // A missing file gets one whole record even when no field is set. An existing file grows only
  // when an assignment reaches past its end: with records of 100 bytes, setting record 2 takes 250
  // bytes to 300, while setting record 0 leaves 250.
  std::size_t needed = missing ? kind.recordSize : 0;
  for (const Assignment& a : assignments) needed = std::max(needed, (a.record + 1) * kind.recordSize);
  if (data.size() < needed) data.resize(needed, 0);
  // Applied in input order, so the later of two lines for the same field wins. The resize above
  // guarantees a whole record behind each pointer.
  for (const Assignment& a : assignments) {
    uint8_t* rec = data.data() + a.record * kind.recordSize;
    // The result is not looked at: ParseInput has already set the same value on a scratch record
    // of the same size.
    HostFieldSet(rec, kind.recordSize, *a.field, a.value, message);
  }
  if (!WriteWholeFile(path, data, message)) {
    std::cerr << "hcyrec: " << message << "\n";
    return kExitIo;
  }
  return kExitOk;
}

// Reports an unknown name itself, so callers just return the usage code on null.
const HostRecordKind* KindArg(const std::string& name) {
  const HostRecordKind* kind = HostRecordKindByName(name);
  if (kind == nullptr) std::cerr << "hcyrec: unknown record kind \"" << name << "\"\n";
  return kind;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    Usage();
    // Help that was asked for is a success; a call with no arguments prints the same text but
    // fails.
    return args.empty() ? kExitUsage : kExitOk;
  }
  if (args[0] == "fields" && args.size() == 2) {
    const HostRecordKind* kind = KindArg(args[1]);
    return kind ? CmdFields(*kind) : kExitUsage;
  }
  if (args[0] == "show" && (args.size() == 2 || args.size() == 3)) {
    const HostRecordKind* kind =
        args.size() == 3 ? KindArg(args[2]) : HostRecordKindForFile(args[1]);
    if (kind == nullptr) {
      // With a KIND argument KindArg has already printed its message, so only the guess from the
      // file name is reported here.
      if (args.size() == 2)
        std::cerr << "hcyrec: cannot tell the record kind from the name \"" << args[1]
                  << "\"; give it: hcyrec show FILE KIND\n";
      return kExitUsage;
    }
    return CmdShow(args[1], *kind);
  }
  if (args[0] == "write" && args.size() == 3) {
    const HostRecordKind* kind = KindArg(args[1]);
    return kind ? CmdWrite(*kind, args[2]) : kExitUsage;
  }
  Usage();
  return kExitUsage;
}
