// Find first / find next: DOS wildcards with 8.3 field rules, case-insensitive,
// attribute masks, missing directories.
#include <set>

#include "dos_test_dir.h"

namespace {

// Checks which directory entries a DOS search returns for a mask and an attribute mask, in what
// order, and with which code it ends. FindAll runs a whole search and collects the names, while
// tests that look at single entries step through a DosSearchRec themselves, since that record
// carries the search from one call to the next.
class DosFindTest : public DosTestDir {
 protected:
  // Any code other than kDosOk ends the search. The first call's code is handed back separately,
  // because an empty list alone does not tell a mask without matches from a missing directory.
  std::vector<std::string> FindAll(const std::string& mask, uint8_t attrMask, int& firstResult) {
    std::vector<std::string> names;
    DosSearchRec rec;
    firstResult = DosFindFirst(mask, attrMask, rec);
    for (int error = firstResult; error == kDosOk; error = DosFindNext(rec)) {
      names.push_back(rec.name);
    }
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(DosFindTest, WildcardsFollowDosFieldRules) {
  for (const char* name : {"MENU.ANS", "menu.asc", "Menu", "main.ans", "readme.txt",
                           "longfilename.ans", "archive.tar.gz", "ab"}) {
    WriteHost(name, "x");
  }
  // The expected names are in byte order, capitals first, not in the order of creation. The last
  // dot splits a name, so archive.tar.gz has the extension gz; a name without an extension still
  // fits ".*", as Menu does for "menu.*".
  struct Case {
    const char* mask;
    Names expected;
  } cases[] = {
      {"*.*", {"MENU.ANS", "Menu", "ab", "archive.tar.gz", "longfilename.ans", "main.ans",
               "menu.asc", "readme.txt"}},
      {"*.ANS", {"MENU.ANS", "longfilename.ans", "main.ans"}},
      {"M*.A?S", {"MENU.ANS", "main.ans"}},
      {"menu.*", {"MENU.ANS", "Menu", "menu.asc"}},
      {"*", {"Menu", "ab"}},  // no extension in the mask: names without one
      {"menu", {"Menu"}},
      {"a?", {"ab"}},
      {"ab??????", {"ab"}},  // "?" also matches the padding after the end
      {"M*X.ANS", {"MENU.ANS", "main.ans"}},  // what follows "*" in a field is ignored
      {"MENU.ANSI", {"MENU.ANS"}},  // an 8.3 name is compared on 8 and 3 characters
      {"*.gz", {"archive.tar.gz"}},
      {"?.ans", {}},
  };
  for (const Case& c : cases) {
    int first = 0;
    Names found = FindAll(c.mask, 0, first);
    EXPECT_EQ(found, c.expected) << c.mask;
    EXPECT_EQ(first, c.expected.empty() ? kDosNoMoreFiles : kDosOk) << c.mask;
  }
}

TEST_F(DosFindTest, AttributeMaskSelectsSpecialEntries) {
  WriteHost("plain.txt", "12345");
  WriteHost(".secret", "x");
  MakeDir("subdir");
  WriteHost("locked.txt", "x");
  ASSERT_EQ(DosSetFileAttr("locked.txt", kAttrReadOnly), kDosOk);
  int first = 0;
  // Read-only files need no bit in the mask, while hidden files and directories appear only when
  // asked for. Asking for directories adds them to the plain files and does not replace these.
  EXPECT_EQ(FindAll("*.*", 0, first), (Names{"locked.txt", "plain.txt"}));
  EXPECT_EQ(FindAll("*.*", 0x27, first), (Names{".secret", "locked.txt", "plain.txt"}));
  EXPECT_EQ(FindAll("*.*", kAttrDirectory, first), (Names{"locked.txt", "plain.txt", "subdir"}));
  EXPECT_EQ(FindAll("*.*", kAttrVolume, first), Names{});
  EXPECT_EQ(first, kDosNoMoreFiles);

  DosSearchRec rec;
  ASSERT_EQ(DosFindFirst("PLAIN.TXT", 0, rec), kDosOk);
  EXPECT_EQ(rec.name, "plain.txt");
  EXPECT_EQ(rec.size, 5u);
  EXPECT_EQ(rec.attr, kAttrArchive);
  EXPECT_NE(rec.date, 0);
  EXPECT_EQ(DosFindNext(rec), kDosNoMoreFiles);
  EXPECT_EQ(DosFindNext(rec), kDosNoMoreFiles);
  ASSERT_EQ(DosFindFirst("LOCKED.TXT", 0, rec), kDosOk);
  // Only the read-only attribute was set above, yet the search reports the archive bit with it.
  EXPECT_EQ(rec.attr, kAttrArchive | kAttrReadOnly);
}

TEST_F(DosFindTest, DirectoriesOfTheMask) {
  MakeDir("Files");
  MakeDir("Files/Deep");
  WriteHost("Files/Deep/one.zip", "x");
  WriteHost("Files/Deep/two.zip", "x");
  setenv("TESSRA_DRIVE_F", Host("Files").c_str(), 1);
  DosPathsResetForTest();  // drives are read once, as at boot
  int first = 0;
  EXPECT_EQ(FindAll("FILES\\DEEP\\*.ZIP", 0, first), (Names{"one.zip", "two.zip"}));
  EXPECT_EQ(FindAll("files/deep/T*.*", 0, first), (Names{"two.zip"}));
  EXPECT_EQ(FindAll("F:\\DEEP\\*.ZIP", 0, first), (Names{"one.zip", "two.zip"}));
  EXPECT_EQ(FindAll(Host("Files/Deep/o*.*"), 0, first), (Names{"one.zip"}));
  FindAll("NOWHERE\\*.*", 0, first);
  EXPECT_EQ(first, kDosPathNotFound);
  // Wildcards work only in the last part of a path: F* would fit Files, but as a directory it is
  // not found.
  FindAll("F*\\*.*", 0, first);
  EXPECT_EQ(first, kDosPathNotFound);
  FindAll("Q:\\*.*", 0, first);
  EXPECT_EQ(first, kDosInvalidDrive);
  // The directory exists but the mask after the backslash is empty, so the search finds nothing
  // instead of reporting a bad path.
  FindAll("FILES\\", 0, first);
  EXPECT_EQ(first, kDosNoMoreFiles);
}

TEST_F(DosFindTest, EntryRemovedDuringSearchIsSkipped) {
  WriteHost("a.dat", "x");
  WriteHost("b.dat", "x");
  WriteHost("c.dat", "x");
  DosSearchRec rec;
  ASSERT_EQ(DosFindFirst("*.DAT", 0, rec), kDosOk);
  EXPECT_EQ(rec.name, "a.dat");
  // Removed through the host, so the running search gets no notice through the DOS calls; it must
  // pass over b.dat without ending early.
  ASSERT_EQ(unlink(Host("b.dat").c_str()), 0);
  ASSERT_EQ(DosFindNext(rec), kDosOk);
  EXPECT_EQ(rec.name, "c.dat");
  EXPECT_EQ(DosFindNext(rec), kDosNoMoreFiles);
}

}  // namespace
