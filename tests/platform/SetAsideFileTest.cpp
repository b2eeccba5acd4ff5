// Keeping an old file aside while its replacement is written.
#include "platform/SetAsideFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, and a.zip inside it is the file set aside. Listing
// returns the folder's names sorted, so tests can check that no extra copy is left behind.
class SetAsideFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "mupak-aside-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    file_ = root_ + "/a.zip";
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& content) { std::ofstream(file_, std::ios::binary) << content; }
  std::string Read() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_;
  std::string file_;
};

// After SetAside the original name is gone, but the folder still holds exactly one entry. That
// entry is the aside copy, kept in the same folder as the original.
TEST_F(SetAsideFileTest, TheNameIsFreeWhileTheOldFileWaitsBesideIt) {
  Write("old");
  platform::TSetAsideFile aside;
  ASSERT_EQ(aside.SetAside(file_), 0);
  EXPECT_TRUE(aside.Active());
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(fs::path(aside.AsideName()).parent_path(), fs::path(root_));
  EXPECT_EQ(Listing().size(), 1u);
}

// Discard drops the aside copy and leaves whatever now sits at the original name, so the
// replacement is the only file left.
TEST_F(SetAsideFileTest, DiscardKeepsTheReplacement) {
  Write("old");
  {
    platform::TSetAsideFile aside;
    ASSERT_EQ(aside.SetAside(file_), 0);
    Write("new");
    EXPECT_TRUE(aside.Discard());
    EXPECT_FALSE(aside.Active());
  }
  EXPECT_EQ(Read(), "new");
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.zip"});
}

// Destroying an active TSetAsideFile without Discard moves the old file back over the partial
// write. The zero byte inside 'old' checks that all 9 bytes return, not a string cut short at the
// zero.
TEST_F(SetAsideFileTest, WithoutDiscardTheOldFileComesBackOverAPartialReplacement) {
  const std::string old("old\0bytes", 9);
  Write(old);
  {
    platform::TSetAsideFile aside;
    ASSERT_EQ(aside.SetAside(file_), 0);
    Write("partial");
  }
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.zip"});
}

// A missing file and a folder at the name both return 0 and leave the object inactive.
TEST_F(SetAsideFileTest, NothingToMoveIsNoError) {
  platform::TSetAsideFile aside;
  EXPECT_EQ(aside.SetAside(file_), 0);
  EXPECT_FALSE(aside.Active());
  fs::create_directories(file_);  // a folder is never moved
  EXPECT_EQ(aside.SetAside(file_), 0);
  EXPECT_FALSE(aside.Active());
}

// With the folder made read-only, SetAside returns nonzero and the original stays readable under
// its name. Write permission is restored before reading so TearDown can delete the folder.
TEST_F(SetAsideFileTest, AFolderThatCannotBeWrittenReportsTheError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  Write("old");
  fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec);
  platform::TSetAsideFile aside;
  EXPECT_NE(aside.SetAside(file_), 0);
  fs::permissions(root_, fs::perms::owner_all);
  EXPECT_EQ(Read(), "old");
}

}  // namespace
