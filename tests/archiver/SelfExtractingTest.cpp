// Self-extracting files that the TAR, YZ1 and 7z back-ends write themselves: stub (and 7z's
// configuration file), archive and YZ1's length, byte for byte; the output's name beside the
// archive or in an output folder; the refusals and missing stubs, raised before any file is
// touched. No library is called and the archive stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/Registry.h"
#include "tests/archiver/BackEndCases.h"

namespace {

using archiver::TArchiverOptions;
using archiver::TBZ232;
using archiver::TSevenZip32;
using archiver::TTar32;
using archiver::TTgz32;
using archiver::TYZ1;
using namespace mupak::testing;

// An unset PATH gives an empty string, so the new PATH then ends with a trailing separator.
std::string PathVariable() {
  const char* path = std::getenv("PATH");
  return path ? path : "";
}

// Names are sorted so the comparison does not depend on directory order. directory_iterator throws
// if the folder is missing.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The 7z sfx module and configuration file are reset after every test, so one test's choice cannot
// leak into the next.
class SelfExtractingTest : public BackEndTest {
 protected:
  void TearDown() override {
    TSevenZip32::SetSfxModule("");
    TSevenZip32::SetSfxConfigFile("");
    BackEndTest::TearDown();
  }
};

// Each stub's content is its own file name, so the output's first bytes show which stub was
// chosen.
struct TSfxCase {
  const char* Name;
  TBackEndFactory Make;
  const char* Variant;
  std::vector<std::string> Stubs;  // on the search path, each holding its own name
  std::function<void(TArchiverOptions&)> Set;
  bool IntoFolder;
  std::string Output;    // relative to the archive's folder or the output folder
  std::string Expected;  // "{archive}" stands for the archive's bytes
};

// The YZ1 Win32 cases take yzw32cui.sfx ahead of yzdec.exe, and DOS takes yzdos16.sfx. 7z takes
// 7z.sfx even with 7zS.sfx present. YZ1 alone appends the archive length, four bytes big-endian,
// so the 10-byte archive ends in 00 00 00 0A. gw 1 asks for Win32.
TEST_F(SelfExtractingTest, StubThenArchive) {
  const auto win32 = [](TArchiverOptions& o) { o.gw = 1; };
  const std::string length10("\0\0\0\x0a", 4);
  const std::vector<TSfxCase> cases = {
      {"tar beside the archive",
       Make<TTar32>(),
       "tar",
       {"kmtarsef.exe"},
       Unset,
       false,
       "a.EXE",
       "kmtarsef.exe{archive}"},
      {"tar into a folder",
       Make<TTar32>(),
       "tar",
       {"kmtarsef.exe"},
       Unset,
       true,
       "a.EXE",
       "kmtarsef.exe{archive}"},
      {"tgz",
       Make<TTgz32>(),
       "tar",
       {"kmtarsef.exe"},
       Unset,
       true,
       "a.EXE",
       "kmtarsef.exe{archive}"},
      {"yz1 Win32",
       Make<TYZ1>(),
       "yz1",
       {"yzw32cui.sfx", "yzdec.exe", "yzdos16.sfx"},
       win32,
       false,
       "a.exe",
       "yzw32cui.sfx{archive}" + length10},
      {"yz1 Win32 with the other stub",
       Make<TYZ1>(),
       "yz1",
       {"yzdec.exe", "yzdos16.sfx"},
       win32,
       true,
       "a.exe",
       "yzdec.exe{archive}" + length10},
      {"yz1 DOS",
       Make<TYZ1>(),
       "yz1",
       {"yzw32cui.sfx", "yzdos16.sfx"},
       Unset,
       true,
       "a.exe",
       "yzdos16.sfx{archive}" + length10},
      {"7z",
       Make<TSevenZip32>(),
       "7z",
       {"7z.sfx", "7zS.sfx"},
       win32,
       false,
       "a.exe",
       "7z.sfx{archive}"},
      {"7z into a folder",
       Make<TSevenZip32>(),
       "7z",
       {"7z.sfx"},
       win32,
       true,
       "a.exe",
       "7z.sfx{archive}"},
  };
  for (const TSfxCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLibraries fakes({c.Variant});
    TTempFolder stubs;
    for (const std::string& stub : c.Stubs) stubs.Write(stub, stub);
    // The stub folder comes first on PATH, which is where the back ends find their stubs.
    TEnvVar path("PATH", stubs.Path() + ":" + PathVariable());
    // The archive holds a NUL and a 0xff byte, so only a byte-exact copy matches.
    const std::string archiveBytes("ARCHIVE\0\xff!", 10);
    const std::string archive = fakes.Work().Write("dir/a.arc", archiveBytes);
    std::filesystem::create_directories(fakes.Work() / "out");
    // An empty folder asks for the output beside the archive, in dir.
    const std::string folder = c.IntoFolder ? fakes.Work() / "out" : "";
    const auto backEnd = c.Make();
    TArchiverOptions options;
    c.Set(options);
    // The line starts non-empty to prove MakeSfx clears it.
    std::string line = "unchanged";
    EXPECT_EQ(backEnd->MakeSfx(nullptr, archive, options, folder, line, {}), 0);
    EXPECT_EQ(line, "");
    const std::string output =
        (c.IntoFolder ? fakes.Work() / "out" : fakes.Work() / "dir") + "/" + c.Output;
    EXPECT_EQ(ReadFile(output), Substitute(c.Expected, "{archive}", archiveBytes));
    EXPECT_EQ(ReadFile(archive), archiveBytes);
    // The self-extracting file is built without calling the library at all.
    EXPECT_TRUE(fakes.Calls().empty());
    FreeAllBindings();
  }
}

// For 1000 archive bytes the tail is 0x3E8 big-endian, 00 00 03 E8. It starts at offset 1004,
// after the 4-byte stub and the archive.
TEST_F(SelfExtractingTest, Yz1EndsWithTheArchivesLengthBigEndian) {
  TFakeLibraries fakes({"yz1"});
  TTempFolder stubs;
  stubs.Write("yzdos16.sfx", "STUB");
  TEnvVar path("PATH", stubs.Path() + ":" + PathVariable());
  const std::string archive = fakes.Work().Write("a.yz1", std::string(1000, 'y'));
  TYZ1 yz1;
  std::string line;
  ASSERT_EQ(yz1.MakeSfx(nullptr, archive, TArchiverOptions(), "", line, {}), 0);
  const std::string written = ReadFile(fakes.Work() / "a.exe");
  ASSERT_EQ(written.size(), 4u + 1000u + 4u);
  EXPECT_EQ(written.substr(1004), std::string("\x00\x00\x03\xE8", 4));
}

TEST_F(SelfExtractingTest, SevenZipTakesTheChosenModuleAndTheConfigurationFile) {
  TFakeLibraries fakes({"7z"});
  TTempFolder stubs;
  stubs.Write("7z.sfx", "DEFAULT");
  stubs.Write("7zSD.sfx", "CHOSEN");
  TEnvVar path("PATH", stubs.Path() + ":" + PathVariable());
  const std::string config = fakes.Work().Write("config.txt", ";!@Install@!UTF-8!\n");
  const std::string archive = fakes.Work().Write("a.7z", "7z-ARCHIVE");
  // The chosen module replaces 7z.sfx, and the configuration file's bytes go between the module
  // and the archive.
  TSevenZip32::SetSfxModule("7zSD.sfx");
  TSevenZip32::SetSfxConfigFile(config);
  TArchiverOptions options;
  options.gw = 1;
  TSevenZip32 sevenZip;
  std::string line;
  ASSERT_EQ(sevenZip.MakeSfx(nullptr, archive, options, "", line, {}), 0);
  EXPECT_EQ(ReadFile(fakes.Work() / "a.exe"), "CHOSEN;!@Install@!UTF-8!\n7z-ARCHIVE");
}

// The 7-Zip registry key must not be readable here, and the failed read leaves the out parameter
// as it was.
TEST_F(SelfExtractingTest, TheRegistryKnowsNo7ZipFolder) {
  std::string folder = "kept";
  EXPECT_FALSE(platform::RegistryReadString(platform::TRegistryRoot::rrLocalMachine,
                                            "SOFTWARE\\7-ZIP", "Path", folder));
  EXPECT_EQ(folder, "kept");
}

struct TRefusalCase {
  const char* Name;
  TBackEndFactory Make;
  const char* Variant;
  std::vector<std::string> Stubs;
  std::function<void(TArchiverOptions&)> Set;
  std::string Message;
  // This marks the cases expected in the ESfxNoRequiredFile handler rather than the general
  // EArchiver one.
  bool NoRequiredFile;  // raised as ESfxNoRequiredFile
};

// bzip2 and 16-bit 7z (gw unset or 0) are refused even when the stub is missing, so these checks
// come before the stub lookup. Missing tar and 7z stubs raise ESfxNoRequiredFile, while the
// missing YZ1 stubs raise a plain EArchiver.
TEST_F(SelfExtractingTest, RefusalsAndMissingStubsTouchNoFile) {
  const auto win32 = [](TArchiverOptions& o) { o.gw = 1; };
  const std::vector<TRefusalCase> cases = {
      {"bzip2",
       Make<TBZ232>(),
       "tar",
       {"kmtarsef.exe"},
       Unset,
       "BZ2 形式書庫は自己解凍形式にできません。",
       false},
      {"bzip2 before the stub",
       Make<TBZ232>(),
       "tar",
       {},
       Unset,
       "BZ2 形式書庫は自己解凍形式にできません。",
       false},
      {"tar without its stub",
       Make<TTar32>(),
       "tar",
       {},
       Unset,
       "tar/tgz 書庫からの自己解凍書庫の作成には 'kmtarsef.exe' ファイルが必要です。",
       true},
      {"7z 16-bit",
       Make<TSevenZip32>(),
       "7z",
       {"7z.sfx"},
       Unset,
       "16bit SFX を作成することはできません。",
       false},
      {"7z 16-bit before the module",
       Make<TSevenZip32>(),
       "7z",
       {},
       [](TArchiverOptions& o) { o.gw = 0; },
       "16bit SFX を作成することはできません。",
       false},
      {"7z without its module",
       Make<TSevenZip32>(),
       "7z",
       {"7zS.sfx"},
       win32,
       "7z 書庫からの自己解凍書庫の作成には '7z.sfx' ファイルが必要です。",
       true},
      {"yz1 Win32 without stubs",
       Make<TYZ1>(),
       "yz1",
       {"yzdos16.sfx"},
       win32,
       "yz1 書庫からのWin32自己解凍書庫の作成には yzw32cui.sfx か yzdec.exe が必要です。",
       false},
      {"yz1 DOS without its stub",
       Make<TYZ1>(),
       "yz1",
       {"yzw32cui.sfx", "yzdec.exe"},
       Unset,
       "yz1 書庫からのDOS自己解凍書庫の作成には yzdos16.sfx が必要です。",
       false},
  };
  for (const TRefusalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLibraries fakes({c.Variant});
    TTempFolder stubs;
    for (const std::string& stub : c.Stubs) stubs.Write(stub, stub);
    TEnvVar path("PATH", stubs.Path() + ":" + PathVariable());
    const std::string archive = fakes.Work().Write("dir/a.arc", "ARCHIVE");
    const auto backEnd = c.Make();
    TArchiverOptions options;
    c.Set(options);
    std::string line = "unchanged";
    try {
      backEnd->MakeSfx(nullptr, archive, options, "", line, {});
      // This is reached only if MakeSfx returns without throwing.
      ADD_FAILURE() << "no error";
    } catch (const archiver::ESfxNoRequiredFile& e) {
      EXPECT_TRUE(c.NoRequiredFile);
      EXPECT_EQ(e.Message(), c.Message);
    } catch (const archiver::EArchiver& e) {
      EXPECT_FALSE(c.NoRequiredFile);
      EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_EQ(line, "unchanged");
    // Only the archive remains in dir, which shows no partial output was written before the error.
    EXPECT_EQ(Listing(fakes.Work() / "dir"), std::vector<std::string>{"a.arc"});
    EXPECT_TRUE(fakes.Calls().empty());
    FreeAllBindings();
  }
}

}  // namespace
