// The search path for helper files: executable folder, current folder, then PATH.
#include "platform/SearchPath.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh temporary folder holding cwd, p1 and p2, with the current folder moved
// to cwd and PATH replaced. TearDown puts both back and deletes the folder.
class SearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so afterwards 'pattern' holds the name of the folder
    // it created.
    std::string pattern = (fs::temp_directory_path() / "mupak-searchpath-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/cwd");
    fs::create_directories(root_ + "/p1");
    fs::create_directories(root_ + "/p2");
    savedDir_ = platform::GetCurrentDir();
    ASSERT_TRUE(platform::SetCurrentDir(root_ + "/cwd"));
    // PATH becomes p1, an empty entry, then p2. The doubled colon is what produces the empty
    // entry.
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", (root_ + "/p1::" + root_ + "/p2").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    platform::SetCurrentDir(savedDir_);
    fs::remove_all(root_);
  }
  void Touch(const std::string& relative) { std::ofstream(root_ + "/" + relative) << "x"; }

  std::string root_;
  std::string savedDir_;
  std::string savedPath_;
};

TEST_F(SearchPathTest, FoldersAreTheExecutablesTheCurrentThenPath) {
  const auto folders = platform::SearchPathFolders();
  // The current folder is listed twice, once in its own place and once for the PATH entry.
  // Duplicates are kept in order, not merged.
  const std::vector<std::string> expected = {platform::ExecutableDir(), root_ + "/cwd",
                                             root_ + "/p1", root_ + "/cwd", root_ + "/p2"};
  EXPECT_EQ(folders, expected);  // an empty PATH entry is the current folder
}

// Files are added from the last folder to the first, so each Touch must move the result one folder
// earlier. That shows the earliest folder holding the file is returned, not the latest created.
TEST_F(SearchPathTest, TheFirstFolderHoldingTheFileWins) {
  EXPECT_EQ(platform::SearchPath("stub.dat"), "");
  Touch("p2/stub.dat");
  EXPECT_EQ(platform::SearchPath("stub.dat"), root_ + "/p2/stub.dat");
  Touch("p1/stub.dat");
  EXPECT_EQ(platform::SearchPath("stub.dat"), root_ + "/p1/stub.dat");
  Touch("cwd/stub.dat");
  EXPECT_EQ(platform::SearchPath("stub.dat"), root_ + "/cwd/stub.dat");
  // Exact names only, and folders are not files.
  EXPECT_EQ(platform::SearchPath("STUB.DAT"), "");
  // p1 now holds a folder of that name ahead of any file, and it must not be reported.
  fs::create_directories(root_ + "/p1/folder.dat");
  EXPECT_EQ(platform::SearchPath("folder.dat"), "");
  EXPECT_EQ(platform::SearchPath(""), "");
}

// A name with a slash is resolved against the current folder (cwd) instead of the search folders.
// The result comes back normalised without the '..', and 'sub/stub.dat' is not found in p1 or p2.
TEST_F(SearchPathTest, ANameWithAFolderIsCheckedAsItStands) {
  Touch("p1/stub.dat");
  EXPECT_EQ(platform::SearchPath("../p1/stub.dat"), root_ + "/p1/stub.dat");
  EXPECT_EQ(platform::SearchPath("sub/stub.dat"), "");
}

}  // namespace
