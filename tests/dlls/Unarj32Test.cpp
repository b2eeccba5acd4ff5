// UNARJ32J.DLL with the command lines the LHA back-end composes, on archives the arj program
// makes while the test runs: extraction of every method, listing, checking, the reading
// entries, and the codes of what it refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/dlls/CodecSamples.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

// The function-local static builds one TLibrary on first call, and every test in the file reuses
// it, both for command lines and for direct entries.
const TLibrary& UnarjLibrary() {
  static const TLibrary library("UNARJ32J.DLL");
  return library;
}

// Runs one command line through the library's "Unarj" command entry with no window handle. The
// result carries the return code and the text output that the assertions print on failure.
TCommandResult RunUnarj(const std::string& line) {
  return RunLibraryCommand(UnarjLibrary(), "Unarj", line, nullptr);
}

// Each test gets a fresh temporary folder holding a source tree of four files, packed on demand by
// the arj program. The tree includes an empty file and a file under a folder with a Japanese name.
class Unarj32Test : public ::testing::Test {
 protected:
  // These sizes and seeds are checked later. 60000 is the expected original size of prose.txt, and
  // SampleText(7000, 3) is regenerated to compare the in-memory extraction.
  void SetUp() override {
    dir_.MakeFolder("src/sub/日本語");
    dir_.WriteFile("src/prose.txt", SampleText(60000, 1));
    dir_.WriteFile("src/noise.bin", RandomBytes(20000, 2));
    dir_.WriteFile("src/empty.txt", "");
    dir_.WriteFile("src/sub/日本語/表示.txt", SampleText(7000, 3));
  }

  // Runs arj from inside src, so stored names are relative, e.g. "sub/日本語/表示.txt". The timeout
  // bounds a hung tool. A nonzero status fails the test, but the archive path is still returned.
  std::string Arj(const std::string& switches, const std::string& name) {
    const std::string archive = dir_ / name;
    const TToolResult packed =
        RunTool("cd " + ShellQuoted(dir_ / "src") + " && timeout 120 arj a -r -y " + switches +
                " " + ShellQuoted(archive) + " '*'");
    EXPECT_EQ(packed.Status, 0) << packed.Output;
    return archive;
  }

  // Keeps only regular files of a scanned tree, so folder entries and their times play no part in
  // the comparisons.
  TTree Files(const std::string& root) {
    TTree files;
    for (const auto& [path, entry] : ScanTree(root))
      if (entry.Kind == 'f') files[path] = entry;
    return files;
  }

  TTempDir dir_;
};

// For each of -m0 through -m4 the tree is packed and then extracted with the back-end's "x" line.
// Each method gets its own archive and output folder, so files left by one method cannot make a
// later comparison pass.
TEST_F(Unarj32Test, ExtractsEveryMethodWithTheBackEndsLine) {
  const TTree expected = Files(dir_ / "src");
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE(method);
    const std::string archive =
        Arj("-m" + std::to_string(method), "m" + std::to_string(method) + ".arj");
    // The trailing "/" marks the destination as a folder in the command line.
    const std::string out = dir_ / ("out" + std::to_string(method) + "/");
    const TCommandResult result =
        RunUnarj("x" + kBackEndSwitches + Quoted(archive) + " " + Quoted(out));
    ASSERT_EQ(result.Result, 0) << result.Output;
    EXPECT_EQ(Files(out), expected);
  }
}

TEST_F(Unarj32Test, ListsChecksAndExtractsChosenMembers) {
  const std::string archive = Arj("-m1", "a.arj");
  // The listing must show the member with its folder path, and a count of "4 files", which
  // includes the empty file.
  TCommandResult result = RunUnarj("l" + kBackEndSwitches + Quoted(archive));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_NE(result.Output.find("sub/日本語/表示.txt"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("4 files"), std::string::npos) << result.Output;
  result = RunUnarj("t" + kBackEndSwitches + Quoted(archive));
  EXPECT_EQ(result.Result, 0) << result.Output;
  // Names and wildcards choose; "-jx" leaves out; "e" drops the folders.
  const std::string out = dir_ / "chosen/";
  result = RunUnarj("e" + kBackEndSwitches + "-jx*.bin " + Quoted(archive) + " " + Quoted(out) +
                    " " + Quoted("sub/*") + " " + Quoted("noise.bin"));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(ListDir(out), std::vector<std::string>{"表示.txt"});
  // An existing file stays unless "-c1" (or "-m1") says to replace it.
  result = RunUnarj("e" + kBackEndSwitches + Quoted(archive) + " " + Quoted(out) + " " +
                    Quoted("sub/*"));
  // This second run meets the 表示.txt written just above, so it must stop with kErrorFileExists
  // instead of overwriting.
  EXPECT_EQ(result.Result, kErrorFileExists) << result.Output;
  result = RunUnarj("e" + kBackEndSwitches + "-c1 " + Quoted(archive) + " " + Quoted(out) + " " +
                    Quoted("sub/*"));
  EXPECT_EQ(result.Result, 0) << result.Output;
}

TEST_F(Unarj32Test, RefusalsGiveTheirCodes) {
  const std::string archive = Arj("-m1", "a.arj");
  // Packed with a "-g" switch; extracting it without a matching switch is expected to give
  // kErrorPassword.
  const std::string garbled = Arj("-gsecret", "g.arj");
  std::string damaged = ReadFile(archive);
  // XOR with 0x55 always changes the byte. The case table expects the "t" check of this copy to
  // fail with kErrorFileCrc.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  WriteFile(dir_ / "damaged.arj", damaged);
  // Plain text under an .arj name, used for the kErrorUnknownType case.
  WriteFile(dir_ / "text.arj", "no archive at all");
  const struct {
    std::string Line;
    std::int32_t Code;
  } cases[] = {
      {"u" + kBackEndSwitches + Quoted(archive) + " " + Quoted(dir_ / "src/") + " prose.txt",
       kErrorNotSupported},
      {"d" + kBackEndSwitches + Quoted(archive) + " prose.txt", kErrorNotSupported},
      {"x" + kBackEndSwitches + "-Q " + Quoted(archive) + " " + Quoted(dir_ / "o/"),
       kErrorCommandLine},
      {"x" + kBackEndSwitches + Quoted(garbled) + " " + Quoted(dir_ / "g/") + " prose.txt",
       kErrorPassword},
      {"t" + kBackEndSwitches + Quoted(dir_ / "damaged.arj"), kErrorFileCrc},
      {"x" + kBackEndSwitches + Quoted(dir_ / "text.arj") + " " + Quoted(dir_ / "t/"),
       kErrorUnknownType},
      {"x" + kBackEndSwitches + Quoted(archive) + " " + Quoted(dir_ / "n/") + " nothing.txt",
       kErrorNoFiles},
  };
  // Every case must give its own code and also some output text. SCOPED_TRACE shows which line
  // failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const TCommandResult result = RunUnarj(c.Line);
    EXPECT_EQ(result.Result, c.Code) << result.Output;
    EXPECT_FALSE(result.Output.empty());
  }
}

// Calls the exported entries directly instead of through command lines: open, enumerate, close,
// then check, then extract to memory.
TEST_F(Unarj32Test, ReadingEntries) {
  const std::string archive = Arj("-m4", "a.arj");
  const TLibrary& library = UnarjLibrary();
  const auto open = library.Entry<TOpenArchiveEntry>("UnarjOpenArchive");
  const auto findFirst = library.Entry<TFindFirstEntry>("UnarjFindFirst");
  const auto findNext = library.Entry<TFindNextEntry>("UnarjFindNext");
  const auto close = library.Entry<TCloseArchiveEntry>("UnarjCloseArchive");
  const auto check = library.Entry<TCheckArchiveEntry>("UnarjCheckArchive");
  const auto extract = library.Entry<TExtractMemEntry>("UnarjExtractMem");
  // The handle from open is what FindFirst and FindNext walk, and close must be given it at the
  // end. Opening a file that is not an archive gives null.
  HARC handle = open(nullptr, archive.c_str(), 0x00800002);
  ASSERT_NE(handle, nullptr);
  TMemberInfo info{};
  std::vector<std::string> names;
  // A return of 0 means info was filled with the next member; any other value ends the loop. The
  // same info record is reused for every member.
  for (std::int32_t found = findFirst(handle, "*", &info); found == 0;
       found = findNext(handle, &info)) {
    names.emplace_back(info.FileName);
    // The archive was packed with -m4, so prose.txt must report method text "Method4" and its
    // 60000-byte size.
    if (names.back() == "prose.txt") {
      EXPECT_EQ(info.OriginalSize, 60000u);
      EXPECT_STREQ(info.MethodText, "Method4");
    }
  }
  // Names are sorted before comparing, so the enumeration order does not matter.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.txt", "noise.bin", "prose.txt",
                                             "sub/日本語/表示.txt"}));
  EXPECT_EQ(close(handle), 0);
  // A valid archive must give a nonzero result in both check modes. The text file must give 0.
  EXPECT_NE(check(archive.c_str(), kCheckArchiveModeLha), 0);
  EXPECT_NE(check(archive.c_str(), kCheckFullCrc), 0);
  WriteFile(dir_ / "text.arj", "no archive at all");
  EXPECT_EQ(check((dir_ / "text.arj").c_str(), kCheckArchiveModeLha), 0);
  EXPECT_EQ(open(nullptr, (dir_ / "text.arj").c_str(), 0x00800002), nullptr);

  // ExtractMem gets the back-end's line without a command word.
  std::vector<std::uint8_t> buffer(100000);
  std::uint32_t written = 0;
  // ExtractMem's line starts with the switches, not a command word. The member is named by its
  // full stored path.
  const std::string line = kBackEndSwitches + Quoted(archive) + " " + Quoted("sub/日本語/表示.txt");
  // The 100000-byte buffer is far larger than the 7000-byte member. The count stored in written is
  // used to cut the buffer before comparing.
  ASSERT_EQ(extract(nullptr, line.c_str(), buffer.data(), 100000, nullptr, nullptr, &written), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), SampleText(7000, 3));
}

}  // namespace
}  // namespace dllstest
