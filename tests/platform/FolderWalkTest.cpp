// Walking folder trees relative to open handles.
#include "platform/FolderWalk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ScratchFolder.h"
#include "tests/TestFiles.h"

namespace platform {
namespace {

using mupak::testing::MakeDeepFile;
using mupak::testing::TScratchFolder;

// Every path the walk reaches, entering every folder.
std::vector<std::string> WalkAll(TFolderWalk& walk, const std::string& root) {
  // Records each entry's path and always answers Enter, so every folder is descended. The root is
  // passed with a trailing "/" so that at.Path + entry.Name forms a path. A failed walk adds one
  // last "failed:" line.
  std::vector<std::string> paths;
  const bool complete =
      walk.Walk(root, root + "/", [&](const TFolderWalk::TFolder& at, const TDirEntry& entry) {
        paths.push_back(at.Path + entry.Name);
        return TFolderWalk::TStep::Enter;
      });
  if (!complete) paths.push_back("failed: " + walk.FailedFolder());
  return paths;
}

TEST(FolderWalkTest, AFoldersContentsFollowItsEntryAndLinksAreNeverEntered) {
  const TScratchFolder dir;
  dir.WriteFile("a/1");
  dir.WriteFile("a/b/2");
  dir.WriteFile("c");
  ::symlink("a", dir.Path("link").c_str());
  TFolderWalk walk;
  // Order sorts each folder's entries by name before they are visited. Without it the expected
  // list would depend on the order the directory returns.
  walk.Order = [](std::vector<TDirEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const TDirEntry& x, const TDirEntry& y) { return x.Name < y.Name; });
  };
  const std::string r = dir.Path();
  // a/1 and a/b come before c, so a folder's contents follow its own entry directly. link appears
  // once, with no link/1, because links are not entered.
  EXPECT_EQ(WalkAll(walk, r), (std::vector<std::string>{r + "/a", r + "/a/1", r + "/a/b",
                                                        r + "/a/b/2", r + "/c", r + "/link"}));
}

TEST(FolderWalkTest, DepthNeedsNoMoreHandlesThanAShallowTree) {
  const TScratchFolder dir;
  // 300 levels below a limit of 64 open files: a walk holding each level open would fail.
  const std::string deep = MakeDeepFile(dir.Path(), 300, 20, "bottom", "x");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered, so setrlimit can raise it back to the saved value.
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  TFolderWalk walk;
  const std::vector<std::string> paths = WalkAll(walk, dir.Path());
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.back(), deep);
  // 300 folders plus the file give 301 paths, and the deepest file comes last.
  EXPECT_EQ(paths.size(), 301u);
}

TEST(FolderWalkTest, AFolderThatCannotBeOpenedStopsTheWalkAndIsNamed) {
  const TScratchFolder dir;
  TFolderWalk walk;
  // A root that cannot be opened makes Walk return false, name that folder, and keep errno in
  // Error.
  EXPECT_FALSE(walk.Walk(dir.Path("missing"), "",
                         [](const auto&, const auto&) { return TFolderWalk::TStep::Enter; }));
  EXPECT_EQ(walk.FailedFolder(), dir.Path("missing"));
  EXPECT_EQ(walk.Error(), ENOENT);
}

TEST(FolderWalkTest, SpecialFilesAreTold) {
  const TScratchFolder dir;
  ASSERT_EQ(::mkfifo(dir.Path("pipe").c_str(), 0644), 0);
  std::vector<TDirEntry> entries;
  // The FIFO is the folder's only entry. Both its mode and FileInfoAt mark it as a special file.
  const TFileHandle folder = OpenFolder(dir.Path());
  ASSERT_TRUE(ReadFolderEntries(folder.Get(), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(IsSpecialFile(entries[0].Stat.st_mode));
  EXPECT_TRUE(FileInfoAt(folder.Get(), entries[0]).SpecialFile);
}

// Read for kinds only, entries other than folders carry the same kind (and inode) as when
// examined, and folders are examined in full.
TEST(FolderWalkTest, KindsOnlyTellsTheSameKindsAndExaminesFolders) {
  const TScratchFolder dir;
  dir.WriteFile("file", "12345");
  dir.WriteFile("folder/inside");
  ASSERT_EQ(::symlink("file", dir.Path("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.Path("pipe").c_str(), 0644), 0);
  const TFileHandle folder = OpenFolder(dir.Path());
  std::vector<TDirEntry> examined, kinds;
  ASSERT_TRUE(ReadFolderEntries(folder.Get(), examined));
  // The third argument true reads kinds only. Entries are compared index by index, which relies on
  // both reads giving the same order; the name check catches it if they do not.
  ASSERT_TRUE(ReadFolderEntries(folder.Get(), kinds, true));
  ASSERT_EQ(kinds.size(), examined.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].Name);
    ASSERT_EQ(kinds[i].Name, examined[i].Name);
    EXPECT_EQ(kinds[i].Stat.st_mode & S_IFMT, examined[i].Stat.st_mode & S_IFMT);
    EXPECT_EQ(kinds[i].Stat.st_ino, examined[i].Stat.st_ino);
    // Only folders are expected to carry a full stat when read for kinds.
    if (S_ISDIR(examined[i].Stat.st_mode)) {
      EXPECT_TRUE(SameFile(kinds[i].Stat, examined[i].Stat));
      EXPECT_EQ(kinds[i].Stat.st_mode, examined[i].Stat.st_mode);
    }
  }
  // A walk for kinds enters folders as one that examines everything.
  TFolderWalk walk;
  walk.KindsOnly = true;
  const std::vector<std::string> paths = WalkAll(walk, dir.Path());
  EXPECT_NE(std::find(paths.begin(), paths.end(), dir.Path("folder/inside")), paths.end());
  // The five paths are file, folder, folder/inside, link and pipe. folder/inside shows that a
  // kinds-only walk still enters folders.
  EXPECT_EQ(paths.size(), 5u);
}

}  // namespace
}  // namespace platform
