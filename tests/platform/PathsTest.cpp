/*
 * Checks the path helpers that split, join and normalise '/'-separated names. The file name, the
 * folder with and without its trailing slash, and the extension all come from the last slash only,
 * and the extension comes from the last dot of the file-name part. A table-driven suite covers
 * splitting. Separate tests cover the trailing delimiter, joining, changing extensions, two-byte
 * code page names, and resolving '.' and '..' against the current folder.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"

namespace platform {
namespace {

// One input path and the four parts expected from it. A part that does not exist is expected as an
// empty string, such as the folder of a bare name.
struct PathCase {
  std::string path, fileName, filePath, fileDir, ext;
};

class PathPartsTest : public testing::TestWithParam<PathCase> {};

TEST_P(PathPartsTest, SplitsAtTheLastSlashOnly) {
  const PathCase& c = GetParam();
  EXPECT_EQ(ExtractFileName(c.path), c.fileName);
  EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
  EXPECT_EQ(ExtractFileDir(c.path), c.fileDir);
  EXPECT_EQ(ExtractFileExt(c.path), c.ext);
}

// The table shows three rules. Dots in folder names never give an extension ('/music.d/album' has
// none). Only the last dot counts ('album.zip.mp3' gives '.mp3'). The root keeps its slash in both
// folder forms ('/a' gives '/' twice).
INSTANTIATE_TEST_SUITE_P(
    Cases, PathPartsTest,
    testing::Values(PathCase{"/music/album/a.mp3", "a.mp3", "/music/album/", "/music/album",
                             ".mp3"},
                    PathCase{"/music/album.zip.mp3", "album.zip.mp3", "/music/", "/music", ".mp3"},
                    PathCase{"/music.d/album", "album", "/music.d/", "/music.d", ""},
                    // A backslash and a colon are ordinary characters of a POSIX name.
                    PathCase{"/m/a\\b:c.txt", "a\\b:c.txt", "/m/", "/m", ".txt"},
                    PathCase{"/a", "a", "/", "/", ""}, PathCase{"name", "name", "", "", ""}));

// Removal strips every trailing slash ('/a//' becomes '/a') but never shortens the root below '/'.
// Joining onto an empty folder yields the bare name. ChangeFileExt keeps the new extension's case,
// and it appends when the name has no dot even if a folder has one.
TEST(PathsTest, TrailingDelimiterIsAddedOnceAndJoinsCleanly) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(ChangeFileExt("/a/b.zip", ".EXE"), "/a/b.EXE");
  EXPECT_EQ(ChangeFileExt("/a.d/b", ".ini"), "/a.d/b.ini");
}

TEST(PathsTest, CodePageTrailBytesAreNotDelimiters) {
  // The scope switches the active code page for this test only. The helpers then read 'so' as one
  // two-byte character, so its second byte does not split the name.
  TCodePageScope cp(TCodePage::Cp932);
  const std::string so = "\x83\x5C";  // its trail byte is 0x5C
  EXPECT_EQ(IncludeTrailingPathDelimiter("/x" + so), "/x" + so + "/");
  EXPECT_EQ(ExtractFileName("/d/" + so + ".mp3"), so + ".mp3");
}

// '..' at the root stays at the root, and a trailing slash is kept. A relative name is joined to
// GetCurrentDir, so the last check follows whatever the process's current folder is.
TEST(PathsTest, ExpandFileNameResolvesDotsAgainstTheCurrentFolder) {
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
  EXPECT_EQ(ExpandFileName("/.."), "/");
  EXPECT_EQ(ExpandFileName("x"), JoinPath(GetCurrentDir(), "x"));
}

}  // namespace
}  // namespace platform
