// What a headless sysop reads on stderr during a call: a screen the door
// could not find, and the port failure without its bell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/remote/remote_door.h"

namespace remote {
namespace {

// The list names two screens but only the second has a file, so the caller must answer a prompt
// for the missing screen as well before the door can end with code 0.
TEST(HeadlessStderr, MissingScreenIsNamed) {
  DoorSite site;
  ASSERT_TRUE(site.Make());
  site.WriteSettings("2", "N", "?");
  site.WriteList({"gone", "here"});
  site.WriteDoorFile("HERE.ANS", "Here\r\n");
  int fds[2];
  ASSERT_TRUE(SocketPair(fds));
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=fd:5"}, {{5, fds[0]}}));
  // The door holds its own copy of this end; were this one left open, the caller would see no end
  // of input when the door exits.
  close(fds[0]);
  Caller caller;
  caller.fd = fds[1];
  ASSERT_TRUE(caller.ReadUntil("?")) << site.Stderr();
  ASSERT_TRUE(caller.Send("x"));
  ASSERT_TRUE(caller.ReadUntil("Here\r\n"));
  ASSERT_TRUE(caller.ReadUntil("?"));
  ASSERT_TRUE(caller.Send("x"));
  caller.ReadToEnd();
  EXPECT_EQ(door.Wait(), 0);
  const std::string err = site.Stderr();
  EXPECT_NE(err.find("Screen file gone was not found\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("here was not found"), std::string::npos) << err;
}

TEST(HeadlessStderr, PortFailureWithoutBellOrCarriageReturn) {
  DoorSite site;
  ASSERT_TRUE(site.Make());
  // Patched before the drop file is rewritten below, since the door reads the port number from
  // that file.
  RecSetU8(site.drop.bytes, kDiComPortNumber, 9);  // no such port
  site.WriteSettings("0", "N", "?");
  site.WriteList({});
  std::ofstream(site.bbs / "HCYDOOR.DA0", std::ios::binary) << site.OriginalDrop();
  DoorProcess door;
  ASSERT_TRUE(door.Start(site, {"TESSRA_COM1=none"}));
  const int code = door.Wait();
  const std::string err = site.Stderr();
  // The match spans the line break, so a carriage return before the newline would already fail
  // here.
  EXPECT_NE(err.find("Failed to open port...\nError code: "), std::string::npos) << err;
  EXPECT_EQ(err.find('\a'), std::string::npos);
  EXPECT_EQ(err.find('\r'), std::string::npos);
  EXPECT_NE(code, 0);
}

}  // namespace
}  // namespace remote
