// The TAR, 7z and RAR back-ends and the facade end to end through our real TAR32.DLL,
// 7-zip32.dll and UNRAR32.DLL (the loader pointed at the build folder): pack, extract, delete,
// list with the 64-bit tail completed, extract to memory, check, and the type by extension and
// by content. GNU tar and 7z check what is written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <set>

#include "archiver/ARCHIVES.h"
#include "archiver/backends/RAR32.h"
#include "archiver/backends/SZIP32.h"
#include "archiver/backends/TAR32.h"
#include "platform/FileTime.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "tests/ScratchFolder.h"
#include "tests/TestFiles.h"

namespace {

using archiver::FileSpec;
using archiver::TArchiveFile;
using archiver::TArchiver;
using archiver::TArchiverOptions;
using archiver::TArchiverType;
using archiver::TDetectMode;
using archiver::TRar32;
using archiver::TSevenZip32;
using archiver::TTar32;
using archiver::TTgz32;
using mupak::testing::ReadFile;
using mupak::testing::TScratchFolder;
namespace dllapi = archiver::dllapi;

// Runs the command through popen with stderr merged and a UTF-8 C locale, so that names such as
// 日本語.mp3 come back as written; the exit status is not read, so callers judge by output, and a
// failed popen gives an empty string.
std::string Shell(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = ::popen(("export LC_ALL=C.UTF-8; " + command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

class LibarchiveLibrariesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Freed first so this test binds afresh under the fixture's search scope; a missing library
    // skips the test rather than failing it.
    FreeAll();
    for (const char* library : {"TAR32.DLL", "7-zip32.dll", "UNRAR32.DLL"}) {
      if (!platform::FileExists(std::string(MUPAK_BUILD_DIR) + "/" + library)) {
        GTEST_SKIP() << library << " is not built in " << MUPAK_BUILD_DIR;
      }
    }
    // The members are a name with a space, a non-ASCII name, and a 50000-byte file in a subfolder,
    // which the size checks use.
    dir_.WriteFile("album/01 one.mp3", "one");
    dir_.WriteFile("album/日本語.mp3", "二");
    dir_.WriteFile("album/sub/x.mp3", std::string(50000, 'x'));
    // A fixed write time, so that round-trip time comparisons do not depend on the clock.
    dir_.SetWriteTime("album/01 one.mp3", 2021, 5, 6, 7, 8, 10);
    dir_.MakeFolder("out");
  }
  void TearDown() override { FreeAll(); }
  static void FreeAll() {
    TTar32::FreeDLL();
    TSevenZip32::FreeDLL();
    TRar32::FreeDLL();
  }

  // The 4096-byte output size gives Output() a buffer for the failure messages below to print.
  std::unique_ptr<TArchiveFile> Facade(const std::string& archive) {
    auto facade = std::make_unique<TArchiveFile>();
    facade->SetFileName(archive);
    facade->SetOutputSize(4096);
    return facade;
  }
  // The base folder ends in '/' and the names are relative to it, so the members are stored as the
  // keys List returns: "01 one.mp3", "日本語.mp3" and "sub/x.mp3".
  std::int32_t PackAlbum(TArchiveFile& facade) {
    return facade.Pack(nullptr, nullptr, dir_.Path("album") + "/",
                       {FileSpec(framework::TStringList{"01 one.mp3", "日本語.mp3", "sub/x.mp3"})});
  }

  // The names, sizes and write times FindFirst/FindNext give, with the tail completed.
  static std::map<std::string, std::pair<std::uint64_t, platform::TFileTime>> List(
      TArchiver& archiver, const std::string& archive) {
    std::map<std::string, std::pair<std::uint64_t, platform::TFileTime>> members;
    // If the open fails, the failure is recorded and an empty map is returned, so the callers'
    // at() lookups throw instead of reading stale data.
    const dllapi::HARC handle = archiver.OpenArchive(nullptr, archive, dllapi::kOpenArchiveMode);
    EXPECT_NE(handle, nullptr) << archive;
    if (handle == nullptr) return members;
    dllapi::TMemberInfo info{};
    // FindFirst and FindNext return 0 while a member is found; any other value ends the loop.
    // Members are keyed by name, so a repeated name keeps its last entry.
    for (std::int32_t found = archiver.FindFirst(handle, "*", info); found == 0;
         found = archiver.FindNext(handle, info)) {
      members[info.FileName] = {info.OriginalSize64, info.WriteTime};
    }
    archiver.CloseArchive(handle);
    return members;
  }

  static platform::TFileTime WriteTimeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Converted to the same TFileTime type the listing gives, so member times and file times
    // compare directly.
    return platform::TimespecToFileTime(info.st_mtim);
  }

  // Points the library loader at the build folder for the whole lifetime of the fixture.
  platform::TLibrarySearchScope search_{{MUPAK_BUILD_DIR}};
  TScratchFolder dir_;
};

TEST_F(LibarchiveLibrariesTest, TgzThroughTheFacadeAndTheBackEnd) {
  const std::string archive = dir_.Path("out/album.tgz");
  auto facade = Facade(archive);
  // The .tgz extension alone selects atTgz.
  ASSERT_EQ(facade->ArchiverType(), TArchiverType::atTgz);
  ASSERT_EQ(PackAlbum(*facade), 0) << facade->Output().data();
  EXPECT_EQ(Shell("tar -xOzf '" + archive + "' '日本語.mp3'"), "二");
  // By content, also behind a name that says nothing.
  std::filesystem::copy_file(archive, dir_.Path("out/album.exe"));
  // Even in dmByExtension mode, an .exe name holding the tgz data comes out as atTgz.
  EXPECT_EQ(TArchiveFile::DetectArchiveType(dir_.Path("out/album.exe"), TDetectMode::dmByExtension),
            TArchiverType::atTgz);

  TArchiver& tgz = *facade->Archiver();
  const auto members = List(tgz, archive);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members.at("sub/x.mp3").first, 50000u);
  EXPECT_EQ(members.at("01 one.mp3").second, WriteTimeOf(dir_.Path("album/01 one.mp3")));

  std::string line;
  // An empty name list extracts every member.
  ASSERT_EQ(tgz.Extract(nullptr, archive, TArchiverOptions(), dir_.Path("out/x") + "/", {}, false,
                        line, {}),
            0)
      << line;
  EXPECT_EQ(ReadFile(dir_.Path("out/x/sub/x.mp3")), std::string(50000, 'x'));
  EXPECT_EQ(WriteTimeOf(dir_.Path("out/x/01 one.mp3")), WriteTimeOf(dir_.Path("album/01 one.mp3")));

  // Sixteen bytes are more than the three UTF-8 bytes of 二; written reports how many bytes were
  // filled.
  std::vector<std::uint8_t> buffer(16);
  std::uint32_t written = 0;
  EXPECT_EQ(tgz.ExtractToMemory(nullptr, archive, TArchiverOptions(), "日本語.mp3", buffer.data(),
                                static_cast<std::uint32_t>(buffer.size()), &written, line),
            0)
      << line;
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), "二");
  // A sound archive checks as non-zero, while its first half alone checks as 0.
  EXPECT_NE(tgz.CheckArchive(archive, dllapi::kCheckFullCrc, 0), 0);
  std::string cut = ReadFile(archive);
  mupak::testing::WriteFile(dir_.Path("out/cut.tgz"), cut.substr(0, cut.size() / 2));
  EXPECT_EQ(tgz.CheckArchive(dir_.Path("out/cut.tgz"), dllapi::kCheckFullCrc, 0), 0);
}

TEST_F(LibarchiveLibrariesTest, SevenZipPacksExtractsAndDeletes) {
  const std::string archive = dir_.Path("out/album.7z");
  auto facade = Facade(archive);
  ASSERT_EQ(facade->ArchiverType(), TArchiverType::at7z);
  ASSERT_EQ(PackAlbum(*facade), 0) << facade->Output().data();
  // 7z's own test must report success, so the archive is readable by a tool outside this code.
  EXPECT_NE(Shell("7z t '" + archive + "'").find("Everything is Ok"), std::string::npos);

  TArchiver& sevenZip = *facade->Archiver();
  std::string line;
  TArchiverOptions options;
  // Delete takes the same base folder and the relative member name used when packing.
  ASSERT_EQ(sevenZip.Delete(nullptr, archive, options, dir_.Path("album") + "/", {"sub/x.mp3"},
                            false, line, {}),
            0)
      << line;
  const auto members = List(sevenZip, archive);
  EXPECT_EQ(members.count("sub/x.mp3"), 0u);
  // 二 is three UTF-8 bytes, the size the listing must report.
  EXPECT_EQ(members.at("日本語.mp3").first, 3u);
  EXPECT_EQ(members.at("01 one.mp3").second, WriteTimeOf(dir_.Path("album/01 one.mp3")));
  options.c = 1;
  ASSERT_EQ(
      sevenZip.Extract(nullptr, archive, options, dir_.Path("out/x") + "/", {}, false, line, {}), 0)
      << line;
  EXPECT_EQ(ReadFile(dir_.Path("out/x/日本語.mp3")), "二");
  EXPECT_NE(sevenZip.CheckArchive(archive, dllapi::kCheckFullCrc, 0), 0);
}

TEST_F(LibarchiveLibrariesTest, RarIsFoundByContentListedAndExtracted) {
  const std::string archive = dir_.Path("out/sample.bin");
  // Copied under a .bin name so that only its content can identify it.
  std::filesystem::copy_file(std::string(MUPAK_LA_DATA_DIR) + "/rar.rar", archive);
  EXPECT_EQ(TArchiveFile::DetectArchiveType(archive, TDetectMode::dmByContent),
            TArchiverType::atRar);
  TRar32 rar;
  const auto members = List(rar, archive);
  EXPECT_EQ(members.at("testdir/test.txt").first, 20u);
  std::string line;
  TArchiverOptions options;
  options.x = 0;  // -e: without folders
  ASSERT_EQ(rar.Extract(nullptr, archive, options, dir_.Path("out/x") + "/", {"testdir/test.txt"},
                        false, line, {}),
            0)
      << line;
  // The built line must open with the switch that x = 0 selects.
  EXPECT_EQ(line.substr(0, 3), "-e ");
  const std::string text = ReadFile(dir_.Path("out/x/test.txt"));
  // The extracted content is compared by CRC-32 against a fixed value.
  EXPECT_EQ(::crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())),
            0xBEC8A242u);
  std::vector<std::uint8_t> buffer(64);
  std::uint32_t written = 0;
  // Asked for by the bare name "test.txt" rather than "testdir/test.txt", and the bytes must equal
  // the file extracted above.
  EXPECT_EQ(rar.ExtractToMemory(nullptr, archive, TArchiverOptions(), "test.txt", buffer.data(),
                                static_cast<std::uint32_t>(buffer.size()), &written, line),
            0)
      << line;
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), text);
}

}  // namespace
