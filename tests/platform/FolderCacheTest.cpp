// Entries reached through the folder of the last path kept open.
#include "platform/FolderCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/LongPath.h"
#include "tests/ScratchFolder.h"
#include "tests/TestFiles.h"
#include "tests/platform/FileHandleText.h"

namespace platform {
namespace {

using mupak::testing::MakeDeepFile;
using mupak::testing::TScratchFolder;

// Each path answers as a call on the whole path would, in any order of folders.
TEST(FolderCacheTest, AnswersAsCallsOnTheWholePathWould) {
  const TScratchFolder scratch;
  scratch.WriteFile("a/one.mp3", "one");
  scratch.WriteFile("a/two.mp3", "two");
  scratch.WriteFile("b/three.mp3", "three");
  scratch.MakeFolder("a/sub");
  ::symlink("one.mp3", scratch.Path("a/link.mp3").c_str());
  const std::string deep = MakeDeepFile(scratch.Path(), 40, 200, "deep.mp3", "deep");
  ASSERT_GT(deep.size(), 4096u);
  TFolderCache cache;
  struct TCase {
    std::string path;
    std::string content;  // empty: not a file to read
  };
  const TCase cases[] = {
      {scratch.Path("a/one.mp3"), "one"},     {scratch.Path("a/two.mp3"), "two"},
      {scratch.Path("b/three.mp3"), "three"}, {scratch.Path("a/one.mp3"), "one"},
      {scratch.Path("a/link.mp3"), "one"},    {deep, "deep"},
      {scratch.Path("a/sub/"), ""},           {scratch.Path("a/sub/.."), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path.size() < 200 ? c.path : "a deep path");
    struct stat byCache {};
    struct stat whole {};
    ASSERT_TRUE(cache.Stat(c.path, byCache, false));
    ASSERT_TRUE(StatLongPath(c.path, whole, false));
    EXPECT_EQ(byCache.st_ino, whole.st_ino);
    EXPECT_EQ(byCache.st_mode, whole.st_mode);
    if (c.content.empty()) continue;
    EXPECT_EQ(ReadAllOf(cache.Open(c.path, O_RDONLY)), c.content);
  }
  // A link is not followed when asked so, and a name that is not there says so.
  EXPECT_FALSE(cache.Open(scratch.Path("a/link.mp3"), O_RDONLY | O_NOFOLLOW).Valid());
  EXPECT_EQ(errno, ELOOP);
  struct stat info {};
  EXPECT_FALSE(cache.Stat(scratch.Path("a/none.mp3"), info, false));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(cache.Stat(scratch.Path("missing/none.mp3"), info, false));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(cache.Stat(scratch.Path("a/two.mp3"), info, false));
}

}  // namespace
}  // namespace platform
