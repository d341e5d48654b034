// The key decoder: byte sequences of the common terminal families to BIOS
// words and shift flags, sequences split over reads, the lone ESC, and input
// that is malformed or unknown.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/bios/bios_keyboard.h"
#include "platform/host/terminal_keys.h"

namespace {

// Feeds byte strings to a KeyDecoder and compares the keys it reports through a callback with the
// expected ones. Decoded ties a decoder to the vector that Record appends to, so a test feeds,
// ticks or flushes and then reads the keys in order of arrival. One table drives both the
// whole-read and the byte-at-a-time test; the later tests cover what hangs on the profile, the
// clock or a flush. Time is a number the tests pass in, so nothing sleeps.
struct Key {
  uint16_t word;
  uint8_t flags;
  bool operator==(const Key&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Key. A
// failed comparison then prints {1E61,00} instead of raw bytes.
void PrintTo(const Key& k, std::ostream* os) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "{%04X,%02X}", k.word, k.flags);
  *os << buf;
}

// ctx is the pointer handed to KeyDecoderInit and must really be a std::vector<Key>, because the
// cast cannot check it.
void Record(void* ctx, uint16_t word, uint8_t flags) {
  static_cast<std::vector<Key>*>(ctx)->push_back(Key{word, flags});
}

// The decoder reports into this object's own keys, so a Decoded has to stay where it was built: a
// copy's decoder would still point at the first object's vector.
struct Decoded {
  std::vector<Key> keys;
  KeyDecoder decoder;
  explicit Decoded(KeyProfile profile = KeyProfile::kStandard) {
    KeyDecoderInit(decoder, Record, &keys, profile);
  }
  void Feed(const std::string& s, int64_t nowMs = 0) {
    // The size goes along explicitly, so zero bytes, which the random test produces, reach the
    // decoder too.
    KeyDecoderFeed(decoder, reinterpret_cast<const uint8_t*>(s.data()), s.size(), nowMs);
  }
};

// A shifted key is expected as left shift, whichever key was held; the byte sequences do not tell
// the sides apart.
constexpr uint8_t S = kShiftLeft, C = kShiftCtrl, A = kShiftAlt;

// bytes is built from a literal up to its first zero byte, so a case with a NUL inside would need
// an explicit length. An empty keys list means the input must be swallowed without a key.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

const std::vector<Case>& Cases() {
  // A hex escape takes in every hex digit after it, so "\x1b" "a" must stay split; joined, it
  // would be one oversized escape. The number after the semicolon is 1 plus shift 1, alt 2 and
  // ctrl 4: 5 is ctrl, 8 is all three. With all three held the word is alt's 0x9800, so alt
  // outranks the others while the flags keep all of them.
  static const std::vector<Case> cases = {
      // Single bytes
      {"letter", "a", {{0x1E61, 0}}},
      {"capital", "A", {{0x1E41, S}}},
      {"digit", "1", {{0x0231, 0}}},
      {"shifted digit", "!", {{0x0221, S}}},
      {"space", " ", {{0x3920, 0}}},
      {"enter", "\r", {{0x1C0D, 0}}},
      {"backspace as DEL", "\x7f", {{0x0E08, 0}}},
      {"backspace as BS", "\x08", {{0x0E08, 0}}},
      {"tab", "\t", {{0x0F09, 0}}},
      {"ctrl+a", "\x01", {{0x1E01, C}}},
      {"ctrl+c", "\x03", {{0x2E03, C}}},
      {"ctrl+z", "\x1a", {{0x2C1A, C}}},
      // Cursor block, xterm/vt220/linux/rxvt forms
      {"up csi", "\x1b[A", {{0x4800, 0}}},
      {"down csi", "\x1b[B", {{0x5000, 0}}},
      {"right csi", "\x1b[C", {{0x4D00, 0}}},
      {"left csi", "\x1b[D", {{0x4B00, 0}}},
      {"up ss3", "\x1bOA", {{0x4800, 0}}},
      {"left ss3", "\x1bOD", {{0x4B00, 0}}},
      {"home csi H", "\x1b[H", {{0x4700, 0}}},
      {"end csi F", "\x1b[F", {{0x4F00, 0}}},
      {"home ss3", "\x1bOH", {{0x4700, 0}}},
      {"end ss3", "\x1bOF", {{0x4F00, 0}}},
      {"home 1~", "\x1b[1~", {{0x4700, 0}}},
      {"ins 2~", "\x1b[2~", {{0x5200, 0}}},
      {"del 3~", "\x1b[3~", {{0x5300, 0}}},
      {"end 4~", "\x1b[4~", {{0x4F00, 0}}},
      {"pgup 5~", "\x1b[5~", {{0x4900, 0}}},
      {"pgdn 6~", "\x1b[6~", {{0x5100, 0}}},
      {"home rxvt 7~", "\x1b[7~", {{0x4700, 0}}},
      {"end rxvt 8~", "\x1b[8~", {{0x4F00, 0}}},
      // Function keys
      {"f1 ss3", "\x1bOP", {{0x3B00, 0}}},
      {"f4 ss3", "\x1bOS", {{0x3E00, 0}}},
      {"f1 rxvt 11~", "\x1b[11~", {{0x3B00, 0}}},
      {"f5 15~", "\x1b[15~", {{0x3F00, 0}}},
      {"f6 17~", "\x1b[17~", {{0x4000, 0}}},
      {"f10 21~", "\x1b[21~", {{0x4400, 0}}},
      {"f11 23~", "\x1b[23~", {{0x8500, 0}}},
      {"f12 24~", "\x1b[24~", {{0x8600, 0}}},
      {"f1 linux", "\x1b[[A", {{0x3B00, 0}}},
      {"f5 linux", "\x1b[[E", {{0x3F00, 0}}},
      // Modified forms
      {"shift+up", "\x1b[1;2A", {{0x4800, S}}},
      {"ctrl+up", "\x1b[1;5A", {{0x8D00, C}}},
      {"alt+up", "\x1b[1;3A", {{0x9800, A}}},
      {"ctrl+alt+shift+up", "\x1b[1;8A", {{0x9800, S | A | C}}},
      {"shift+left", "\x1b[1;2D", {{0x4B00, S}}},
      {"shift+home", "\x1b[1;2H", {{0x4700, S}}},
      {"shift+end", "\x1b[1;2F", {{0x4F00, S}}},
      {"shift+ins", "\x1b[2;2~", {{0x5200, S}}},
      {"shift+del", "\x1b[3;2~", {{0x5300, S}}},
      {"shift+pgup", "\x1b[5;2~", {{0x4900, S}}},
      {"shift+pgdn", "\x1b[6;2~", {{0x5100, S}}},
      {"shift+f1", "\x1b[1;2P", {{0x5400, S}}},
      {"ctrl+f1", "\x1b[1;5P", {{0x5E00, C}}},
      {"alt+f1", "\x1b[1;3P", {{0x6800, A}}},
      {"shift+f5", "\x1b[15;2~", {{0x5800, S}}},
      {"shift+f10", "\x1b[21;2~", {{0x5D00, S}}},
      {"ctrl+f10", "\x1b[21;5~", {{0x6700, C}}},
      {"alt+f10", "\x1b[21;3~", {{0x7100, A}}},
      {"shift+f11", "\x1b[23;2~", {{0x8700, S}}},
      {"shift+f12", "\x1b[24;2~", {{0x8800, S}}},
      {"ctrl+f11", "\x1b[23;5~", {{0x8900, C}}},
      {"shift+tab", "\x1b[Z", {{0x0F00, S}}},
      {"shift+f1 linux F13", "\x1b[25~", {{0x5400, S}}},
      {"rxvt shift+ins", "\x1b[2$", {{0x5200, S}}},
      {"rxvt ctrl+del", "\x1b[3^", {{0x9300, C}}},
      {"rxvt shift+up", "\x1b[a", {{0x4800, S}}},
      {"rxvt ctrl+left", "\x1bOd", {{0x7300, C}}},
      {"keypad enter", "\x1bOM", {{0x1C0D, 0}}},
      // Alt+key as ESC + key
      {"alt+q", "\x1bq", {{0x1000, A}}},
      {"alt+a", "\x1b" "a", {{0x1E00, A}}},
      {"alt+c", "\x1b" "c", {{0x2E00, A}}},
      {"alt+z", "\x1bz", {{0x2C00, A}}},
      {"alt+m", "\x1bm", {{0x3200, A}}},
      {"alt+capital q", "\x1bQ", {{0x1000, A | S}}},
      {"alt+1", "\x1b" "1", {{0x7800, A}}},
      {"alt+9", "\x1b" "9", {{0x8000, A}}},
      {"alt+0", "\x1b" "0", {{0x8100, A}}},
      {"alt+backspace", "\x1b\x7f", {{0x0E00, A}}},
      {"alt via meta prefix", "\x1b\x1b[A", {{0x9800, A}}},
      {"esc then ctrl key", "\x1b\x01", {{0x011B, 0}, {0x1E01, C}}},
      // UTF-8 of CP437 characters
      {"e acute", "\xc3\xa9", {{0x0082, 0}}},
      {"light shade", "\xe2\x96\x91", {{0x00B0, 0}}},
      {"euro has no CP437 code", "\xe2\x82\xac", {}},
      {"overlong utf-8", "\xc0\xaf", {}},
      {"broken utf-8 keeps next byte", "\xc3" "A", {{0x1E41, S}}},
      {"stray continuation", "\x80\xbf", {}},
      // Unknown and malformed sequences are dropped, the next key is not
      {"unknown tilde number", "\x1b[99~a", {{0x1E61, 0}}},
      {"device attributes reply", "\x1b[?1;2c", {}},
      {"bracketed paste marker", "\x1b[200~x", {{0x2D78, 0}}},
      {"control byte ends a sequence", "\x1b[1;\rb", {{0x1C0D, 0}, {0x3062, 0}}},
      {"esc restarts a sequence", "\x1b[1\x1b[B", {{0x5000, 0}}},
      {"overlong sequence", "\x1b[" + std::string(60, '1') + "Ax", {{0x2D78, 0}}},
      {"two keys in one read", "\x1b[A\x1b[B", {{0x4800, 0}, {0x5000, 0}}},
  };
  return cases;
}

TEST(KeyDecoder, TableOfSequences) {
  for (const Case& c : Cases()) {
    Decoded d;
    d.Feed(c.bytes);
    EXPECT_EQ(d.keys, c.keys) << c.name;
    // No tick or flush has run, so the bytes alone must have finished or discarded every sequence.
    EXPECT_FALSE(KeyDecoderWaiting(d.decoder)) << c.name;
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
  for (const Case& c : Cases()) {
    Decoded d;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      d.Feed(c.bytes.substr(i, 1), static_cast<int64_t>(i));
      // The tick carries the same millisecond as the byte before it, so an ESC just fed has waited
      // 0 ms and must stay pending for the next byte.
      KeyDecoderTick(d.decoder, static_cast<int64_t>(i));
    }
    EXPECT_EQ(d.keys, c.keys) << c.name;
  }
}

TEST(KeyDecoder, RxvtShiftedFunctionKeys) {
  Decoded d(KeyProfile::kRxvt);
  // The profile changes the meaning of the number: 25~ is 0x5600 here but 0x5400 in the table,
  // which runs with the standard profile.
  d.Feed("\x1b[25~\x1b[34~\x1b[23$");
  EXPECT_EQ(d.keys, (std::vector<Key>{{0x5600, S}, {0x5D00, S}, {0x8700, S}}));
  EXPECT_EQ(KeyProfileForTerm("rxvt-unicode-256color"), KeyProfile::kRxvt);
  EXPECT_EQ(KeyProfileForTerm(nullptr), KeyProfile::kStandard);
}

TEST(KeyDecoder, LoneEscapeWaitsBrieflyThenIsAKey) {
  Decoded d;
  d.Feed("\x1b", 1000);
  // The limit is inclusive: one millisecond short gives nothing, exactly kEscapeWaitMs gives the
  // key.
  KeyDecoderTick(d.decoder, 1000 + kEscapeWaitMs - 1);
  EXPECT_TRUE(d.keys.empty());
  KeyDecoderTick(d.decoder, 1000 + kEscapeWaitMs);
  EXPECT_EQ(d.keys, (std::vector<Key>{{0x011B, 0}}));
  // The key typed after it is its own key, not Alt+key.
  d.Feed("x", 1200);
  EXPECT_EQ(d.keys.back(), (Key{0x2D78, 0}));
}

TEST(KeyDecoder, FlushCompletesWhatIsPending) {
  struct FlushCase {
    std::string bytes;
    std::vector<Key> keys;
  };
  // On a flush, ESC with [ or O counts as Alt plus that key, since no more bytes will make it a
  // sequence. Once parameters have begun, or a UTF-8 character is cut short, the rest is dropped.
  const FlushCase cases[] = {
      {"\x1b", {{0x011B, 0}}},
      {"\x1b\x1b", {{0x011B, 0}, {0x011B, 0}}},
      {"\x1b[", {{0x1A00, A}}},
      {"\x1bO", {{0x1800, A}}},
      {"\x1b[1;", {}},
      {"\xe2\x96", {}},
  };
  for (const FlushCase& c : cases) {
    Decoded d;
    d.Feed(c.bytes);
    KeyDecoderFlush(d.decoder);
    EXPECT_EQ(d.keys, c.keys);
    EXPECT_FALSE(KeyDecoderWaiting(d.decoder));
    // Were an ESC still pending, this letter would come out as Alt+A, 0x1E00, not 0x1E61.
    d.Feed("a");
    EXPECT_EQ(d.keys.back(), (Key{0x1E61, 0})) << "decoder not back in ground state";
  }
}

TEST(KeyDecoder, DoubleEscapeThenLetter) {
  Decoded d;
  // Only the byte after the second ESC decides: a letter makes the first ESC a key of its own,
  // while [A, as in the table, makes the whole input one Alt+Up.
  d.Feed("\x1b\x1b" "a");
  EXPECT_EQ(d.keys, (std::vector<Key>{{0x011B, 0}, {0x1E00, A}}));
}

TEST(KeyDecoder, RandomBytesNeverWedgeTheDecoder) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  Decoded d;
  std::string chunk;
  for (int round = 0; round < 2000; ++round) {
    chunk.clear();
    std::size_t n = rng() % 40;
    for (std::size_t i = 0; i < n; ++i) chunk += static_cast<char>(rng() % 256);
    d.Feed(chunk, round * 10);
    // Checked after each chunk of 0 to 39 bytes, as a sequence may go on growing from one chunk to
    // the next.
    ASSERT_LE(d.decoder.count, kMaxSequenceBytes);
    KeyDecoderTick(d.decoder, round * 10);
  }
  // The noise may end inside a sequence. Flushing first and then clearing the keys leaves only the
  // arrow to compare; a leftover ESC would turn it into Alt+Up.
  KeyDecoderFlush(d.decoder);
  d.keys.clear();
  d.Feed("\x1b[A");
  EXPECT_EQ(d.keys, (std::vector<Key>{{0x4800, 0}}));
}

}  // namespace
