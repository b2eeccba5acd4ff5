// Replacing a file so that its name always holds the whole old file or the whole new one, and
// cleaning up what a killed run left.
#include "platform/FileReplacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ScratchFolder.h"

namespace {

using mupak::testing::TScratchFolder;

// Fixture giving each test a fresh scratch folder. The target path is "a.zip" inside it, and
// nothing is created at that path until a test writes it.
class FileReplacementTest : public ::testing::Test {
 protected:
  // Reads the whole file in binary mode through rdbuf, so the embedded NUL in the first test's
  // content survives the comparison.
  std::string Read(const std::string& relative) const {
    std::ifstream in(dir_.Path(relative), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Only top-level entries are listed, so a leftover work folder shows up under its own name. The
  // names are sorted so that the comparison does not depend on the order the directory returns
  // them in.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TScratchFolder dir_;
  // This initializer uses dir_, so dir_ must stay declared above file_: members are initialized in
  // declaration order.
  std::string file_ = dir_.Path("a.zip");
};

TEST_F(FileReplacementTest, TheOldFileKeepsItsNameUntilTheNewOneTakesItInOneRename) {
  // The explicit length of 9 keeps the bytes after the NUL; a plain literal would stop at it.
  const std::string old("old\0bytes", 9);
  dir_.WriteFile("a.zip", old);
  platform::TFileReplacement replacement;
  ASSERT_EQ(replacement.Begin(file_), 0);
  EXPECT_TRUE(replacement.Replacing());
  const std::string work = replacement.WritePath();
  EXPECT_NE(work, file_);
  // The write path's grandparent is the target's folder, so the new file sits in a work folder
  // beside the target, on the same file system a single rename needs.
  EXPECT_EQ(std::filesystem::path(work).parent_path().parent_path(), dir_.Path());
  std::ofstream(work, std::ios::binary) << "new";
  EXPECT_EQ(Read("a.zip"), old);  // still the whole old file
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(Read("a.zip"), "new");
  // After Commit the work folder is gone as well, leaving only the target.
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.zip"});
}

// Dropping the replacement without Commit removes its whole work folder, including the extra
// ".tmp" file a writer left there.
TEST_F(FileReplacementTest, WithoutCommitTheOldFileStaysAndTheWorkIsGone) {
  dir_.WriteFile("a.zip", "old");
  {
    platform::TFileReplacement replacement;
    ASSERT_EQ(replacement.Begin(file_), 0);
    std::ofstream(replacement.WritePath(), std::ios::binary) << "partial";
    std::ofstream(replacement.WritePath() + ".tmp", std::ios::binary) << "the writer's own";
  }
  EXPECT_EQ(Read("a.zip"), "old");
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.zip"});
}

// With no existing file, Replacing() is false, the write path is the target itself, and Commit has
// nothing to rename yet still returns 0.
TEST_F(FileReplacementTest, WithNothingToReplaceTheFileIsWrittenUnderItsName) {
  platform::TFileReplacement replacement;
  ASSERT_EQ(replacement.Begin(file_), 0);
  EXPECT_FALSE(replacement.Replacing());
  EXPECT_EQ(replacement.WritePath(), file_);
  EXPECT_EQ(replacement.Commit(), 0);
}

TEST_F(FileReplacementTest, TheWorkFolderNameIsShortWhateverTheFilesName) {
  // The name is 251 + 4 = 255 bytes, the usual per-name limit, so a work name made by adding to it
  // could not be created.
  const std::string name = std::string(251, 'n') + ".zip";
  dir_.WriteFile(name, "old");
  platform::TFileReplacement replacement;
  ASSERT_EQ(replacement.Begin(dir_.Path(name)), 0);
  std::ofstream(replacement.WritePath(), std::ios::binary) << "new";
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(Read(name), "new");
}

TEST_F(FileReplacementTest, OnlyLeftoversOfKilledRunsAreCleanedUp) {
  // Per the name rules checked below, ".mupak-" plus exactly six letters or digits is a work
  // folder. "x" and the eight-character "Dead0123" are not. An aside needs six characters after
  // "old-", so "Ab12" is left alone.
  dir_.WriteFile(".mupak-Dead01/new", "a killed run's archive");
  dir_.WriteFile(".mupak-Live01/new", "a running pack's archive");
  dir_.WriteFile(".mupak-x/new", "not ours");
  dir_.WriteFile(".mupak-Dead0123", "not ours either");
  dir_.WriteFile(".a.zip.old-Ab12Cd", "set aside, a.zip empty");
  dir_.WriteFile("b.zip", "b");
  dir_.WriteFile(".b.zip.old-Ab12Cd", "set aside, b.zip taken since");
  dir_.WriteFile(".c.zip.old-Ab12", "not ours");
  // A running pack holds its work folder locked.
  const int live = ::open(dir_.Path(".mupak-Live01").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  platform::RecoverReplacements(dir_.Path());
  // Dead01 is removed. The a.zip aside is renamed back because its name was free. The b.zip aside
  // stays because b.zip exists again, which is why b.zip still reads "b".
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{".b.zip.old-Ab12Cd", ".c.zip.old-Ab12", ".mupak-Dead0123",
                                      ".mupak-Live01", ".mupak-x", "a.zip", "b.zip"}));
  EXPECT_EQ(Read("a.zip"), "set aside, a.zip empty");
  EXPECT_EQ(Read("b.zip"), "b");
  ::close(live);  // the pack ended without cleaning up: the next run does
  // With the lock released by close, the same folder now counts as left by a killed run and is
  // removed.
  platform::RecoverReplacements(dir_.Path());
  EXPECT_FALSE(std::filesystem::exists(dir_.Path(".mupak-Live01")));
}

TEST(ReplacementNamesTest, RecogniseOnlyTheProgramsOwnNames) {
  // Work names need the leading dot and exactly six letters or digits. An aside name must be "." +
  // the given name + ".old-" + six characters, and an empty name matches nothing.
  EXPECT_TRUE(platform::IsReplacementWorkName(".mupak-aZ09xY"));
  EXPECT_FALSE(platform::IsReplacementWorkName(".mupak-aZ09x"));
  EXPECT_FALSE(platform::IsReplacementWorkName(".mupak-aZ09x."));
  EXPECT_FALSE(platform::IsReplacementWorkName("mupak-aZ09xY"));
  EXPECT_TRUE(platform::IsLegacyAsideName(".a.zip.old-Ab12Cd", "a.zip"));
  EXPECT_FALSE(platform::IsLegacyAsideName(".a.zip.old-Ab12Cd", "b.zip"));
  EXPECT_FALSE(platform::IsLegacyAsideName(".a.zip.old-Ab12C", "a.zip"));
  EXPECT_FALSE(platform::IsLegacyAsideName("..old-Ab12Cd", ""));
}

}  // namespace
