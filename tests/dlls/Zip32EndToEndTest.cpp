// Our libraries driven the way the program drives them: through the real ZIP back-end
// (TZip32), its library binding and the platform's loader, which finds ZIP32J.DLL and
// UNZIP32.DLL in the build folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "archiver/ArchiverOptions.h"
#include "archiver/backends/ZIP32.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

using archiver::FileSpec;
using archiver::TArchiverOptions;
using archiver::TFileList;
using archiver::TZip32;

// Sets access and modification time to the same second. The result of utimensat is not checked.
void SetMtime(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Changes the current folder for the test's lifetime (the self-extractor stub is searched there).
class TCurrentDirScope {
 public:
  // The current folder is saved before the change, and the destructor puts it back. Copying is
  // deleted so the restore happens once.
  explicit TCurrentDirScope(const std::string& folder) : saved_(platform::GetCurrentDir()) {
    platform::SetCurrentDir(folder);
  }
  ~TCurrentDirScope() { platform::SetCurrentDir(saved_); }
  TCurrentDirScope(const TCurrentDirScope&) = delete;
  TCurrentDirScope& operator=(const TCurrentDirScope&) = delete;

 private:
  std::string saved_;
};

class Zip32EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FreeDLL is called here and in TearDown, so each test starts and ends from the same library
    // state whatever the previous test did.
    TZip32::FreeDLL();
    album_ = dir_ / "album";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"01.mp3", std::string(200000, '\x11')},
        {"-02 [live].mp3", "live"},
        {"sub/x.mp3", "x in sub"},
        {"日本語/曲.mp3", "曲"},
    };
    // The time steps by 10 before each use, so 01.mp3 gets 1610000010 and the later files
    // 1610000020 to 1610000040.
    std::int64_t time = 1610000000;
    for (const auto& [name, content] : files) {
      const std::string path = album_ + "/" + name;
      // Creates the parent folder of a nested name such as "sub/x.mp3".
      MakeFolder(path.substr(0, path.rfind('/')));
      WriteFile(path, content);
      SetMtime(path, time += 10);
    }
    // The folder pack of the program: -S -D -0, names relative to the base folder.
    options_.a = 1;
    options_.x = 1;
    options_.jm = 0;
    // Folder names end with "/" and come before their files. The unzip listings expected later
    // contain only the files.
    names_ = {"01.mp3", "-02 [live].mp3", "sub/", "sub/x.mp3", "日本語/", "日本語/曲.mp3"};
    // The double extension lets SelfExtractor check that MakeSfx names the result album.zip.EXE.
    archive_ = dir_ / "album.zip.mp3";
  }
  void TearDown() override { TZip32::FreeDLL(); }

  TFileList Files(const std::vector<std::string>& names) const {
    TFileList files;
    for (const std::string& name : names) files.emplace_back(name);
    return files;
  }

  // Packs names_ relative to album_. On failure it prints the composed command line and the output
  // buffer.
  std::int32_t PackAlbum(TZip32& zip) {
    std::string commandLine;
    const std::int32_t result = zip.Pack(nullptr, archive_, options_, album_ + "/", Files(names_),
                                         false, commandLine, output_);
    EXPECT_EQ(result, 0) << commandLine << "\n" << output_.data();
    return result;
  }

  // Declared first, so the build folder search is in place before the other members exist and
  // through SetUp and TearDown.
  platform::TLibrarySearchScope search_{{MUPAK_BUILD_DIR}};
  TTempDir dir_;
  std::string album_;
  std::string archive_;
  TArchiverOptions options_;
  std::vector<std::string> names_;
  // A 4096-byte buffer that the back-end fills with text, printed with data() on failure.
  std::vector<char> output_ = std::vector<char>(4096);
};

TEST_F(Zip32EndToEndTest, PackExtractAndCheck) {
  TZip32 zip;
  ASSERT_EQ(PackAlbum(zip), 0);
  // unzip's listing keeps the pack order and shows no folder entries.
  EXPECT_EQ(RunTool("unzip -tq " + ShellQuoted(archive_)).Status, 0);
  EXPECT_EQ(RunTool("unzip -Z1 " + ShellQuoted(archive_)).Output,
            "01.mp3\n-02 [live].mp3\nsub/x.mp3\n日本語/曲.mp3\n");
  // A nonzero result from CheckArchive means the archive passed.
  EXPECT_NE(zip.CheckArchive(archive_, archiver::dllapi::kCheckArchiveModeZip, 0), 0);
  EXPECT_TRUE(TZip32::IsZipArchive(archive_));
  EXPECT_FALSE(TZip32::IsZipArchive(album_ + "/01.mp3"));

  TArchiverOptions extract;
  extract.c = 1;
  std::string commandLine;
  // An empty name list extracts everything, and extract.c is set for both extractions.
  ASSERT_EQ(zip.Extract(nullptr, archive_, extract, dir_ / "out/", {}, false, commandLine, output_),
            0)
      << commandLine << "\n"
      << output_.data();
  EXPECT_EQ(ScanTree(dir_ / "out"), ScanTree(album_));
  // One member by its name, which the back-end escapes.
  ASSERT_EQ(zip.Extract(nullptr, archive_, extract, dir_ / "one/", Files({"-02 [live].mp3"}), false,
                        commandLine, output_),
            0)
      << commandLine;
  EXPECT_EQ(ListDir(dir_ / "one"), std::vector<std::string>{"-02 [live].mp3"});
}

TEST_F(Zip32EndToEndTest, FindFirstAndNextWithCompletedRecords) {
  TZip32 zip;
  ASSERT_EQ(PackAlbum(zip), 0);
  archiver::dllapi::HARC handle =
      zip.OpenArchive(nullptr, archive_, archiver::dllapi::kOpenArchiveMode);
  ASSERT_NE(handle, nullptr);
  archiver::dllapi::TMemberInfo info{};
  std::vector<std::string> names;
  for (std::int32_t found = zip.FindFirst(handle, "*", info); found == 0;
       found = zip.FindNext(handle, info)) {
    names.emplace_back(info.FileName);
    if (names.back() == "01.mp3") {
      // The record is packed: read its 64-bit fields by value, never through a reference.
      const std::uint64_t originalSize = info.OriginalSize64;
      const std::uint64_t compressedSize = info.CompressedSize64;
      const platform::TFileTime writeTime = info.WriteTime;
      const platform::TFileTime accessTime = info.AccessTime;
      EXPECT_EQ(originalSize, 200000u);
      // Equal sizes: the fixture's pack options store members without compression.
      EXPECT_EQ(compressedSize, 200000u);
      // 1610000010 is the time SetUp gave 01.mp3.
      EXPECT_EQ(writeTime, platform::UnixTimeToFileTime(1610000010));
      EXPECT_NE(accessTime, 0u);
    }
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"01.mp3", "-02 [live].mp3", "sub/x.mp3", "日本語/曲.mp3"}));
  EXPECT_EQ(zip.CloseArchive(handle), 0);
}

TEST_F(Zip32EndToEndTest, DeleteAndFreshen) {
  TZip32 zip;
  ASSERT_EQ(PackAlbum(zip), 0);
  std::string commandLine;
  // Delete takes an empty base folder; it removes a file in sub and the name with a leading "-".
  ASSERT_EQ(zip.Delete(nullptr, archive_, options_, "", Files({"sub/x.mp3", "-02 [live].mp3"}),
                       false, commandLine, output_),
            0)
      << commandLine << "\n"
      << output_.data();
  EXPECT_EQ(RunTool("unzip -Z1 " + ShellQuoted(archive_)).Output, "01.mp3\n日本語/曲.mp3\n");

  WriteFile(album_ + "/日本語/曲.mp3", "曲, newer");
  // 1700000000 is later than the packed 1610000040, so Freshen replaces the member. sub/x.mp3 was
  // deleted above and must not come back.
  SetMtime(album_ + "/日本語/曲.mp3", 1700000000);
  ASSERT_EQ(zip.Freshen(nullptr, archive_, options_, album_ + "/",
                        Files({"日本語/曲.mp3", "sub/x.mp3"}), false, commandLine, output_),
            0)
      << commandLine << "\n"
      << output_.data();
  EXPECT_EQ(RunTool("unzip -p " + ShellQuoted(archive_) + " 日本語/曲.mp3").Output, "曲, newer");
  EXPECT_EQ(RunTool("unzip -Z1 " + ShellQuoted(archive_)).Output, "01.mp3\n日本語/曲.mp3\n");
}

TEST_F(Zip32EndToEndTest, ExtractToMemory) {
  TZip32 zip;
  ASSERT_EQ(PackAlbum(zip), 0);
  // A 16-byte buffer holds the 4-byte member "live", and written must come back as 4.
  std::vector<std::uint8_t> buffer(16);
  std::uint32_t written = 0;
  std::string commandLine;
  ASSERT_EQ(zip.ExtractToMemory(nullptr, archive_, TArchiverOptions(), "-02 [live].mp3",
                                buffer.data(), 16, &written, commandLine),
            0)
      << commandLine;
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), "live");
}

TEST_F(Zip32EndToEndTest, SelfExtractor) {
  TZip32 zip;
  ASSERT_EQ(PackAlbum(zip), 0);
  const std::string stubs = dir_ / "stubs";
  MakeFolder(stubs);
  // The stub is "MZ" followed by 3000 zero bytes. The current folder is set to stubs for MakeSfx.
  WriteFile(stubs + "/sfx16.dat", "MZ" + std::string(3000, '\0'));
  MakeFolder(dir_ / "exe");
  const TCurrentDirScope current(stubs);
  std::string commandLine;
  ASSERT_EQ(zip.MakeSfx(nullptr, archive_, options_, dir_ / "exe", commandLine, output_), 0)
      << commandLine << "\n"
      << output_.data();
  const std::string exe = dir_ / "exe/album.zip.EXE";
  // After MakeSfx the .zip.mp3 file is gone, and the EXE begins with the stub's "MZ". unzip and
  // CheckArchive must both accept it.
  EXPECT_FALSE(Exists(archive_));
  EXPECT_EQ(ReadFile(exe).substr(0, 2), "MZ");
  EXPECT_EQ(RunTool("unzip -tq " + ShellQuoted(exe)).Status, 0);
  EXPECT_NE(zip.CheckArchive(exe, archiver::dllapi::kCheckArchiveModeZip,
                             archiver::dllapi::kCheckFullCrc),
            0);
}

TEST_F(Zip32EndToEndTest, FailedPackKeepsTheOldArchive) {
  TZip32 zip;
  WriteFile(archive_, "old archive");
  // The missing name makes Pack fail with kErrorCannotRead. The prefilled "old archive" text must
  // survive unchanged.
  names_.push_back("missing.mp3");
  std::string commandLine;
  EXPECT_EQ(zip.Pack(nullptr, archive_, options_, album_ + "/", Files(names_), false, commandLine,
                     output_),
            archiver::dllapi::kErrorCannotRead);
  EXPECT_EQ(ReadFile(archive_), "old archive");
}

}  // namespace
}  // namespace dllstest
