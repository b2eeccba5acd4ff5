// Paths longer than one system call accepts.
#include "platform/LongPath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>

#include "tests/ScratchFolder.h"
#include "tests/TestFiles.h"
#include "tests/platform/FileHandleText.h"

namespace platform {
namespace {

using mupak::testing::MakeDeepFile;
using mupak::testing::TScratchFolder;

TEST(LongPathTest, ReachesFilesAtEveryDepth) {
  const TScratchFolder scratch;
  // 2 levels stay below the limit; 40 levels of 200 bytes make a path of about 8 KiB.
  for (const int depth : {2, 40}) {
    const std::string file = MakeDeepFile(scratch.Path(), depth, 200, "song.mp3", "tune");
    SCOPED_TRACE(file.size());
    EXPECT_EQ(ReadAllOf(OpenLongPath(file, O_RDONLY)), "tune");

    struct stat info {};
    ASSERT_TRUE(StatLongPath(file, info, false));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 4);

    TParentFolder parent;
    ASSERT_TRUE(OpenParentFolder(file, parent));
    EXPECT_EQ(parent.Name, "song.mp3");
    EXPECT_EQ(::fstatat(parent.Folder.Get(), "song.mp3", &info, 0), 0);
  }
}

TEST(LongPathTest, ReportsWhatTheSystemReports) {
  const TScratchFolder scratch;
  const std::string deep = MakeDeepFile(scratch.Path(), 40, 200, "x", "");
  ASSERT_GE(deep.size(), static_cast<std::size_t>(PATH_MAX));
  struct stat info {};
  errno = 0;
  EXPECT_FALSE(StatLongPath(deep + "-missing", info, false));
  EXPECT_EQ(errno, ENOENT);
  // A single part longer than any name can be.
  EXPECT_FALSE(
      OpenLongPath(scratch.Path() + "/" + std::string(PATH_MAX + 10, 'n'), O_RDONLY).Valid());
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
}  // namespace platform
