// UNRAR32.DLL on the RAR samples (RAR 1.5-4 and RAR5, solid, multi-volume, Unicode names,
// links): every member extracted with the bytes the listing's CRC32 names; encrypted members give
// the password code; the library writes nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/dlls/libarchive/LaTestSupport.h"

namespace {

using namespace latest;  // NOLINT

struct TListed {
  const char* Name;
  std::uint32_t Crc;  // of the file's bytes, or of a link's target
};

std::uint32_t Crc32(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(UnrarTest, SamplesExtractWithTheListedCrcs) {
  const struct {
    const char* Archive;
    std::vector<TListed> Members;
  } cases[] = {
      {"rar.rar",
       {{"test.txt", 0xBEC8A242}, {"testdir/test.txt", 0xBEC8A242}, {"testlink", 0xB6C9447B}}},
      {"rar5_compressed.rar", {{"test.bin", 0x7CCA70CD}}},
      {"rar5_stored.rar", {{"helloworld.txt", 0x95A043B4}}},
      {"rar5_multiple_files.rar",
       {{"test1.bin", 0x7E13B2C6},
        {"test2.bin", 0xF166AFCB},
        {"test3.bin", 0x9FB123D9},
        {"test4.bin", 0x10C43ED4}}},
      {"rar5_solid.rar",
       {{"test.bin", 0x7CCA70CD},
        {"test1.bin", 0x7E13B2C6},
        {"test4.bin", 0x10C43ED4},
        {"test6.bin", 0x36A448FF}}},
      {"rar5_unicode.rar", {{"👋🌎.txt", 0xEBE6C6E6}}},
      {"rar_unicode.rar",
       {{"表だよ/漢字長いファイル名long-filename-in-漢字.txt", 0x426F9DDC},
        {"表だよ/ファイル", 0x5DFB8225},
        {"abcdefghijklmnopqrsテスト.txt", 0x15B6D005}}},
      {"rar_compress_best.rar",
       {{"LibarchiveAddingTest.html", 0x5E05A663}, {"testdir/test.txt", 0xBEC8A242}}},
      {"rar_filter.rar", {{"bsdcat.exe", 0x4DB10349}}},
      {"rar5_multiarchive.part01.rar",
       {{"home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test", 0x35277473},
        {"home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test", 0xE59665F8}}},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string out = dir / (std::string(c.Archive) + ".out/");
    const TCommandResult result =
        RunUnrar("-x -u " + Quoted(DataFile(c.Archive)) + " " + Quoted(out));
    ASSERT_EQ(result.Result, 0) << result.Output;
    const TTree tree = ScanTree(out);
    for (const TListed& member : c.Members) {
      const auto found = tree.find(member.Name);
      ASSERT_NE(found, tree.end()) << member.Name;
      EXPECT_EQ(Crc32(found->second.Content), member.Crc) << member.Name;
    }
  }
}

TEST(UnrarTest, MultiVolumeArchivesOpenFromTheFirstVolume) {
  // The first member of this set spans every volume and is compressed with PPMd, which
  // libarchive 3.6 reads wrongly across volumes; the members after it are read through all four.
  TTempDir dir;
  const std::string out = dir / "out/";
  const TCommandResult result =
      RunUnrar("-x " + Quoted(DataFile("rar_multivolume.part0001.rar")) + " " + Quoted(out) +
               " \"testdir/*\" \"LibarchiveAddingTest.html\"");
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(Crc32(ReadFile(out + "LibarchiveAddingTest.html")), 0x5E05A663u);
  EXPECT_EQ(Crc32(ReadFile(out + "testdir/test.txt")), 0xBEC8A242u);
}

TEST(UnrarTest, EncryptedMembersGiveThePasswordCodeFoldersAreDroppedWithE) {
  TTempDir dir;
  const struct {
    const char* Line;
    std::int32_t Result;
    const char* Named;
  } cases[] = {
      {"-x \"{rar4_encrypted.rar}\" \"{out}\" \"b.txt\"", kErrorPassword, "b.txt"},
      {"-x \"{rar5_encrypted.rar}\" \"{out}\" \"b.txt\"", kErrorPassword, "b.txt"},
      {"-x \"{rar5_encrypted.rar}\" \"{out}\" \"c.txt\"", 0, "c.txt"},
      {"-e \"{rar.rar}\" \"{out}\" \"testdir/test.txt\"", 0, "test.txt"},
      {"-a \"{rar.rar}\" \"{out}\" \"test.txt\"", kErrorNotSupported, "only extracts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    std::string line = c.Line;
    const std::size_t open = line.find('{');
    const std::size_t close = line.find('}');
    line.replace(open, close - open + 1, DataFile(line.substr(open + 1, close - open - 1)));
    const std::string out = dir / "out/";
    line.replace(line.find("{out}"), 5, out);
    const TCommandResult result = RunUnrar(line);
    EXPECT_EQ(result.Result, c.Result) << result.Output;
    if (c.Result != 0) {
      EXPECT_NE(result.Output.find(c.Named), std::string::npos) << result.Output;
    } else {
      EXPECT_EQ(ListDir(out), std::vector<std::string>{c.Named});
    }
    RemoveTree(out);
  }
}

}  // namespace
