/*
 * Tests how Windows named streams map onto user extended attributes. SplitStreamName parses
 * "path:name:$DATA" names. TBackupReader yields a backup-style sequence: a header for the file's
 * data, then one header and body for each attribute. TStreamFile opens a stream name as the
 * attribute or as the plain file. ReadHeader decodes each fixed-size header little-endian and then
 * reads its UTF-16 name. The fixture skips every test when the scratch folder's file system lacks
 * user attributes.
 */
#include "platform/NamedStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/CodePage.h"
#include "tests/ScratchFolder.h"

namespace platform {
namespace {

using mupak::testing::TScratchFolder;

// The input text, whether it is a stream name, and the path and name expected from it.
struct SplitCase {
  std::string text;
  bool isStream;
  std::string path, name;
};

class SplitStreamNameTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStreamNameTest, RecognisesPathNameData) {
  const SplitCase& c = GetParam();
  std::string path, name;
  ASSERT_EQ(SplitStreamName(c.text, path, name), c.isStream) << c.text;
  if (!c.isStream) return;
  EXPECT_EQ(path, c.path);
  EXPECT_EQ(name, c.name);
}

// The split is taken at the final ":name:$DATA", so "a:b.txt:x:$DATA" keeps "a:b.txt" as the path.
// "::$DATA" gives an empty name, meaning the data stream. Text with no path before the name is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStreamNameTest,
    testing::Values(SplitCase{"/d/a.txt:Zone.Identifier:$DATA", true, "/d/a.txt",
                              "Zone.Identifier"},
                    SplitCase{"dir/a.txt::$DATA", true, "dir/a.txt", ""},
                    SplitCase{"a:b.txt:x:$DATA", true, "a:b.txt", "x"},
                    SplitCase{"a.txt:\x05Summary:$DATA", true, "a.txt", "\x05Summary"},
                    SplitCase{"a.txt", false, "", ""}, SplitCase{":$DATA", false, "", ""},
                    SplitCase{"a.txt:x", false, "", ""}, SplitCase{"x:$DATA", false, "", ""}));

// One stream header as the backup reader delivers it.
struct Header {
  std::uint32_t id = 0, attributes = 0, nameSize = 0;
  std::uint64_t size = 0;
  std::u16string name;
};

// Builds the value from the last byte down, shifting each earlier byte in below it. For example,
// bytes {5, 0, 0, 0} give 5.
std::uint64_t Little(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Header layout as read here: id at offset 0, attributes at 4, a 64-bit size at 8, and the name's
// byte count at 16, followed by that many bytes of name. A short read returns false, which ends
// the loop in the backup test at the end of the stream.
bool ReadHeader(TBackupReader& reader, Header& h) {
  unsigned char raw[kStreamHeaderSize];
  std::size_t got = 0;
  if (!reader.Read(raw, sizeof raw, got) || got != sizeof raw) return false;
  h.id = static_cast<std::uint32_t>(Little(raw, 4));
  h.attributes = static_cast<std::uint32_t>(Little(raw + 4, 4));
  h.size = Little(raw + 8, 8);
  h.nameSize = static_cast<std::uint32_t>(Little(raw + 16, 4));
  // nameSize counts bytes, so the name holds half as many UTF-16 units.
  h.name.assign(h.nameSize / 2, u'\0');
  if (!reader.Read(h.name.data(), h.nameSize, got) || got != h.nameSize) return false;
  return true;
}

class NamedStreamsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp stops the test body from running, so the attribute writes below never
    // reach an unsupported file system.
    if (!dir_.UserAttributesSupported()) {
      GTEST_SKIP() << "no folder on a file system with user extended attributes";
    }
    file_ = dir_.WriteFile("a.txt", "hello");
    // The three attributes cover text, a name starting with a control byte with binary contents,
    // and an empty value.
    dir_.SetAttribute("a.txt", "Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
    dir_.SetAttribute("a.txt", "\x05SummaryInformation", std::string("\0\1\2", 3));
    dir_.SetAttribute("a.txt", "empty", "");
  }
  TScratchFolder dir_{TScratchFolder::TNeed::UserAttributes};
  std::string file_;
};

TEST_F(NamedStreamsTest, VolumeSupportIsThatOfTheFileSystem) {
  // Support is judged by file system: it is found even for a path that does not exist yet, and not
  // for a file under /proc.
  EXPECT_TRUE(VolumeSupportsUserAttributes(file_));
  EXPECT_TRUE(VolumeSupportsUserAttributes(dir_.Path("not/yet/there.txt")));
  EXPECT_FALSE(VolumeSupportsUserAttributes("/proc/version"));
}

TEST_F(NamedStreamsTest, BackupReadGivesTheDataStreamThenOneStreamPerUserAttribute) {
  TBackupReader reader(file_);
  ASSERT_TRUE(reader.Valid());
  Header h;
  ASSERT_TRUE(ReadHeader(reader, h));
  EXPECT_EQ(h.id, kBackupData);
  // The unnamed data stream comes first, sized at the five bytes of "hello".
  EXPECT_EQ(h.size, 5u);
  EXPECT_EQ(h.nameSize, 0u);
  char data[5];
  std::size_t got = 0;
  ASSERT_TRUE(reader.Read(data, 5, got));
  EXPECT_EQ(std::string(data, got), "hello");

  std::map<std::u16string, Header> named;
  while (ReadHeader(reader, h)) {
    named[h.name] = h;
    std::uint64_t moved = 0;
    // Seeking over the body by its size leaves the reader on the next header.
    ASSERT_TRUE(reader.Seek(h.size, moved));
    EXPECT_EQ(moved, h.size);
  }
  ASSERT_EQ(named.size(), 3u);
  // Attribute streams are named ":" + name + ":$DATA". The size 26 is the byte length of the value
  // written in SetUp.
  const Header& zone = named.at(u":Zone.Identifier:$DATA");
  EXPECT_EQ(zone.id, kBackupAlternateData);
  EXPECT_EQ(zone.attributes, 0u);
  EXPECT_EQ(zone.size, 26u);
  EXPECT_EQ(zone.nameSize, 2 * zone.name.size());
  EXPECT_EQ(named.at(u":\x05SummaryInformation:$DATA").size, 3u);
  EXPECT_EQ(named.at(u":empty:$DATA").size, 0u);
}

TEST_F(NamedStreamsTest, SeekStaysInsideTheCurrentStream) {
  TBackupReader reader(file_);
  std::uint64_t moved = 0;
  // Seek moves only within the current stream's data: inside a header it moves nothing and fails.
  // Past the end it stops after the 5 data bytes and returns false.
  EXPECT_FALSE(reader.Seek(1, moved));  // inside the first header
  EXPECT_EQ(moved, 0u);
  Header h;
  ASSERT_TRUE(ReadHeader(reader, h));
  EXPECT_FALSE(reader.Seek(100, moved));
  EXPECT_EQ(moved, 5u);
  ASSERT_TRUE(ReadHeader(reader, h));  // the next stream's header follows at once
  EXPECT_EQ(h.id, kBackupAlternateData);
}

TEST_F(NamedStreamsTest, FoldersAndMissingFilesHaveNoStreams) {
  // A folder and a missing path both give a reader that is not valid.
  EXPECT_FALSE(TBackupReader(dir_.Path()).Valid());
  EXPECT_FALSE(TBackupReader(dir_.Path("missing")).Valid());
}

std::string ReadAll(TStreamFile& stream) {
  // One Read of up to 1000 bytes, enough for every value these tests use.
  std::string content(1000, '\0');
  std::size_t got = 0;
  EXPECT_TRUE(stream.Read(content.data(), content.size(), got));
  content.resize(got);
  return content;
}

TEST_F(NamedStreamsTest, StreamNamesOpenTheAttributeOrTheFile) {
  // A stream name opens that attribute. "::$DATA" and the bare path both read the file's own data.
  // A missing attribute or a missing file gives an invalid stream.
  TStreamFile zone(file_ + ":Zone.Identifier:$DATA");
  ASSERT_TRUE(zone.Valid());
  EXPECT_EQ(ReadAll(zone), "[ZoneTransfer]\r\nZoneId=3\r\n");
  TStreamFile data(file_ + "::$DATA");
  ASSERT_TRUE(data.Valid());
  EXPECT_EQ(ReadAll(data), "hello");
  TStreamFile plain(file_);
  EXPECT_EQ(ReadAll(plain), "hello");
  EXPECT_FALSE(TStreamFile(file_ + ":missing:$DATA").Valid());
  EXPECT_FALSE(TStreamFile(dir_.Path("missing.txt:Zone.Identifier:$DATA")).Valid());
}

TEST_F(NamedStreamsTest, AFileNamedLikeAStreamIsReadAsTheFile) {
  // When a file exists whose name is literally the stream form, that file wins over attribute x of
  // b.txt.
  const std::string odd = dir_.WriteFile("b.txt:x:$DATA", "literal");
  dir_.WriteFile("b.txt", "other");
  TStreamFile stream(odd);
  ASSERT_TRUE(stream.Valid());
  EXPECT_EQ(ReadAll(stream), "literal");
}

TEST_F(NamedStreamsTest, StreamNamesInTheAnsiCodePageReachTheUtf8Attribute) {
  // The attribute name is stored as UTF-8, and the first open uses those same bytes.
  dir_.SetAttribute("a.txt", "\xE9\x9F\xB3", "sound");  // a kanji, in UTF-8
  {
    TStreamFile utf8(file_ + ":\xE9\x9F\xB3:$DATA");
    EXPECT_EQ(ReadAll(utf8), "sound");
  }
  // With the code page scope active, a stream name is converted from that code page before the
  // lookup. That is why its different bytes for the same character reach the same attribute.
  TCodePageScope cp(TCodePage::Cp932);
  TStreamFile sjis(file_ + ":\x89\xB9:$DATA");  // the same kanji in Shift-JIS
  EXPECT_EQ(ReadAll(sjis), "sound");
}

}  // namespace
}  // namespace platform
