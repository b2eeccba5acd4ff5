/*
 * Checks how named streams, kept here as a file's user extended attributes, are found, named and
 * copied out. OpenStreams, NextStream and CloseStreams walk one file's data stream and then its
 * named ones. CopyStreamToFile writes one stream to a plain file with the given attributes and
 * times. With IncludeExtraStreams set, FilterFiles turns each named stream into a side file next
 * to its file, named by MapStreamName with a two-character separator. It lists that side file
 * after the file and records it in the extra-files list.
 */
#include "archiver/ExtraStreams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "archiver/FileFilter.h"
#include "framework/Exceptions.h"
#include "platform/CodePage.h"
#include "platform/FileOps.h"
#include "platform/LongPath.h"
#include "platform/Paths.h"
#include "tests/ScratchFolder.h"
#include "tests/TestFiles.h"

namespace archiver {
namespace {

using mupak::testing::TScratchFolder;

// One mapping: the stream name as the cursor reports it, the separator in the code page's bytes,
// and the mapped name.
struct MapCase {
  std::u16string name;
  std::string separator;
  std::u16string expected;
};

class MapStreamNameTest : public testing::TestWithParam<MapCase> {};

TEST_P(MapStreamNameTest, ReplacesColonsAndThePropertyMarker) {
  const MapCase& c = GetParam();
  EXPECT_TRUE(MapStreamName(c.name, c.separator) == c.expected);
}

// Only a separator of exactly two characters maps: the first replaces each colon, the second a
// marker right after a colon; one, three or no characters leave the name as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapStreamNameTest,
    testing::Values(
        MapCase{u":Zone.Identifier:$DATA", ";#", u";Zone.Identifier;$DATA"},
        MapCase{u":\x05SummaryInformation:$DATA", ";#", u";#SummaryInformation;$DATA"},
        MapCase{u"a\x05:b", ";#", u"a\x05;b"},  // the marker counts only right after a colon
        MapCase{u":Zone.Identifier:$DATA", ";", u":Zone.Identifier:$DATA"},
        MapCase{u":\x05S:$DATA", ";#!", u":\x05S:$DATA"},
        MapCase{u":Zone.Identifier:$DATA", "", u":Zone.Identifier:$DATA"},
        // Two characters of the code page, each of several bytes.
        MapCase{u":\x05S:$DATA", "\xE2\x98\x85\xE2\x98\x86", u"\x2605\x2606S\x2605$DATA"}));

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

class ExtraStreamsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails where the scratch folder has no user-attribute support.
    if (!dir_.UserAttributesSupported()) {
      GTEST_SKIP() << "no folder on a file system with user extended attributes";
    }
    // The main data is 9 bytes, the size OpenStreams reports for the unnamed stream.
    file_ = dir_.WriteFile("dir/a.txt", "main data");
    dir_.SetAttribute("dir/a.txt", "Zone.Identifier", kZone);
    // A fixed write time, which the side file is expected to copy.
    dir_.SetWriteTime("dir/a.txt", 2004, 1, 15, 10, 20, 30);
    // Names given to Filter are relative to this base, trailing delimiter included.
    base_ = dir_.Path() + "/";
  }

  // Runs the filter over the names with the given separator, as the facade does.
  std::vector<std::string> Filter(const std::vector<std::string>& names,
                                  const std::string& separator = ";#", bool include = true) {
    TArchiverOptions options;
    options.StreamSeparator = separator;
    options.IncludeExtraStreams = include;
    framework::TStringList list;
    for (const std::string& name : names) list.Add(name);
    bool abort = false;
    // No progress callback; the side files FilterFiles makes are recorded in extraFiles_.
    const auto result = FilterFiles(extraFiles_, options, base_, {}, {FileSpec(list)}, abort);
    return {result->begin(), result->end()};
  }

  // Stream content; its length is the size the cursor and the copies are checked against.
  static constexpr const char* kZone = "[ZoneTransfer]\r\nZoneId=3\r\n";
  TScratchFolder dir_{TScratchFolder::TNeed::UserAttributes};
  std::string file_;
  std::string base_;
  // Paths of the side files FilterFiles made and recorded for deletion; shared by every Filter
  // call of one test.
  framework::TStringList extraFiles_;
};

TEST_F(ExtraStreamsTest, SpecialFilesAreNeverOpenedSoNothingWaitsForAWriter) {
  ASSERT_EQ(::mkfifo(dir_.Path("dir/pipe").c_str(), 0644), 0);
  // Opening the FIFO for reading would wait for a writer forever: the child's alarm ends it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Both the search and OpenStreams run in the child: if either blocks on the FIFO, the alarm's
  // signal ends the child and its exit is not normal.
  if (child == 0) {
    ::alarm(60);
    Filter({"dir/pipe", "dir/a.txt"});
    StreamCursor cursor;
    ::_exit(OpenStreams(dir_.Path("dir/pipe"), cursor) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the search waited on the FIFO";
  // Exit code 0 means OpenStreams refused the FIFO; 1 means it opened it.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The FIFO is listed for the library (which leaves it out); it has no side file.
  EXPECT_EQ(Filter({"dir/pipe", "dir/a.txt"}),
            (std::vector<std::string>{"dir/a.txt", "dir/a.txt;Zone.Identifier;$DATA", "dir/pipe"}));
}

TEST_F(ExtraStreamsTest, StreamsOfFilesBelowPathsOfAnyLengthAreCaptured) {
  // A file nested deep enough that its full path passes 4096 bytes, more than a single path call
  // takes on Linux.
  const std::string deep = mupak::testing::MakeDeepFile(dir_.Path("dir"), 24, 200, "b.txt", "b");
  ASSERT_GT(deep.size(), 4096u);
  {
    // Opened through the long-path helper, since the attribute is set on the handle rather than by
    // path.
    const platform::TFileHandle file = platform::OpenLongPath(deep, O_RDONLY);
    ASSERT_TRUE(file.Valid());
    // The attribute name without its user. prefix is what the listing shows.
    ASSERT_EQ(::fsetxattr(file.Get(), "user.Zone.Identifier", kZone, std::strlen(kZone), 0), 0);
  }
  // The name as given to Filter, relative to the base.
  const std::string stored = deep.substr(base_.size());
  EXPECT_EQ(Filter({stored}),
            (std::vector<std::string>{stored, stored + ";Zone.Identifier;$DATA"}));
  ASSERT_EQ(extraFiles_.Count(), 1u);
  struct stat info {};
  // The recorded side file holds exactly as many bytes as the stream.
  EXPECT_TRUE(platform::StatLongPath(extraFiles_[0], info, false));
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), std::strlen(kZone));
  EXPECT_TRUE(platform::DeleteFile(extraFiles_[0]));
}

TEST_F(ExtraStreamsTest, OpenStreamsWalksTheDataStreamThenTheNamedOnes) {
  StreamCursor cursor;
  ASSERT_TRUE(OpenStreams(file_, cursor));
  // The first entry is the unnamed data stream: empty name, and the size of the main data.
  EXPECT_TRUE(cursor.Name.empty());
  EXPECT_EQ(cursor.Size, 9u);
  ASSERT_TRUE(NextStream(cursor));
  // Named entries come in the :name:$DATA form that MapStreamName takes.
  EXPECT_TRUE(cursor.Name == u":Zone.Identifier:$DATA");
  EXPECT_EQ(cursor.Size, std::string(kZone).size());
  EXPECT_EQ(cursor.Attributes, 0u);
  // There is only one named stream, so the walk ends here; after CloseStreams it stays ended.
  EXPECT_FALSE(NextStream(cursor));
  CloseStreams(cursor);
  EXPECT_FALSE(NextStream(cursor));
}

TEST_F(ExtraStreamsTest, FilesThatCannotBeOpenedOrLackNamedStreamsHaveNone) {
  StreamCursor cursor;
  // A missing file opens no streams, and the cursor then yields none.
  EXPECT_FALSE(OpenStreams(dir_.Path("missing.txt"), cursor));
  EXPECT_FALSE(NextStream(cursor));
  EXPECT_FALSE(OpenStreams("/proc/version", cursor));  // a volume without user attributes
  EXPECT_FALSE(VolumeHasNamedStreams("/proc/version"));
  // The check is per volume: the scratch folder's volume has user attributes, /proc's has not.
  EXPECT_TRUE(VolumeHasNamedStreams(file_));
}

TEST_F(ExtraStreamsTest, SideFileIsListedMadeAndRecordedForDeletion) {
  EXPECT_EQ(Filter({"dir/a.txt"}),
            (std::vector<std::string>{"dir/a.txt", "dir/a.txt;Zone.Identifier;$DATA"}));
  // The side file sits beside a.txt under its mapped name.
  const std::string side = dir_.Path("dir/a.txt;Zone.Identifier;$DATA");
  ASSERT_EQ(extraFiles_.Count(), 1u);
  // Recorded by full path, so it can be deleted later.
  EXPECT_EQ(extraFiles_[0], side);
  EXPECT_EQ(ReadFile(side), kZone);
  platform::TFileInfo sideInfo, fileInfo;
  ASSERT_TRUE(platform::GetFileInfo(side, sideInfo));
  ASSERT_TRUE(platform::GetFileInfo(file_, fileInfo));
  // The side file takes the main file's write time but none of its attributes.
  EXPECT_EQ(sideInfo.LastWriteTime, fileInfo.LastWriteTime);
  EXPECT_EQ(sideInfo.Attributes, 0u);
}

TEST_F(ExtraStreamsTest, ProbeTellsFilesWithStreamsFromFilesWithoutAcrossFolders) {
  dir_.WriteFile("dir/plain.txt", "x");
  dir_.WriteFile("other/b.txt", "y");
  dir_.SetAttribute("other/b.txt", "Zone.Identifier", kZone);
  dir_.WriteFile("other/plain.txt", "z");
  TNamedStreamProbe probe;
  // One probe over files of two folders, in turn: each file's own streams decide.
  EXPECT_TRUE(probe.MayHaveStreams(file_));
  EXPECT_FALSE(probe.MayHaveStreams(dir_.Path("dir/plain.txt")));
  EXPECT_TRUE(probe.MayHaveStreams(dir_.Path("other/b.txt")));
  EXPECT_FALSE(probe.MayHaveStreams(dir_.Path("other/plain.txt")));
  EXPECT_TRUE(probe.MayHaveStreams(file_));
  EXPECT_FALSE(probe.MayHaveStreams("/proc/version"));  // a volume without user attributes
  // The search lists side files exactly for the files that carry streams.
  EXPECT_EQ(Filter({"dir/a.txt", "dir/plain.txt", "other/b.txt", "other/plain.txt"}),
            (std::vector<std::string>{"dir/a.txt", "dir/a.txt;Zone.Identifier;$DATA",
                                      "dir/plain.txt", "other/b.txt",
                                      "other/b.txt;Zone.Identifier;$DATA", "other/plain.txt"}));
  // Two side files: one for a.txt, one for other/b.txt.
  EXPECT_EQ(extraFiles_.Count(), 2u);
}

TEST_F(ExtraStreamsTest, PropertyStreamsGetBothSeparatorCharacters) {
  // The two bytes include a NUL, so the length is passed explicitly; the leading marker byte makes
  // this a property stream.
  dir_.SetAttribute("dir/a.txt", "\x05SummaryInformation", std::string("\0\1", 2));
  // Compared as sets, so the order of the two side files does not matter.
  const std::vector<std::string> listed = Filter({"dir/*.txt"});
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
            (std::set<std::string>{"dir/a.txt", "dir/a.txt;Zone.Identifier;$DATA",
                                   "dir/a.txt;#SummaryInformation;$DATA"}));
  // The marker maps to the separator's second character, #, and the side file holds the stream's
  // bytes with the NUL.
  EXPECT_EQ(ReadFile(dir_.Path("dir/a.txt;#SummaryInformation;$DATA")), std::string("\0\1", 2));
  EXPECT_EQ(extraFiles_.Count(), 2u);
}

TEST_F(ExtraStreamsTest, SeparatorOfOtherLengthsMakesNoSideFile) {
  for (const std::string separator : {";", ";#!"}) {
    // extraFiles_ is shared by the loop's two rounds, so it is emptied before each.
    extraFiles_.Clear();
    // The stream still appears, under its raw name with colons, but no side file is made or
    // recorded.
    EXPECT_EQ(Filter({"dir/a.txt"}, separator),
              (std::vector<std::string>{"dir/a.txt", "dir/a.txt:Zone.Identifier:$DATA"}))
        << separator;
    EXPECT_EQ(extraFiles_.Count(), 0u);
    EXPECT_FALSE(platform::FileExists(dir_.Path("dir/a.txt:Zone.Identifier:$DATA")));
  }
}

TEST_F(ExtraStreamsTest, WithoutIncludeExtraStreamsNoStreamIsRead) {
  // With streams off, only the file itself is listed.
  EXPECT_EQ(Filter({"dir/a.txt"}, ";#", false), std::vector<std::string>{"dir/a.txt"});
  EXPECT_EQ(extraFiles_.Count(), 0u);
  EXPECT_FALSE(platform::FileExists(dir_.Path("dir/a.txt;Zone.Identifier;$DATA")));
}

TEST_F(ExtraStreamsTest, ExistingFileOfTheSideFilesNameIsNeitherOverwrittenNorRecorded) {
  const std::string side = dir_.WriteFile("dir/a.txt;Zone.Identifier;$DATA", "the user's own");
  EXPECT_EQ(Filter({"dir/a.txt"}),
            (std::vector<std::string>{"dir/a.txt", "dir/a.txt;Zone.Identifier;$DATA"}));
  // A file the user already had under the side file's name is listed but not recorded, so it is
  // not deleted with the side files.
  EXPECT_EQ(extraFiles_.Count(), 0u);
  EXPECT_EQ(ReadFile(side), "the user's own");
}

TEST_F(ExtraStreamsTest, CopyStreamToFileMakesNothingFromAMissingStream) {
  const std::string side = dir_.Path("side");
  // The source is file:name:$DATA, then the target; the fifth and sixth arguments are access and
  // write time, and the last is the expected size.
  EXPECT_FALSE(CopyStreamToFile(file_ + ":missing:$DATA", side, 0, 0, 0, 0, 10));
  EXPECT_FALSE(platform::FileExists(side));
}

TEST_F(ExtraStreamsTest, CopyStreamToFileKeepsAttributesAndTimes) {
  const std::string side = dir_.Path("side");
  // Two distinct times, so the access and write times can each be told apart on the copy.
  const platform::TFileTime written = platform::UnixTimeToFileTime(1'100'000'000);
  const platform::TFileTime accessed = platform::UnixTimeToFileTime(1'200'000'000);
  ASSERT_TRUE(CopyStreamToFile(file_ + ":Zone.Identifier:$DATA", side, platform::faReadOnly, 0,
                               accessed, written, std::string(kZone).size()));
  platform::TFileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(side, info));
  EXPECT_EQ(info.Attributes, platform::faReadOnly);
  EXPECT_EQ(info.LastWriteTime, written);
  EXPECT_EQ(info.LastAccessTime, accessed);
  EXPECT_EQ(ReadFile(side), kZone);
}

TEST_F(ExtraStreamsTest, StreamShorterThanItsHeaderSaysCopiesWhatThereIs) {
  const std::string side = dir_.Path("side");
  // The size says 1000 but the stream holds fewer bytes; the copy stops at the stream's end and
  // still succeeds.
  ASSERT_TRUE(CopyStreamToFile(file_ + ":Zone.Identifier:$DATA", side, 0, 0, 0, 0, 1000));
  EXPECT_EQ(ReadFile(side), kZone);
}

TEST_F(ExtraStreamsTest, FailedCopyRaisesAndLeavesNoSideFile) {
  // The source is a folder: it opens, but reading it fails.
  const std::string side = dir_.Path("side");
  // Reading a folder as a stream raises EOSError, and no target file is left behind.
  EXPECT_THROW(CopyStreamToFile(dir_.Path("dir"), side, 0, 0, 0, 0, 10), framework::EOSError);
  EXPECT_FALSE(platform::FileExists(side));
}

TEST_F(ExtraStreamsTest, StreamNamesTravelThroughTheAnsiCodePage) {
  dir_.SetAttribute("dir/a.txt", "\xE9\x9F\xB3", "sound");  // a kanji, in UTF-8
  // Under code page 932 the UTF-8 attribute name is converted, and the side file's name carries
  // the character in that code page's bytes.
  platform::TCodePageScope cp(platform::TCodePage::Cp932);
  const std::vector<std::string> listed = Filter({"dir/a.txt"});
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
            (std::set<std::string>{"dir/a.txt", "dir/a.txt;Zone.Identifier;$DATA",
                                   "dir/a.txt;\x89\xB9;$DATA"}));
  EXPECT_EQ(ReadFile(dir_.Path("dir/a.txt;\x89\xB9;$DATA")), "sound");
}

}  // namespace
}  // namespace archiver
