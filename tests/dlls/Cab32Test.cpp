// CAB32.DLL with the command lines the CAB back-end composes: cabinets it packs are tested by
// cabextract and extracted by 7z and bsdtar; cabinets of other programs (stored, MSZIP, LZX,
// CP932 names) read as bsdtar reads them; the cabinet limits and "-f" give their codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "dlls/cab32/CabWriter.h"
#include "tests/dlls/CodecSamples.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

// Built on first call as a function-local static, so every test and helper in this file shares one
// loaded CAB32.DLL and looks up its entries through it.
const TLibrary& CabLibrary() {
  static const TLibrary library("CAB32.DLL");
  return library;
}

// Sends one command line through the library's "Cab" entry and returns what it gave back; the
// tests read its Result code and Output report text.
TCommandResult RunCab(const std::string& line) {
  return RunLibraryCommand(CabLibrary(), "Cab", line, nullptr);
}

// Walks the archive with FindFirst on "*" and then FindNext until either returns nonzero, then
// closes the handle. The names are sorted so comparisons do not depend on the order the cabinet
// stores them in. If the open fails, the list is empty, so an unreadable archive never equals a
// non-empty expected list.
std::vector<std::string> ListedNames(const std::string& archive) {
  const auto open = CabLibrary().Entry<TOpenArchiveEntry>("CabOpenArchive");
  const auto findFirst = CabLibrary().Entry<TFindFirstEntry>("CabFindFirst");
  const auto findNext = CabLibrary().Entry<TFindNextEntry>("CabFindNext");
  const auto close = CabLibrary().Entry<TCloseArchiveEntry>("CabCloseArchive");
  std::vector<std::string> names;
  HARC handle = open(nullptr, archive.c_str(), 0x00800002);
  if (handle == nullptr) return names;
  TMemberInfo info{};
  // The one TMemberInfo is refilled by each call, so only its FileName is copied out before the
  // next step.
  for (std::int32_t found = findFirst(handle, "*", &info); found == 0;
       found = findNext(handle, &info))
    names.emplace_back(info.FileName);
  close(handle);
  std::sort(names.begin(), names.end());
  return names;
}

// What a tree holds, contents only: a cabinet keeps DOS times (two-second steps).
std::map<std::string, std::string> Contents(const std::string& root) {
  std::map<std::string, std::string> files;
  // Only entries of kind 'f' are kept, so folders, including empty ones, do not take part in the
  // comparison.
  for (const auto& [path, entry] : ScanTree(root))
    if (entry.Kind == 'f') files[path] = entry.Content;
  return files;
}

class Cab32Test : public ::testing::Test {
 protected:
  // The tree mixes text that compresses, random bytes that do not, an empty file and a folder and
  // file with Japanese names, so one pack covers zero length and non-ASCII names.
  void SetUp() override {
    dir_.MakeFolder("src/日本語フォルダ");
    dir_.WriteFile("src/prose.txt", SampleText(80000, 1));
    dir_.WriteFile("src/noise.bin", RandomBytes(20000, 2));
    dir_.WriteFile("src/empty.txt", "");
    dir_.WriteFile("src/日本語フォルダ/曲 1.txt", SampleText(9000, 3));
    // Only the path is set here; no cabinet exists until a test packs one.
    archive_ = dir_ / "out.cab";
  }

  TTempDir dir_;
  std::string archive_;
};

// Packs the whole source tree recursively, then checks the cabinet three ways: cabextract's test
// mode, a full extraction by 7z and one by bsdtar, each compared with the source contents.
TEST_F(Cab32Test, PeersReadWhatItPacks) {
  const TCommandResult packed =
      RunCab("-a -r " + Quoted(archive_) + " " + Quoted(dir_ / "src/") + " " + Quoted("*"));
  ASSERT_EQ(packed.Result, 0) << packed.Output;
  const TToolResult tested = RunTool("cabextract -t " + ShellQuoted(archive_));
  EXPECT_EQ(tested.Status, 0) << tested.Output;
  const auto expected = Contents(dir_ / "src");
  const TToolResult by7z =
      RunTool("7z x -y -o" + ShellQuoted(dir_ / "by7z") + " " + ShellQuoted(archive_));
  ASSERT_EQ(by7z.Status, 0) << by7z.Output;
  EXPECT_EQ(Contents(dir_ / "by7z"), expected);
  MakeFolder(dir_ / "bybsdtar");
  const TToolResult byBsdtar =
      RunTool("bsdtar -xf " + ShellQuoted(archive_) + " -C " + ShellQuoted(dir_ / "bybsdtar"));
  ASSERT_EQ(byBsdtar.Status, 0) << byBsdtar.Output;
  EXPECT_EQ(Contents(dir_ / "bybsdtar"), expected);
  // MSZIP, not stored: the prose shrinks.
  EXPECT_LT(std::filesystem::file_size(archive_), 60000u);
  // Itself, with the back-end's extract line, and without folders (-j).
  TCommandResult extracted = RunCab("-x " + Quoted(archive_) + " " + Quoted(dir_ / "ours/"));
  ASSERT_EQ(extracted.Result, 0) << extracted.Output;
  EXPECT_EQ(Contents(dir_ / "ours"), expected);
  extracted = RunCab("-x -j " + Quoted(archive_) + " " + Quoted(dir_ / "flat/") + " " +
                     Quoted("日本語フォルダ/*"));
  ASSERT_EQ(extracted.Result, 0) << extracted.Output;
  // -j drops the stored folder, so only the leaf name lands in "flat".
  EXPECT_EQ(ListDir(dir_ / "flat"), std::vector<std::string>{"曲 1.txt"});
  // An existing file stays unless -o says to replace it.
  extracted = RunCab("-x -j " + Quoted(archive_) + " " + Quoted(dir_ / "flat/") + " " +
                     Quoted("日本語フォルダ/*"));
  // The same extraction into the now filled folder collides with the file the previous step wrote.
  EXPECT_EQ(extracted.Result, kErrorFileExists) << extracted.Output;
  extracted = RunCab("-x -o -j " + Quoted(archive_) + " " + Quoted(dir_ / "flat/") + " " +
                     Quoted("日本語フォルダ/*"));
  EXPECT_EQ(extracted.Result, 0) << extracted.Output;
  // ExtractMem gets the extract switches without a command word.
  const auto extract = CabLibrary().Entry<TExtractMemEntry>("CabExtractMem");
  std::vector<std::uint8_t> buffer(100000);
  std::uint32_t written = 0;
  const std::string line = " -i " + Quoted(archive_) + " " + Quoted("日本語フォルダ/曲 1.txt");
  // The line starts with a space and has no command word; the 100000-byte buffer is larger than
  // the 9000-byte member, so the call succeeds and written gives its length.
  ASSERT_EQ(extract(nullptr, line.c_str(), buffer.data(), 100000, nullptr, nullptr, &written), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), SampleText(9000, 3));
}

// The first pack stores prose.txt and 曲 1.txt. The second pack adds noise.bin and a rewritten
// prose.txt. The cabinet must then list three names, hold the new prose.txt and still hold the
// untouched 曲 1.txt.
TEST_F(Cab32Test, AddingKeepsTheOtherMembers) {
  const std::string pack = "-a " + Quoted(archive_) + " " + Quoted(dir_ / "src/") + " ";
  ASSERT_EQ(RunCab(pack + "prose.txt " + Quoted("日本語フォルダ/曲 1.txt")).Result, 0);
  dir_.WriteFile("src/prose.txt", "replaced");
  const TCommandResult added = RunCab(pack + "prose.txt noise.bin");
  ASSERT_EQ(added.Result, 0) << added.Output;
  EXPECT_EQ(ListedNames(archive_),
            (std::vector<std::string>{"noise.bin", "prose.txt", "日本語フォルダ/曲 1.txt"}));
  EXPECT_EQ(RunTool("cabextract -t " + ShellQuoted(archive_)).Status, 0);
  const TToolResult printed = RunTool("7z x -so " + ShellQuoted(archive_) + " prose.txt");
  EXPECT_EQ(printed.Output, "replaced");
  const TToolResult kept =
      RunTool("7z x -so " + ShellQuoted(archive_) + " " + ShellQuoted("日本語フォルダ/曲 1.txt"));
  EXPECT_EQ(kept.Output, SampleText(9000, 3));
}

// Reference cabinets from the test data: the listed names must match the table, and our extraction
// must equal bsdtar's extraction of the same file, with bsdtar told the header names are CP932.
TEST_F(Cab32Test, ReadsCabinetsOfOtherPrograms) {
  const std::string data = std::string(MUPAK_TEST_DATA_DIR) + "/cab/";
  const struct {
    const char* File;
    std::vector<std::string> Names;
  } cases[] = {
      {"cab_1.cab", {"dir1/file1", "dir2/file2", "empty"}},
      {"cab_2.cab", {"dir1/file1", "dir2/file2", "empty", "zero"}},
      {"cab_3.cab", {"dir1/file1", "dir2/file2", "empty", "zero"}},
      {"cab_filename_cp932.cab", {"表だよ/一覧表.txt", "表だよ/漢字.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string archive = data + c.File;
    EXPECT_EQ(ListedNames(archive), c.Names);
    // Each case extracts into its own folder, so one case's files cannot satisfy another case's
    // comparison.
    const std::string ours = dir_ / (std::string("ours-") + c.File + "/");
    const TCommandResult extracted = RunCab("-x " + Quoted(archive) + " " + Quoted(ours));
    ASSERT_EQ(extracted.Result, 0) << extracted.Output;
    const std::string peer = dir_ / (std::string("bsdtar-") + c.File);
    MakeFolder(peer);
    const TToolResult byBsdtar = RunTool("bsdtar --options hdrcharset=CP932 -xf " +
                                         ShellQuoted(archive) + " -C " + ShellQuoted(peer));
    ASSERT_EQ(byBsdtar.Status, 0) << byBsdtar.Output;
    EXPECT_EQ(Contents(ours), Contents(peer));
  }
}

TEST_F(Cab32Test, LimitsAndRefusals) {
  // A sparse file past 2 GiB: refused before anything is written.
  {
    const int fd = ::open((dir_ / "src/huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 2^31 + 1 bytes, one past 2 GiB; ftruncate makes the file sparse, so no data blocks are
    // written.
    ASSERT_EQ(::ftruncate(fd, (off_t{1} << 31) + 1), 0);
    ::close(fd);
  }
  TCommandResult result =
      RunCab("-a " + Quoted(archive_) + " " + Quoted(dir_ / "src/") + " huge.bin prose.txt");
  EXPECT_EQ(result.Result, kErrorTooLarge) << result.Output;
  EXPECT_FALSE(Exists(archive_));
  // Only "src" may remain in the scratch folder, so a refused pack must leave no partial cabinet
  // or temporary file beside it.
  EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{"src"});
  const struct {
    std::string Line;
    std::int32_t Code;
  } cases[] = {
      {"-f " + Quoted(archive_) + " " + Quoted(dir_ / "sfx/"), kErrorNotSupported},
      {"-x -Q " + Quoted(archive_) + " " + Quoted(dir_ / "o/"), kErrorCommandLine},
      {"-a " + Quoted(archive_) + " " + Quoted(dir_ / "src/") + " missing.txt", kErrorCannotRead},
      {"-x " + Quoted(dir_ / "src/prose.txt") + " " + Quoted(dir_ / "o/"), kErrorUnknownType},
      // An LZX cabinet that cabextract reads but libarchive (and 7z) here cannot decode: a
      // result, no crash and nothing written in place.
      {"-x " + Quoted(std::string(MUPAK_TEST_DATA_DIR) + "/cab/cab_lzx_16bit.cab") + " " +
           Quoted(dir_ / "lzx/"),
       kErrorBrokenArchive},
  };
  // Each refusal must give its own code and also a non-empty report.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    result = RunCab(c.Line);
    EXPECT_EQ(result.Result, c.Code) << result.Output;
    EXPECT_FALSE(result.Output.empty());
  }
  EXPECT_FALSE(Exists(dir_ / "lzx/lzx16.bin"));
  // A file that cannot be read fails the pack and leaves no cabinet.
  dir_.WriteFile("src/locked.txt", "secret");
  // Mode 0 leaves the file unreadable to anyone without privileges, which is why the pack below
  // runs unprivileged.
  ASSERT_EQ(::chmod((dir_ / "src/locked.txt").c_str(), 0), 0);
  // The scratch folder and src are opened up so the unprivileged run can still reach the files.
  OpenToEveryone({dir_.Path(), dir_ / "src"});
  // The report goes to stderr so a failing run shows it. The test expects RunUnprivileged to give
  // 0 when the pack fails with kErrorCannotRead.
  EXPECT_EQ(RunUnprivileged([&] {
              const TCommandResult failed = RunCab("-a " + Quoted(archive_) + " " +
                                                   Quoted(dir_ / "src/") + " prose.txt locked.txt");
              std::fprintf(stderr, "%s", failed.Output.c_str());
              return failed.Result == kErrorCannotRead;
            }),
            0);
  EXPECT_FALSE(Exists(archive_));
}

// kMaxFiles items pass and one more is refused. Sizes of 0x40000000 and 0x3FFFFFFF sum to
// 0x7FFFFFFF (2^31 − 1) and pass. Raising the second to 0x40000000 makes exactly 2^31 (2 GiB),
// which is refused with a message naming that limit.
TEST(CabLimitsTest, CountAndSizeAreBounded) {
  std::vector<dlls::TPackItem> files(dlls::cab::kMaxFiles);
  EXPECT_TRUE(dlls::cab::CheckLimits(files).Ok());
  files.emplace_back();
  EXPECT_EQ(dlls::cab::CheckLimits(files).Code, kErrorTooLarge);
  files.resize(2);
  files[0].Stat.st_size = 0x40000000;
  files[1].Stat.st_size = 0x3FFFFFFF;
  EXPECT_TRUE(dlls::cab::CheckLimits(files).Ok());
  files[1].Stat.st_size = 0x40000000;
  const dlls::TResult tooLarge = dlls::cab::CheckLimits(files);
  EXPECT_EQ(tooLarge.Code, kErrorTooLarge);
  EXPECT_NE(tooLarge.Message.find("2 GiB"), std::string::npos) << tooLarge.Message;
}

}  // namespace
}  // namespace dllstest
