// DORINFOx.DEF and CHAIN.TXT through the real launcher: the node from the
// file name or --node, the caller's fields in the node's drop file, the
// refusals before any door starts, and a whole call of each on stdio.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/node_site.h"
#include "tests/launcher/launcher_rig.h"

namespace remote {
namespace {

// The last entry gets its CR LF too, so a text has as many line ends as entries, which FirstLines
// counts on. An empty entry still takes up a line and keeps the fields after it at their line
// numbers.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// COM0 for a local call; `first` and `last` the caller's two name lines.
std::string DorinfoText(const std::string& com, const std::string& first, const std::string& last) {
  return Lines({"Test BBS", "Sam", "Sysop", com, com == "COM0" ? "0 BAUD,N,8,1" : "38400 BAUD,N,8,1", "0",
                first, last, "Springfield, IL", "1", "50", "42", "-1"});
}

// `rate` "KB" for a local call; `port` 0 for a local one too.
std::string ChainText(const std::string& alias, const std::string& realName, const std::string& rate,
                      const std::string& port) {
  // l[n] is line n + 1 of the file. Entries left unset stay as empty lines, so the text has the
  // full 31 lines that the reader asks for.
  std::vector<std::string> l(31);
  l[0] = "7";
  l[1] = alias;
  l[2] = realName;
  l[4] = "33";
  l[5] = "M";
  l[8] = "80";
  l[9] = "25";
  l[10] = "60";
  l[13] = "1";
  l[15] = "2723";  // 45 minutes and 23 seconds
  // Either of these two lines can make the call local: "KB" as the rate, even with port 1, or port
  // 0, even with a rate of 38400.
  l[20] = rate;
  l[21] = port;
  l[22] = "Test BBS";
  l[23] = "Sam Sysop";
  l[30] = "8N1";
  return Lines(l);
}

// The first `count` lines of a text, as a writer that stopped early leaves it.
std::string FirstLines(const std::string& text, int count) {
  // `at` is the start of the next line, one past the line end just found. The text needs at least
  // `count` line ends: a failed find returns npos, and npos + 1 wraps to 0, which would start
  // again from the top.
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

class LauncherDorinfoChain : public LauncherTest {
 protected:
  std::string Stdout() const { return site.ReadFile(site.root / "stdout.txt"); }
};

// Each case runs the launcher with /bin/echo as the door and then reads the drop file from the
// node's directory. One run thus checks both the switch on the door's command line and the record
// written for it.
TEST_F(LauncherDorinfoChain, FieldsAndNodeIntoTheNodeDirectory) {
  struct Case {
    const char* what;
    std::string fileName, text;
    std::vector<std::string> options;
    long node;  // the node directory, and its last digit the door's -N
    std::string name;
    int local, minutes, pageLength, security;
    std::string location;
  } cases[] = {
      {"dorinfo remote, two words, node from the name", "DORINFO3.DEF", DorinfoText("COM1", "JOHN", "SMITH"),
       {"--stdio"}, 3, "JOHN SMITH", 0, 42, 24, 50, "Springfield, IL"},
      {"dorinfo local, one word, DORINFO0 is node 10", "DORINFO0.DEF", DorinfoText("COM0", "SYSOP", ""), {},
       10, "SYSOP", 1, 42, 24, 50, "Springfield, IL"},
      {"dorinfo letter name, lower case", "dorinfoz.def", DorinfoText("COM0", "JOHN", "SMITH"), {}, 36,
       "JOHN SMITH", 1, 42, 24, 50, "Springfield, IL"},
      {"dorinfo node from --node over the name", "DORINFO1.DEF", DorinfoText("COM2", "JOHN", "SMITH"),
       {"--stdio", "--node", "7"}, 7, "JOHN SMITH", 0, 42, 24, 50, "Springfield, IL"},
      {"chain remote, two words", "CHAIN.TXT", ChainText("JS", "John Smith", "19200", "1"),
       {"--stdio", "--node=12"}, 12, "John Smith", 0, 45, 25, 60, ""},
      {"chain local by KB, alias only", "CHAIN.TXT", ChainText("JSMITH", "", "KB", "1"), {"--node", "5"}, 5,
       "JSMITH", 1, 45, 25, 60, ""},
      {"chain local by COM port 0", "chain.txt", ChainText("JS", "John Smith", "38400", "0"),
       {"--node", "0"}, 0, "John Smith", 1, 45, 25, 60, ""},
      {"door32 node from --node over its line 11", "DOOR32.SYS", Door32Text("0", "0", "JOHN CALLER", "12"),
       {"--node", "8"}, 8, "JOHN CALLER", 1, 45, 24, 110, ""},
  };
  for (const Case& c : cases) {
    // The name has to be set before the file is written and the launcher started, since it is part
    // of the input: the same DORINFO text is node 3 as DORINFO3.DEF and node 36 as dorinfoz.def.
    dropPath = site.root / c.fileName;
    WriteDrop(c.text);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--door", "/bin/echo"});
    DoorProcess process;
    ASSERT_TRUE(StartLauncher(process, options, {}));
    EXPECT_EQ(process.Wait(), 0) << c.what << ": " << Stderr();
    // /bin/echo stands for the door: its arguments are the door's switches.
    EXPECT_EQ(Stdout(), "-N" + std::to_string(c.node % 10) + "\n") << c.what;
    DoorInfo info;
    // The lookup takes the full node number, not the digit, so nodes that share a digit, such as
    // 12 and 2, are not mistaken for each other.
    ASSERT_TRUE(ReadDrop(c.node, info)) << c.what;
    const auto& b = info.bytes;
    EXPECT_EQ(RecPString(b, kDiUserName), c.name) << c.what;
    EXPECT_EQ(RecPString(b, kDiLocation), c.location) << c.what;
    EXPECT_EQ(RecU8(b, kDiLocalFlag), c.local) << c.what;
    EXPECT_EQ(RecI16(b, kDiMinutesLeft), c.minutes) << c.what;
    EXPECT_EQ(RecU16(b, kDiPageLength), c.pageLength) << c.what;
    EXPECT_EQ(RecU16(b, kDiSecurityLevel), c.security) << c.what;
    EXPECT_EQ(RecU8(b, kDiAnsiFlag), 1) << c.what;
    EXPECT_EQ(RecU8(b, kDiNode), c.node) << c.what;
    // The port number in the record is 1 whatever the drop file says, for COM0 and COM2 as well.
    EXPECT_EQ(RecU8(b, kDiComPortNumber), 1) << c.what;
  }
}

TEST_F(LauncherDorinfoChain, Refusals) {
  std::string chain = ChainText("JS", "John Smith", "19200", "1");
  std::string dorinfo = DorinfoText("COM1", "JOHN", "SMITH");
  struct Case {
    std::string fileName, text;
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {"CHAIN.TXT", chain, {"--stdio"}, "CHAIN.TXT does not name the node: give it with --node N"},
      {"DOOR.DEF", dorinfo, {"--stdio"}, "a DORINFOx.DEF names its node in the file name"},
      {"DORINFO2.DEF", dorinfo, {}, "DORINFOx.DEF names a remote call but no line"},
      {"CHAIN.TXT", chain, {"--node", "2"}, "CHAIN.TXT names a remote call but no line"},
      {"CHAIN.TXT", chain, {"--stdio", "--node", "1000"}, "--node 1000: a node number 0..999 is needed"},
      {"CHAIN.TXT", chain, {"--stdio", "--node", "-3"}, "--node -3: a node number 0..999 is needed"},
      {"CHAIN.TXT", chain, {"--stdio", "--node", "two"}, "--node two: a node number 0..999 is needed"},
      {"CHAIN.TXT", chain, {"--stdio", "--node="}, "--node needs a value"},
      {"CHAIN.TXT", ChainText("JS", "John Smith", "19200", "COM1"), {"--stdio", "--node", "2"},
       "CHAIN.TXT line 22: COM port must be a number, not \"COM1\""},
      {"DORINFO2.DEF", FirstLines(dorinfo, 6), {"--stdio"},
       "DORINFOx.DEF line 7: missing (truncated file: DORINFOx.DEF has 13 lines, this one 6)"},
      {"DORINFO2.DEF", "\xEF\xBB\xBF" + dorinfo.substr(0, dorinfo.find("50")) + "fifty\r\n42\r\n-1\r\n",
       {"--stdio"}, "DORINFOx.DEF line 11: security level must be a number, not \"fifty\""},
  };
  for (const Case& k : cases) {
    dropPath = site.root / k.fileName;
    WriteDrop(k.text);
    std::vector<std::string> options = k.options;
    options.insert(options.end(), {"--door", "/bin/echo"});
    DoorProcess process;
    ASSERT_TRUE(StartLauncher(process, options, {}));
    EXPECT_EQ(process.Wait(), 1) << k.expected;
    // Had a door been started, /bin/echo would have printed its -N switch here, so empty output
    // shows that the refusal came first.
    EXPECT_EQ(Stdout(), "") << k.expected;
    // rfind with position 0 can match at the very start alone, so this asks for the program's name
    // as a prefix.
    EXPECT_EQ(Stderr().rfind("tessra-door: ", 0), 0u) << Stderr();
    EXPECT_NE(Stderr().find(k.expected), std::string::npos)
        << "expected: " << k.expected << "\nstderr: " << Stderr();
  }
  // No node directory was made for any of them.
  EXPECT_TRUE(fs::is_empty(state));
}

TEST_F(LauncherDorinfoChain, DorinfoCallOnStdio) {
  dropPath = site.root / "DORINFO4.DEF";
  WriteDrop(DorinfoText("COM1", "JANE", "DOE"));
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  DoorProcess process;
  // One socket end serves as both stdin and stdout, so the caller reads and writes on the single
  // descriptor pair[1].
  ASSERT_TRUE(StartLauncher(process, {"--stdio"}, {{0, pair[0]}, {1, pair[0]}}));
  // The test's own copy must go: while it stays open, the caller's end would not see end of file
  // after the door exits.
  close(pair[0]);
  Caller c;
  c.fd = pair[1];
  PlayCall(process, c, "JANE DOE", 0);
  EXPECT_EQ(c.received, WholeCall("JANE DOE"));
  DoorInfo back;
  ASSERT_TRUE(ReadDrop(4, back));
  EXPECT_EQ(RecU16(back.bytes, kDiSecurityLevel), 50);
  int minutes = RecI16(back.bytes, kDiMinutesLeft);
  // The clock runs during the call, so one of the 42 minutes may already be used up.
  EXPECT_TRUE(minutes == 41 || minutes == 42) << minutes;
}

TEST_F(LauncherDorinfoChain, ChainCallOnStdio) {
  dropPath = site.root / "CHAIN.TXT";
  WriteDrop(ChainText("JS", "JOHN SMITH", "19200", "1"));
  int pair[2];
  ASSERT_TRUE(SocketPair(pair));
  DoorProcess process;
  // CHAIN.TXT carries no node, so --node is required here; 23 has two digits, which shows that the
  // record keeps the whole number and not the door's digit 3.
  ASSERT_TRUE(StartLauncher(process, {"--stdio", "--node", "23"}, {{0, pair[0]}, {1, pair[0]}}));
  close(pair[0]);
  Caller c;
  c.fd = pair[1];
  PlayCall(process, c, "JOHN SMITH", 0);
  EXPECT_EQ(c.received, WholeCall("JOHN SMITH"));
  DoorInfo back;
  ASSERT_TRUE(ReadDrop(23, back));
  EXPECT_EQ(RecU8(back.bytes, kDiNode), 23);
  int minutes = RecI16(back.bytes, kDiMinutesLeft);
  EXPECT_TRUE(minutes == 44 || minutes == 45) << minutes;
}

}  // namespace
}  // namespace remote
