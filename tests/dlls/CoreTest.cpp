// The library core over a member source of its own: the reading entries (find with wildcards,
// the time and size getters, check, extract to memory) and the safe extractor. The source is an
// in-memory fake: the point is the core, whatever format a library reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/Extractor.h"
#include "tests/dlls/DllTestSupport.h"

namespace dlls {
namespace {

using dllstest::TTempDir;
using Names = std::vector<std::string>;

// Both times are in platform::TFileTime units and differ from each other, so the getter tests can
// tell which field each entry reads.
constexpr platform::TFileTime kWriteTime = 133000000000000000;  // 2022
constexpr platform::TFileTime kAccessTime = 133000000010000000;

// One member and its data; Data longer than Size plays a member whose data runs past what
// its header declares.
struct TFakeMember {
  TMember Member;
  std::string Data;
  // What CheckHeader and Read answer for this member before any data is given; kResultOk lets them
  // go on.
  std::int32_t HeaderResult = kResultOk;
  std::int32_t ReadResult = kResultOk;
};

// Builds a plain file member. Size follows the data and CompressedSize is half of it, so 11 bytes
// give 5. The CRC, method, attributes and DOS stamp are fixed so the info tests can expect them.
TFakeMember File(std::string name, std::string data) {
  TFakeMember fake;
  fake.Member.Name = std::move(name);
  fake.Member.Size = data.size();
  fake.Member.CompressedSize = data.size() / 2;
  fake.Member.Crc = 0x12345678;
  fake.Member.Method = "-lh5-";
  fake.Member.DosAttributes = kDosArchive;
  fake.Member.DosDate = (42 << 9) | (3 << 5) | 4;  // 2022-03-04
  fake.Member.DosTime = (5 << 11) | (6 << 5) | 7;  // 05:06:14
  fake.Data = std::move(data);
  return fake;
}

class TFakeSource final : public TMemberSource {
 public:
  // Numbers each member by its index, which Read and CheckHeader later use with at() to find its
  // fake. The listed copies are taken only after Position is set, so they carry it too.
  explicit TFakeSource(std::vector<TFakeMember> fakes) : fakes_(std::move(fakes)) {
    for (std::size_t i = 0; i < fakes_.size(); ++i) {
      fakes_[i].Member.Position = i;
      members_.push_back(fakes_[i].Member);
    }
  }
  const std::vector<TMember>& Members() const override { return members_; }
  // Answers the member's ReadResult when one is set. Otherwise it gives the data to the sink in
  // two pieces, the first half and then the rest ("hello world" goes as 5 then 6 bytes), and
  // answers kErrorUserCancel as soon as the sink returns false.
  std::int32_t Read(const TMember& member, const TSink& sink) override {
    const TFakeMember& fake = fakes_.at(member.Position);
    if (fake.ReadResult != kResultOk) return fake.ReadResult;
    // Two pieces, so that a sink stopping half-way is seen.
    const std::size_t half = fake.Data.size() / 2;
    const auto* data = reinterpret_cast<const std::uint8_t*>(fake.Data.data());
    // An empty or one-byte member has a zero first half, so only the second call is made.
    if (half > 0 && !sink(data, half)) return kErrorUserCancel;
    if (!sink(data + half, fake.Data.size() - half)) return kErrorUserCancel;
    return kResultOk;
  }
  std::int32_t CheckHeader(const TMember& member) override {
    return fakes_.at(member.Position).HeaderResult;
  }

 private:
  std::vector<TFakeMember> fakes_;
  std::vector<TMember> members_;
};

// Five members in this order: a.txt; the folder dir/; dir/b.txt with write and access times; the
// literally bracketed [x].dat; and huge.bin, whose sizes need more than 32 bits while its data is
// empty.
std::vector<TFakeMember> GoodMembers() {
  TFakeMember folder = File("dir/", "");
  folder.Member.Kind = TMemberKind::Directory;
  folder.Member.DosAttributes = kDosDirectory;
  TFakeMember timed = File("dir/b.txt", "bbbb");
  timed.Member.Times.Write = kWriteTime;
  timed.Member.Times.Access = kAccessTime;
  TFakeMember huge = File("huge.bin", "");
  huge.Member.Size = 5ull << 30;  // listed only: never read
  huge.Member.CompressedSize = 1ull << 32;
  return {File("a.txt", "hello world"), folder, timed, File("[x].dat", "x"), huge};
}

// The opener the entries get: "good", "bad-header" and "bad-data" are archives, anything else
// is not.
std::unique_ptr<TMemberSource> OpenFake(const std::string& path, std::int32_t& result) {
  // Each call builds fresh members, so a fault set for one path never reaches another. Index 0 is
  // a.txt, whose header is spoiled for "bad-header"; index 2 is dir/b.txt, whose data is spoiled
  // for "bad-data".
  std::vector<TFakeMember> members = GoodMembers();
  if (path == "bad-header") members[0].HeaderResult = kErrorBrokenArchive;
  if (path == "bad-data") members[2].ReadResult = kErrorFileCrc;
  if (path != "good" && path != "bad-header" && path != "bad-data") {
    result = kErrorUnknownType;
    return nullptr;
  }
  result = kResultOk;
  return std::make_unique<TFakeSource>(std::move(members));
}

const TReadingLibrary kFakeLibrary = {.Open = &OpenFake};

// Opens "good" when a test builds it and closes it when the test ends. A failed open leaves Handle
// null, which tests check before use.
struct THandle {
  HARC Handle = OpenArchiveEntry(kFakeLibrary, nullptr, "good", kOpenArchiveMode);
  ~THandle() { CloseArchiveEntry(Handle); }
};

// Collects the name of every member matching pattern, in the source's order. It calls
// FindFirstEntry once and then FindNextEntry until either answers anything other than kResultOk.
Names FindAll(HARC handle, const char* pattern) {
  Names found;
  TMemberInfo info{};
  for (std::int32_t result = FindFirstEntry(handle, pattern, &info); result == kResultOk;
       result = FindNextEntry(handle, &info)) {
    found.emplace_back(info.FileName);
  }
  return found;
}

TEST(CoreEntriesTest, FindFirstAndNextMatchWildcards) {
  const THandle archive;
  ASSERT_NE(archive.Handle, nullptr);
  // An empty pattern matches as "*" does. "*" also crosses "/", since "*.txt" finds dir/b.txt as
  // well.
  const std::pair<const char*, Names> cases[] = {
      {"*", {"a.txt", "dir/", "dir/b.txt", "[x].dat", "huge.bin"}},
      {"", {"a.txt", "dir/", "dir/b.txt", "[x].dat", "huge.bin"}},
      {"*.txt", {"a.txt", "dir/b.txt"}},
      {"dir/*", {"dir/", "dir/b.txt"}},
      {"?.txt", {"a.txt"}},
      {"[x].dat", {"[x].dat"}},  // literally named, though it reads as a class
      {"[ab].txt", {"a.txt"}},
      {"nothing*", {}},
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(FindAll(archive.Handle, pattern), expected) << pattern;
  }
  // After the last search ("nothing*") there is nothing left, even with a null info. The null
  // handle and the unknown archive are refused, not used.
  EXPECT_EQ(FindNextEntry(archive.Handle, nullptr), kNoMoreMembers);
  EXPECT_EQ(FindFirstEntry(nullptr, "*", nullptr), kErrorInternal);
  EXPECT_EQ(OpenArchiveEntry(kFakeLibrary, nullptr, "other", kOpenArchiveMode), nullptr);
  EXPECT_EQ(CloseArchiveEntry(nullptr), kErrorInternal);
}

TEST(CoreEntriesTest, FillsMemberInfoAndGetters) {
  const THandle archive;
  TMemberInfo info{};
  ASSERT_EQ(FindFirstEntry(archive.Handle, "a.txt", &info), kResultOk);
  EXPECT_EQ(info.OriginalSize, 11u);
  EXPECT_EQ(info.CompressedSize, 5u);
  EXPECT_EQ(info.Crc, 0x12345678u);
  // Ratio is the compressed size per thousand of the original: 5 * 1000 / 11 truncates to 454.
  EXPECT_EQ(info.Ratio, 454);
  EXPECT_EQ(info.Date, (42 << 9) | (3 << 5) | 4);
  EXPECT_EQ(info.Time, (5 << 11) | (6 << 5) | 7);
  EXPECT_STREQ(info.MethodText, "-lh5-");
  EXPECT_STREQ(info.AttributeText, "-a---");
  platform::TFileTime time = 0;
  EXPECT_EQ(GetWriteTimeEntry(archive.Handle, &time), 0);  // none known: the caller's DOS time

  ASSERT_EQ(FindFirstEntry(archive.Handle, "dir/b.txt", &info), kResultOk);
  EXPECT_EQ(GetWriteTimeEntry(archive.Handle, &time), 1);
  EXPECT_EQ(time, kWriteTime);
  EXPECT_EQ(GetAccessTimeEntry(archive.Handle, &time), 1);
  EXPECT_EQ(time, kAccessTime);
  // Only the write and access times were set for dir/b.txt, so the create time getter answers 0.
  EXPECT_EQ(GetCreateTimeEntry(archive.Handle, &time), 0);

  ASSERT_EQ(FindFirstEntry(archive.Handle, "huge.bin", &info), kResultOk);
  // 5 << 30 does not fit the 32-bit field, which holds UINT32_MAX instead; the 64-bit getters give
  // the full sizes.
  EXPECT_EQ(info.OriginalSize, UINT32_MAX);
  std::uint64_t size = 0;
  EXPECT_EQ(GetOriginalSizeEntry(archive.Handle, &size), 1);
  EXPECT_EQ(size, 5ull << 30);
  EXPECT_EQ(GetCompressedSizeEntry(archive.Handle, &size), 1);
  EXPECT_EQ(size, 1ull << 32);

  // A failed search leaves no current member, so the getters that follow answer 0.
  ASSERT_EQ(FindFirstEntry(archive.Handle, "nothing", &info), kNoMoreMembers);
  EXPECT_EQ(GetOriginalSizeEntry(archive.Handle, &size), 0);  // no current member
  EXPECT_EQ(GetWriteTimeEntry(archive.Handle, &time), 0);
}

TEST(CoreEntriesTest, CheckLooksAsDeepAsAsked) {
  struct TCase {
    const char* Archive;
    std::int32_t Mode;
    BOOL Valid;
  };
  // A rapid check only opens the archive, kCheckAll also checks every header, and kCheckFullCrc
  // also reads every member's data. So each spoiled archive fails only at the depth that reaches
  // its fault.
  const TCase cases[] = {
      {"good", kCheckAll | kCheckFullCrc, 1},
      {"other", kCheckRapid, 0},
      {"bad-header", kCheckRapid, 1},
      {"bad-header", kCheckAll, 0},
      {"bad-data", kCheckAll, 1},
      {"bad-data", kCheckAll | kCheckFullCrc, 0},
  };
  for (const TCase& test : cases) {
    EXPECT_EQ(CheckArchiveEntry(kFakeLibrary, test.Archive, test.Mode), test.Valid)
        << test.Archive << " " << test.Mode;
  }
}

TEST(CoreEntriesTest, ExtractsOneMemberToMemory) {
  struct TCase {
    const char* Line;
    std::uint32_t Size;
    std::int32_t Result;
    std::string Data;
  };
  // Line is the archive followed by one member name or pattern. Size is the buffer size the call
  // is told, while the buffer itself always holds 64 bytes.
  const TCase cases[] = {
      {"good a.txt", 64, kResultOk, "hello world"},
      {"good \"dir/*\"", 64, kResultOk, "bbbb"},  // the first file the pattern matches
      {"good a.txt", 5, kErrorBufferTooSmall, "hello"},
      {"good a.txt", 11, kResultOk, "hello world"},
      {"good dir/", 64, kErrorNoFiles, ""},  // a folder has no data
      {"good missing", 64, kErrorNoFiles, ""},
      {"other a.txt", 64, kErrorUnknownType, ""},
      {"bad-data dir/b.txt", 64, kErrorFileCrc, ""},
      {"good a.txt dir/b.txt", 64, kErrorCommandLine, ""},
      {"good", 64, kErrorCommandLine, ""},
  };
  for (const TCase& test : cases) {
    std::string buffer(64, '\0');
    // written starts at 99 so that a failing call must still set it to 0: the check below expects
    // an empty string for the error cases.
    std::uint32_t written = 99;
    std::uint16_t attribute = 0;
    EXPECT_EQ(ExtractMemEntry(kFakeLibrary, nullptr, test.Line,
                              reinterpret_cast<std::uint8_t*>(buffer.data()), test.Size, nullptr,
                              &attribute, &written),
              test.Result)
        << test.Line;
    EXPECT_EQ(buffer.substr(0, written), test.Data) << test.Line;
  }
}

// The extractor over a fake source with the given members, into dest.
std::int32_t Extract(std::vector<TFakeMember> fakes, const std::string& dest,
                     TOverwrite overwrite = TOverwrite::Refuse) {
  // The source lives only for this call, and the member pointers point into its list.
  TFakeSource source(std::move(fakes));
  std::vector<const TMember*> members;
  for (const TMember& member : source.Members()) members.push_back(&member);
  TExtractOptions options;
  options.Overwrite = overwrite;
  TReport report;
  const TProgress progress(nullptr);
  // Every member is extracted with no progress window; the report is dropped and only the result
  // code is checked.
  return ExtractMembers(source, members, dest, options, progress, report);
}

TEST(CoreExtractorTest, NeverWritesOutsideTheDestination) {
  // Each name either climbs out of the destination with ".." or is absolute.
  const char* const unsafeNames[] = {"../evil", "/tmp/evil", "a/../../evil", "./../evil"};
  for (const char* name : unsafeNames) {
    TTempDir dir;
    const std::string dest = dir / "dest";
    dllstest::MakeFolder(dest);
    // The safe member first: nothing at all is written when one member is unsafe.
    EXPECT_EQ(Extract({File("fine", "x"), File(name, "evil")}, dest), kErrorUnsafePath) << name;
    EXPECT_EQ(dllstest::ListDir(dest), Names{}) << name;
    // The parent holds only dest, so nothing landed beside it either.
    EXPECT_EQ(dllstest::ListDir(dir.Path()), Names{"dest"}) << name;
  }
}

TEST(CoreExtractorTest, NeverWritesThroughALink) {
  TTempDir dir;
  const std::string dest = dir / "dest";
  const std::string outside = dir / "outside";
  dllstest::MakeFolder(dest);
  dllstest::MakeFolder(outside);
  dllstest::WriteFile(outside + "/file", "keep");
  // dest/folder points to the outside folder and dest/file to a file there, so any write that
  // followed them would change outside.
  ASSERT_EQ(::symlink(outside.c_str(), (dest + "/folder").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/file").c_str(), (dest + "/file").c_str()), 0);

  // Even with Replace allowed, a path running through a linked folder is refused as unsafe.
  EXPECT_EQ(Extract({File("folder/new", "evil")}, dest, TOverwrite::Replace), kErrorUnsafePath);
  // The link counts as an existing file, so Refuse stops at it.
  EXPECT_EQ(Extract({File("file", "evil")}, dest, TOverwrite::Refuse), kErrorFileExists);
  // Replacing replaces the link itself.
  EXPECT_EQ(Extract({File("file", "new")}, dest, TOverwrite::Replace), kResultOk);
  // The target behind the link keeps its content, and outside gains no new file.
  EXPECT_EQ(dllstest::ListDir(outside), Names{"file"});
  EXPECT_EQ(dllstest::ReadFile(outside + "/file"), "keep");
  struct stat info {};
  // lstat looks at dest/file itself, so S_ISREG shows the link was replaced by a regular file.
  ASSERT_EQ(::lstat((dest + "/file").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(dllstest::ReadFile(dest + "/file"), "new");
}

TEST(CoreExtractorTest, NeverWritesMoreThanAMemberDeclares) {
  TTempDir dir;
  TFakeMember overlong = File("long", "declared+more");
  // The data "declared+more" has 13 bytes while the header declares 8, so the extractor answers
  // kErrorBrokenArchive and leaves no partial file.
  overlong.Member.Size = 8;
  EXPECT_EQ(Extract({overlong}, dir.Path()), kErrorBrokenArchive);
  EXPECT_EQ(dllstest::ListDir(dir.Path()), Names{});
}

TEST(CoreExtractorTest, TreatsExistingFilesAsAsked) {
  struct TCase {
    TOverwrite Overwrite;
    std::int32_t Result;
    Names Files;
    std::string Content;  // of "a.txt" afterwards
  };
  // Rename keeps the old file and writes the member under the next free name, with a numeric
  // suffix before the extension.
  const TCase cases[] = {
      {TOverwrite::Refuse, kErrorFileExists, {"a.txt"}, "old"},
      {TOverwrite::Replace, kResultOk, {"a.txt"}, "new"},
      {TOverwrite::Skip, kResultOk, {"a.txt"}, "old"},
      {TOverwrite::Rename, kResultOk, {"a.txt", "a_1.txt"}, "old"},
  };
  for (const TCase& test : cases) {
    TTempDir dir;
    dllstest::WriteFile(dir / "a.txt", "old");
    EXPECT_EQ(Extract({File("a.txt", "new")}, dir.Path(), test.Overwrite), test.Result);
    EXPECT_EQ(dllstest::ListDir(dir.Path()), test.Files);
    EXPECT_EQ(dllstest::ReadFile(dir / "a.txt"), test.Content);
  }
  TTempDir dir;
  dllstest::WriteFile(dir / "a.txt", "old");
  dllstest::WriteFile(dir / "a_1.txt", "older");
  // With a_1.txt taken as well, the counter goes on to a_2.txt.
  EXPECT_EQ(Extract({File("a.txt", "new")}, dir.Path(), TOverwrite::Rename), kResultOk);
  EXPECT_EQ(dllstest::ReadFile(dir / "a_2.txt"), "new");
}

TEST(CoreExtractorTest, MakesLinksFromTheHeaderOrTheData) {
  TTempDir dir;
  // A link member with empty data takes its target from LinkTarget; one with data and no
  // LinkTarget takes its target from the data.
  TFakeMember fromHeader = File("header-link", "");
  fromHeader.Member.Kind = TMemberKind::Symlink;
  fromHeader.Member.LinkTarget = "target-a";
  TFakeMember fromData = File("data-link", "target-b");
  fromData.Member.Kind = TMemberKind::Symlink;
  EXPECT_EQ(Extract({fromHeader, fromData}, dir.Path()), kResultOk);
  char target[64] = {};
  // readlink writes no terminating NUL. Reading at most 63 bytes into the zeroed array keeps the
  // last byte as one, and the array is zeroed again before the second read.
  ASSERT_GT(::readlink((dir / "header-link").c_str(), target, sizeof(target) - 1), 0);
  EXPECT_STREQ(target, "target-a");
  std::memset(target, 0, sizeof(target));
  ASSERT_GT(::readlink((dir / "data-link").c_str(), target, sizeof(target) - 1), 0);
  EXPECT_STREQ(target, "target-b");
}

}  // namespace
}  // namespace dlls
