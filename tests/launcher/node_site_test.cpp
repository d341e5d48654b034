// The node directory as another user on the machine might lay it out for a
// launcher run by root: links where the launcher's files go, a directory of
// someone else's or one opened up, a state directory anyone may write in.
// The launcher refuses or goes round each, and writes nothing it does not own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "launcher/node_site.h"

namespace {

namespace fs = std::filesystem;

// The user id that tests as root give "another user's" files.
constexpr uid_t kNobody = 65534;

class NodeSiteTest : public ::testing::Test {
 public:  // the cases' set-up steps lay out the fixture's directories
  void SetUp() override {
    char pattern[] = "/tmp/nsiteXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    state = root / "state";
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    board = root / "HALCYON.CF";
    std::ofstream(board, std::ios::binary) << std::string(kBoardConfigSize, 'B');
    victim = root / "victim";
    std::ofstream(victim, std::ios::binary) << "precious";
    elsewhere = root / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    RecSetPString(drop.bytes, kDiUserName, "JOHN CALLER");
  }
  void TearDown() override {
    if (site.lockFd >= 0) ::close(site.lockFd);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  bool Prepare(long node = 3) {
    if (site.lockFd >= 0) ::close(site.lockFd);
    message.clear();
    return NodeSitePrepare(state.string(), node, board.string(), drop, site, message);
  }
  std::string Read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path Node() const { return state / "node3"; }

  fs::path root, state, board, victim, elsewhere;
  DoorInfo drop;
  NodeSite site;
  std::string message;
};

TEST_F(NodeSiteTest, MakesAnOwnerOnlyNodeDirectory) {
  ASSERT_TRUE(Prepare()) << message;
  for (const fs::path& dir : {Node(), Node() / "TMP"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    EXPECT_EQ(st.st_uid, ::geteuid()) << dir;
  }
  EXPECT_EQ(Read(Node() / "HCYDOOR.DA3").size(), kDoorInfoSize);
  EXPECT_EQ(Read(Node() / "HALCYON.CF3"), Read(board));
  // A second run finds its own directory as it left it.
  ASSERT_TRUE(Prepare()) << message;
}

// Node directories the launcher must not use: each is refused with a
// message naming it and saying why, and nothing is written through it.
TEST_F(NodeSiteTest, RefusesANodeDirectoryItDoesNotOwnAlone) {
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void(NodeSiteTest&)> lay;
    std::string said;
  };
  const Case cases[] = {
      {"a link to another directory", false,
       [](NodeSiteTest& t) { fs::create_directory_symlink(t.elsewhere, t.Node()); }, "a symbolic link"},
      {"a dangling link", false,
       [](NodeSiteTest& t) { fs::create_directory_symlink(t.root / "nowhere", t.Node()); }, "a symbolic link"},
      {"a file", false, [](NodeSiteTest& t) { std::ofstream(t.Node()) << "x"; }, "is not a directory"},
      {"opened up to group and others", false,
       [](NodeSiteTest& t) {
         ::mkdir(t.Node().c_str(), 0700);
         ::chmod(t.Node().c_str(), 0755);
       },
       "mode 0755 gives group or others access"},
      {"its TMP a link", false,
       [](NodeSiteTest& t) {
         ::mkdir(t.Node().c_str(), 0700);
         fs::create_directory_symlink(t.elsewhere, t.Node() / "TMP");
       },
       "node3/TMP: a symbolic link"},
      {"its TMP opened up", false,
       [](NodeSiteTest& t) {
         ::mkdir(t.Node().c_str(), 0700);
         ::mkdir((t.Node() / "TMP").c_str(), 0700);
         ::chmod((t.Node() / "TMP").c_str(), 0777);
       },
       "mode 0777 gives group or others access"},
      {"made by another user", true,
       [](NodeSiteTest& t) {
         ::mkdir(t.Node().c_str(), 0700);
         ASSERT_EQ(::chown(t.Node().c_str(), kNobody, kNobody), 0);
       },
       "owned by user 65534, not by the launcher's user"},
      {"a lock file that is a dangling link", false,
       [](NodeSiteTest& t) {
         ::mkdir(t.Node().c_str(), 0700);
         fs::create_symlink(t.root / "made-elsewhere", t.Node() / "lock");
       },
       "lock: a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] " << c.what << ": only root can give a directory to another user\n";
      continue;
    }
    std::error_code ec;
    fs::remove_all(Node(), ec);
    fs::remove(Node(), ec);
    c.lay(*this);
    EXPECT_FALSE(Prepare()) << "accepted";
    EXPECT_NE(message.find(Node().string()), std::string::npos) << message;
    EXPECT_NE(message.find(c.said), std::string::npos) << message;
    EXPECT_LT(site.lockFd, 0);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";
    EXPECT_FALSE(fs::exists(root / "made-elsewhere")) << "the lock link made a file";
  }
}

// Links planted where the launcher writes (possible only for the node's own
// user, or left from before): the files are made anew, never written
// through a link, and what the links point at keeps its bytes.
TEST_F(NodeSiteTest, WritesNoFileThroughALink) {
  ASSERT_EQ(::mkdir(Node().c_str(), 0700), 0);
  for (const char* name : {"HCYDOOR.DA3.new", "HALCYON.CF3.new", "HCYDOOR.DA3", "HALCYON.CF3",
                           "CONFER.CFG.new", "CONFER.CFG"})
    fs::create_symlink(victim, Node() / name);
  std::ofstream(root / "CONFER.CFG", std::ios::binary) << std::string(718, 'C');
  ASSERT_TRUE(Prepare()) << message;
  EXPECT_EQ(Read(victim), "precious");
  for (const char* name : {"HCYDOOR.DA3", "HALCYON.CF3", "CONFER.CFG"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Node() / name))) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Node() / (std::string(name) + ".new")))) << name;
  }
  EXPECT_EQ(Read(Node() / "HCYDOOR.DA3").size(), kDoorInfoSize);
  EXPECT_EQ(Read(Node() / "CONFER.CFG"), std::string(718, 'C'));
}

// A state directory others may write in lets them swap a node directory
// between the launcher's checks and the door's use; the sticky bit stops
// that. Its owner must be the launcher's user or root.
TEST_F(NodeSiteTest, StateDirectoryOthersMayChange) {
  struct Case {
    mode_t mode;
    bool needsRoot;
    bool accepted;
    std::string said;
  };
  const Case cases[] = {
      {0777, false, false, "mode 0777 lets other users write in it without the sticky bit"},
      {0775, false, false, "mode 0775 lets other users write in it without the sticky bit"},
      {01777, false, true, ""},
      {0755, false, true, ""},
      {0755, true, false, "owned by user 65534, neither the launcher's user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    if (c.needsRoot && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] a state directory of another user: only root can make one\n";
      continue;
    }
    ASSERT_EQ(::chmod(state.c_str(), c.mode), 0);
    if (c.needsRoot) {
      ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);
    }
    EXPECT_EQ(Prepare(), c.accepted) << message;
    if (!c.accepted) {
      EXPECT_NE(message.find("state directory " + state.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.said), std::string::npos) << message;
      EXPECT_FALSE(fs::exists(Node()));
    }
    std::error_code ec;
    fs::remove_all(Node(), ec);
  }
}

}  // namespace
