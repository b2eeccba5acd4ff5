/*
 * Tests the Windows-style search layer: how mask wildcards match names, which attributes a filter
 * lets through, and what TFileSearch returns from a real folder. It also covers the FileOps
 * helpers for attributes, exclusive creation, times and deletion. Attributes are derived from the
 * file system: a leading dot gives faHidden, a mode without write permission gives faReadOnly, and
 * a folder gives faDirectory. Search drives TFileSearch by calling Next until it returns false and
 * gathers the names it reports.
 */
#include "platform/FileSearch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "platform/CodePage.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "tests/ScratchFolder.h"

namespace platform {
namespace {

using mupak::testing::TScratchFolder;

// One mask case: the name, the mask, and whether they should match.
struct MaskCase {
  std::string name, mask;
  bool matches;
};

class MaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, FollowsTheWindowsWildcardRules) {
  const MaskCase& c = GetParam();
  // Name and mask go into the failure message, so a failing parameter can be told apart from the
  // rest of the list.
  EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " vs " << c.mask;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTest,
    testing::Values(MaskCase{"abc", "*.*", true}, MaskCase{"a.b.c", "*.*", true},
                    MaskCase{".hidden", "*.*", true}, MaskCase{"abc", "*", true},
                    MaskCase{"x.mp3", "*.mp3", true}, MaskCase{"x.y.mp3", "*.mp3", true},
                    MaskCase{"x.mp3.bak", "*.mp3", false}, MaskCase{".mp3", "*.mp3", true},
                    // Names are case-sensitive here.
                    MaskCase{"x.MP3", "*.mp3", false}, MaskCase{"abc", "a?c", true},
                    MaskCase{"ac", "a?c", false}, MaskCase{"abbc", "a?c", false},
                    // "?" also matches nothing at the end of the name or before a dot.
                    MaskCase{"a", "a??", true}, MaskCase{"ab", "a??", true},
                    MaskCase{"abcd", "a??", false}, MaskCase{"a.txt", "a??.txt", true},
                    // "*." lists the names without a dot; "a.*" includes "a" itself.
                    MaskCase{"abc", "*.", true}, MaskCase{"a.b", "*.", false},
                    MaskCase{"a", "a.*", true}, MaskCase{"a.txt", "a.*", true},
                    MaskCase{"ab", "a.*", false}, MaskCase{"a*b", "a*b", true},
                    MaskCase{"axxb", "a*b", true}, MaskCase{"song.mp3", "song.mp3", true},
                    MaskCase{"song.mp3", "song.mp", false}));

TEST(MaskTest, QuestionMarkTakesAWholeDoubleByteCharacter) {
  // The code page scope sets the double-byte code page for this test only. "?" must consume both
  // bytes of the character: with an extra "x" after it, the mask no longer matches.
  TCodePageScope cp(TCodePage::Cp932);
  const std::string so = "\x83\x5C";  // one character of two bytes
  EXPECT_TRUE(MatchesMask(so + ".mp3", "?.mp3"));
  EXPECT_FALSE(MatchesMask(so + "x.mp3", "?.mp3"));
  EXPECT_TRUE(MatchesMask("a" + so + ".mp3", "a?.mp3"));
}

struct FilterCase {
  // The attributes an entry has, the filter asked for, and whether the entry passes.
  std::uint32_t attributes, filter;
  bool passes;
};

class AttributeFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(AttributeFilterTest, LeavesOutOnlyHiddenSystemVolumeAndFolderBitsNotAsked) {
  // By the cases below, plain, read-only and archive entries pass any filter, even 0. An entry
  // carrying a hidden, system, volume or directory bit needs that same bit in the filter. For
  // example, faDirectory | faHidden fails the filter faDirectory but passes faAnyFile.
  const FilterCase& c = GetParam();
  EXPECT_EQ(PassesAttributeFilter(c.attributes, c.filter), c.passes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeFilterTest,
    testing::Values(FilterCase{0, 0, true}, FilterCase{faReadOnly, 0, true},
                    FilterCase{faArchive, faReadOnly, true}, FilterCase{faHidden, 33, false},
                    FilterCase{faHidden, 39, true}, FilterCase{faSysFile, 33, false},
                    FilterCase{faDirectory, 39, false}, FilterCase{faDirectory, faDirectory, true},
                    FilterCase{faDirectory | faHidden, faDirectory, false},
                    FilterCase{faDirectory | faHidden, faAnyFile, true},
                    FilterCase{faVolumeID, 39, false}));

// Names go into a std::set, so the search order is irrelevant and repeats collapse. Wildcards is
// the default mask mode.
std::set<std::string> Search(const std::string& pattern, std::uint32_t filter,
                             TFileSearch::TMaskMode mode = TFileSearch::TMaskMode::Wildcards) {
  std::set<std::string> names;
  TFileSearch search(pattern, filter, mode);
  TSearchRec entry;
  while (search.Next(entry)) names.insert(entry.Name);
  return names;
}

class FileSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    // a.mp3 gets three bytes for the size checks. The chmod to 0444 makes ro.mp3 read-only. The
    // leading dots make ".hidden.mp3" and ".hdir" hidden. Both links use targets relative to the
    // scratch folder.
    dir_.WriteFile("a.mp3", "abc");
    dir_.WriteFile("b.txt");
    dir_.WriteFile("noext");
    dir_.WriteFile(".hidden.mp3");
    dir_.WriteFile("ro.mp3");
    ::chmod(dir_.Path("ro.mp3").c_str(), 0444);
    dir_.MakeFolder("sub");
    dir_.MakeFolder(".hdir");
    ::symlink("sub", dir_.Path("linkdir").c_str());
    ::symlink("a.mp3", dir_.Path("linkfile").c_str());
  }
  TScratchFolder dir_;
};

TEST_F(FileSearchTest, FilterOfFilesListsPlainAndReadOnlyFilesOnly) {
  // Folders and hidden entries are left out, but linkdir is listed: a link to a folder does not
  // carry faDirectory, as the attributes test shows. Adding faHidden brings in .hidden.mp3.
  EXPECT_EQ(Search(dir_.Path("*.*"), faReadOnly | faArchive),
            (std::set<std::string>{"a.mp3", "b.txt", "linkdir", "linkfile", "noext", "ro.mp3"}));
  EXPECT_EQ(Search(dir_.Path("*.mp3"), faReadOnly | faArchive | faHidden | faSysFile),
            (std::set<std::string>{".hidden.mp3", "a.mp3", "ro.mp3"}));
}

TEST_F(FileSearchTest, AnyFileListsFoldersHiddenEntriesAndTheDotEntries) {
  // Only faAnyFile lets folders through, and with them the "." and ".." entries.
  EXPECT_EQ(Search(dir_.Path("*.*"), faAnyFile),
            (std::set<std::string>{".", "..", ".hdir", ".hidden.mp3", "a.mp3", "b.txt", "linkdir",
                                   "linkfile", "noext", "ro.mp3", "sub"}));
}

TEST_F(FileSearchTest, EntriesCarryTheirAttributesSizeAndTimes) {
  // utimensat takes the access time first and the modification time second. The 500 on the second
  // is nanoseconds.
  timespec times[2] = {{1'000'000'000, 0}, {1'100'000'000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.Path("a.mp3").c_str(), times, 0), 0);
  std::map<std::string, TSearchRec> found;
  TFileSearch search(dir_.Path("*"), faAnyFile);
  TSearchRec entry;
  while (search.Next(entry)) found[entry.Name] = entry;
  EXPECT_EQ(found["a.mp3"].Attr, 0u);
  EXPECT_EQ(found["a.mp3"].Size, 3u);
  EXPECT_EQ(found["a.mp3"].LastAccessTime, UnixTimeToFileTime(1'000'000'000));
  EXPECT_EQ(found["a.mp3"].LastWriteTime, UnixTimeToFileTime(1'100'000'000, 500));
  // Only checked to be nonzero: no value is set for creation time.
  EXPECT_NE(found["a.mp3"].CreationTime, 0u);
  EXPECT_EQ(found["ro.mp3"].Attr, faReadOnly);
  EXPECT_EQ(found["sub"].Attr, faDirectory);
  EXPECT_EQ(found[".hdir"].Attr, faDirectory | faHidden);
  EXPECT_EQ(found[".hidden.mp3"].Attr, faHidden);
  // A link to a folder is an entry of its own, a link to a file stands for the file.
  EXPECT_EQ(found["linkdir"].Attr & faDirectory, 0u);
  EXPECT_EQ(found["linkfile"].Size, 3u);
  EXPECT_TRUE(found["a.mp3"].AlternateName.empty());
}

TEST_F(FileSearchTest, SizesBeyondFourGigabytesAreKept) {
  const std::string big = dir_.WriteFile("big.bin", "");
  // 5 << 30 is 5 GiB, above 32 bits, so a Size kept in 32 bits would fail the check.
  ASSERT_EQ(::truncate(big.c_str(), 5LL << 30), 0);  // sparse: takes no space
  TFileSearch search(big, faAnyFile);
  TSearchRec entry;
  ASSERT_TRUE(search.Next(entry));
  EXPECT_EQ(entry.Size, 5ULL << 30);
}

TEST_F(FileSearchTest, NameWithoutWildcardsFindsThatEntryOnly) {
  // A name without wildcards matches exactly and case-sensitively. A missing folder yields no
  // entries rather than an error.
  EXPECT_EQ(Search(dir_.Path("a.mp3"), faArchive), std::set<std::string>{"a.mp3"});
  EXPECT_TRUE(Search(dir_.Path("A.MP3"), faArchive).empty());
  EXPECT_TRUE(Search(dir_.Path("missing.mp3"), faAnyFile).empty());
  EXPECT_TRUE(Search(dir_.Path("nofolder/*.*"), faAnyFile).empty());
  EXPECT_TRUE(Search(dir_.Path("sub/"), faAnyFile).empty());  // an empty mask finds nothing
  EXPECT_TRUE(Search(dir_.Path("sub"), faArchive).empty());   // a folder, not asked for
}

TEST_F(FileSearchTest, LiteralModeTakesWildcardCharactersAsThemselves) {
  // In the default mode "*" is a wildcard, so "a*b" also finds "axb". Literal mode compares names
  // byte for byte.
  dir_.WriteFile("a*b");
  dir_.WriteFile("axb");
  EXPECT_EQ(Search(dir_.Path("a*b"), 0), (std::set<std::string>{"a*b", "axb"}));
  EXPECT_EQ(Search(dir_.Path("a*b"), 0, TFileSearch::TMaskMode::Literal),
            std::set<std::string>{"a*b"});
}

TEST_F(FileSearchTest, PatternWithoutFolderSearchesTheCurrentFolder) {
  // This changes the process's current folder. It is put back before any EXPECT, so a failing
  // check cannot leave later tests in "sub".
  const std::string before = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(dir_.Path("sub")));
  // The file is made after the folder change, but through an absolute path, so it lands in sub
  // either way.
  dir_.WriteFile("sub/x.mp3");
  const std::set<std::string> names = Search("*.mp3", 0);
  ASSERT_TRUE(SetCurrentDir(before));
  EXPECT_EQ(names, std::set<std::string>{"x.mp3"});
}

TEST(FileOpsTest, AttributesFollowPermissionsAndNames) {
  // A plain file reads as 0 and a missing one as kInvalidFileAttributes. Setting faReadOnly and
  // then 0 round-trips through the permissions. ".." is not counted as hidden despite its leading
  // dot.
  TScratchFolder dir;
  const std::string file = dir.WriteFile("f.txt");
  EXPECT_EQ(GetFileAttributes(file), 0u);
  EXPECT_EQ(GetFileAttributes(dir.Path("missing")), kInvalidFileAttributes);
  ASSERT_TRUE(SetFileAttributes(file, faReadOnly));
  EXPECT_EQ(GetFileAttributes(file), faReadOnly);
  ASSERT_TRUE(SetFileAttributes(file, 0));
  EXPECT_EQ(GetFileAttributes(file), 0u);
  EXPECT_EQ(AttributesOf(".x", false, true), faHidden);
  EXPECT_EQ(AttributesOf("..", true, true), faDirectory);
}

TEST(FileOpsTest, CreateNewFileRefusesAnExistingName) {
  TScratchFolder dir;
  const std::string existing = dir.WriteFile("e.txt", "keep");
  // Creation is exclusive: an existing name is refused and errno is EEXIST.
  TFileHandle refused = CreateNewFile(existing);
  EXPECT_FALSE(refused.Valid());
  EXPECT_EQ(errno, EEXIST);

  {
    // Even a file created read-only can be written through the handle that made it. The inner
    // scope closes the handle before GetFileInfo reads the size and times back.
    TFileHandle created = CreateNewFile(dir.Path("ro.txt"), faReadOnly);
    ASSERT_TRUE(created.Valid());
    EXPECT_TRUE(created.Write("data", 4));
    EXPECT_TRUE(SetFileTimes(created, 0, UnixTimeToFileTime(1'200'000'000),
                             UnixTimeToFileTime(1'300'000'000)));
  }
  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(dir.Path("ro.txt"), info));
  EXPECT_EQ(info.Attributes, faReadOnly);
  EXPECT_EQ(info.Size, 4u);
  EXPECT_EQ(info.LastWriteTime, UnixTimeToFileTime(1'300'000'000));
  EXPECT_EQ(info.LastAccessTime, UnixTimeToFileTime(1'200'000'000));
}

TEST(FileOpsTest, DeleteFileRemovesFilesAndLinksButNoFolders) {
  // DeleteFile refuses a folder and removes a link without touching its target, as inside.txt
  // still existing shows. A second delete of the same file returns false.
  TScratchFolder dir;
  const std::string folder = dir.MakeFolder("d");
  dir.WriteFile("d/inside.txt");
  ::symlink(folder.c_str(), dir.Path("link").c_str());
  EXPECT_FALSE(DeleteFile(folder));
  EXPECT_TRUE(DeleteFile(dir.Path("link")));
  EXPECT_TRUE(FileExists(dir.Path("d/inside.txt")));
  EXPECT_TRUE(DeleteFile(dir.Path("d/inside.txt")));
  EXPECT_FALSE(FileExists(dir.Path("d/inside.txt")));
  EXPECT_FALSE(DeleteFile(dir.Path("d/inside.txt")));
}

}  // namespace
}  // namespace platform
