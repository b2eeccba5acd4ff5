// UNLHA32.DLL, UNARJ32J.DLL and CAB32.DLL driven the way the program drives them: through the
// real back-ends (TLha32, TArj32, TCab32), their library bindings and the platform's loader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "archiver/ArchiverOptions.h"
#include "archiver/backends/ARJ32.h"
#include "archiver/backends/CAB32.h"
#include "archiver/backends/LHA32.h"
#include "platform/Library.h"
#include "tests/dlls/CodecSamples.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

using archiver::TArchiverOptions;
using archiver::TArj32;
using archiver::TCab32;
using archiver::TFileList;
using archiver::TLha32;

// Turns plain names into the back-ends' file list, one entry per name in the given order.
TFileList Files(const std::vector<std::string>& names) {
  TFileList files;
  for (const std::string& name : names) files.emplace_back(name);
  return files;
}

// The options the LHA back-end insists on: jso always, jse for extraction.
TArchiverOptions LhaOptions() {
  TArchiverOptions options;
  options.jso = 1;
  options.jse = 0;
  return options;
}

class CodecEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.MakeFolder("album/日本語");
    dir_.WriteFile("album/01.txt", SampleText(50000, 1));
    dir_.WriteFile("album/日本語/曲.txt", SampleText(3000, 2));
  }
  // The libraries are released after each test, so the next test starts with none of them loaded.
  void TearDown() override {
    TLha32::FreeDLL();
    TArj32::FreeDLL();
    TCab32::FreeDLL();
  }

  // Reads the report buffer as a NUL-terminated string.
  std::string Report() const { return output_.data(); }

  // Declared first, so the build folder is on the library search path before any back-end loads
  // its library, for the whole life of the fixture.
  platform::TLibrarySearchScope search_{{MUPAK_BUILD_DIR}};
  TTempDir dir_;
  // A 4096-byte buffer each back-end call writes its report into; Report prints it when an
  // assertion fails.
  std::vector<char> output_ = std::vector<char>(4096);
  // Receives the command line the back-end composed, printed with the report on failure.
  std::string commandLine_;
};

TEST_F(CodecEndToEndTest, LhaPackExtractFreshenDeleteAndMemory) {
  TLha32 lha;
  const std::string archive = dir_ / "album.lzh";
  // The folder is named on its own with a trailing slash as well as through its file.
  const TFileList names = Files({"01.txt", "日本語/", "日本語/曲.txt"});
  ASSERT_EQ(lha.Pack(nullptr, archive, LhaOptions(), dir_ / "album/", names, false, commandLine_,
                     output_),
            0)
      << commandLine_ << "\n"
      << Report();
  EXPECT_TRUE(TLha32::IsLhaArchive(archive));
  EXPECT_FALSE(TLha32::IsLhaArchive(dir_ / "album/01.txt"));
  // 7z's test mode checks the archive independently of the library that wrote it.
  EXPECT_EQ(RunTool("7z t " + ShellQuoted(archive)).Status, 0);
  ASSERT_EQ(
      lha.Extract(nullptr, archive, LhaOptions(), dir_ / "out/", {}, false, commandLine_, output_),
      0)
      << commandLine_ << "\n"
      << Report();
  EXPECT_EQ(ReadFile(dir_ / "out/日本語/曲.txt"), SampleText(3000, 2));
  std::vector<std::uint8_t> buffer(100);
  std::uint32_t written = 0;
  // The 100-byte buffer is smaller than the 3000-byte member, so the call returns
  // kErrorBufferTooSmall, yet the next line shows the first 100 bytes were still filled.
  ASSERT_EQ(lha.ExtractToMemory(nullptr, archive, LhaOptions(), "日本語/曲.txt", buffer.data(), 100,
                                &written, commandLine_),
            kErrorBufferTooSmall)
      << commandLine_;
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), SampleText(3000, 2).substr(0, 100));
  // A newer file freshens its member; delete drops one.
  dir_.WriteFile("album/01.txt", "new");
  // Access and modification times are both set to 2000000000 seconds, making the file newer than
  // its member so Freshen replaces it.
  const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  ::utimensat(AT_FDCWD, (dir_ / "album/01.txt").c_str(), later, 0);
  ASSERT_EQ(lha.Freshen(nullptr, archive, LhaOptions(), dir_ / "album/", Files({"01.txt"}), false,
                        commandLine_, output_),
            0)
      << commandLine_ << "\n"
      << Report();
  EXPECT_EQ(RunTool("7z x -so " + ShellQuoted(archive) + " 01.txt").Output, "new");
  // An empty base folder is passed, since deleting only names members.
  ASSERT_EQ(lha.Delete(nullptr, archive, LhaOptions(), "", Files({"01.txt"}), false, commandLine_,
                       output_),
            0)
      << commandLine_ << "\n"
      << Report();
  // After the delete, 7z prints nothing for the name.
  EXPECT_EQ(RunTool("7z x -so " + ShellQuoted(archive) + " 01.txt").Output, "");
  EXPECT_EQ(lha.MakeSfx(nullptr, archive, LhaOptions(), dir_ / "sfx/", commandLine_, output_),
            kErrorNotSupported);
}

TEST_F(CodecEndToEndTest, ArjExtract) {
  const std::string archive = dir_ / "album.arj";
  // The archive is made by the external arj tool with -m2, recursing into the folder, so
  // extraction is tested on a file our library did not write.
  ASSERT_EQ(RunTool("cd " + ShellQuoted(dir_ / "album") + " && arj a -r -y -m2 " +
                    ShellQuoted(archive) + " '*'")
                .Status,
            0);
  EXPECT_TRUE(TArj32::IsArjArchive(archive));
  EXPECT_FALSE(TArj32::IsArjArchive(dir_ / "album/01.txt"));
  TArj32 arj;
  // The ARJ back-end is called with the same options the LHA tests use.
  ASSERT_EQ(
      arj.Extract(nullptr, archive, LhaOptions(), dir_ / "out/", {}, false, commandLine_, output_),
      0)
      << commandLine_ << "\n"
      << Report();
  EXPECT_EQ(ReadFile(dir_ / "out/日本語/曲.txt"), SampleText(3000, 2));
  EXPECT_EQ(ReadFile(dir_ / "out/01.txt"), SampleText(50000, 1));
}

TEST_F(CodecEndToEndTest, CabPackExtractAndMemory) {
  TCab32 cab;
  TArchiverOptions options;
  // r = 1 makes the pack recurse, so naming "日本語" brings in the file inside it.
  options.r = 1;
  const std::string archive = dir_ / "album.cab";
  ASSERT_EQ(cab.Pack(nullptr, archive, options, dir_ / "album/", Files({"01.txt", "日本語"}), false,
                     commandLine_, output_),
            0)
      << commandLine_ << "\n"
      << Report();
  EXPECT_TRUE(TCab32::IsCabArchive(archive));
  EXPECT_FALSE(TCab32::IsCabArchive(dir_ / "album/01.txt"));
  EXPECT_EQ(RunTool("cabextract -t " + ShellQuoted(archive)).Status, 0);
  ASSERT_EQ(cab.Extract(nullptr, archive, TArchiverOptions(), dir_ / "out/", {}, false,
                        commandLine_, output_),
            0)
      << commandLine_ << "\n"
      << Report();
  EXPECT_EQ(ReadFile(dir_ / "out/日本語/曲.txt"), SampleText(3000, 2));
  std::vector<std::uint8_t> buffer(5000);
  std::uint32_t written = 0;
  // The 5000-byte buffer holds the whole 3000-byte member, so this call succeeds where the LHA one
  // above returns kErrorBufferTooSmall.
  ASSERT_EQ(cab.ExtractToMemory(nullptr, archive, TArchiverOptions(), "日本語/曲.txt",
                                buffer.data(), 5000, &written, commandLine_),
            0)
      << commandLine_;
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), SampleText(3000, 2));
}

}  // namespace
}  // namespace dllstest
