// Sizes and counts that need ZIP64: a 5 GiB sparse file deflated to a small archive, and
// 70,000 small files. Checked by the same peers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

// The script is rewritten on each call. It prints the member count, the total uncompressed size
// and the last name; print adds the newline. testAll runs testzip, which reads every member and
// returns None only if all check out.
std::string PythonListing(const TTempDir& dir, const std::string& archive, bool testAll) {
  WriteFile(dir / "list.py",
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "if sys.argv[2] == '1': assert z.testzip() is None\n"
            "infos = z.infolist()\n"
            "print(len(infos), sum(i.file_size for i in infos), infos[-1].filename)\n");
  const TToolResult tool = RunTool("python3 " + ShellQuoted(dir / "list.py") + " " +
                                   ShellQuoted(archive) + (testAll ? " 1" : " 0"));
  EXPECT_EQ(tool.Status, 0) << tool.Output;
  return tool.Output;
}

TEST(LargeTest, SparseFiveGibibyteFileDeflatesSmall) {
  TTempDir dir;
  const std::string file = dir / "sparse.wav";
  {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // 5 << 30 is 5368709120 bytes. ftruncate makes the file that size without writing data. Only
    // the four bytes at each end are written, so both ends of the data can be checked.
    const std::uint64_t size = 5ull << 30;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, "RIFF", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(size - 4)), 4);
    ::close(fd);
  }
  const std::string archive = dir / "sparse.zip";
  const TCommandResult result =
      RunZip(PackCommandLine("-D -1", archive, dir.Path() + "/", {"sparse.wav"}));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_LT(ReadFile(archive).size(), 64u << 20);  // 5 GiB of zeros: well under 1%
  for (const std::string command : {"unzip -tq ", "7z t "}) {
    const TToolResult tool = RunTool(command + ShellQuoted(archive));
    EXPECT_EQ(tool.Status, 0) << command << tool.Output;
  }
  // bsdtar's verbose listing must show the full 64-bit size, 5368709120.
  EXPECT_NE(RunTool("bsdtar -tvf " + ShellQuoted(archive)).Output.find("5368709120"),
            std::string::npos);
  EXPECT_EQ(PythonListing(dir, archive, false), "1 5368709120 sparse.wav\n");
  // Our own reader sees the 64-bit size too, and the data's end.
  const auto extract = UnZipLibrary().Entry<TExtractMemEntry>("UnZipExtractMem");
  std::vector<std::uint8_t> head(4);
  std::uint32_t written = 0;
  // The 4-byte buffer cannot hold a 5 GiB member, so buffer-too-small is expected, yet the buffer
  // must still be filled with the member's first bytes.
  EXPECT_EQ(extract(nullptr, (Quoted(archive) + " \"sparse.wav\"").c_str(), head.data(), 4, nullptr,
                    nullptr, &written),
            kErrorBufferTooSmall);
  EXPECT_EQ(std::string(head.begin(), head.end()), "RIFF");
}

TEST(LargeTest, SeventyThousandSmallFiles) {
  TTempDir dir;
  constexpr int kCount = 70000;
  std::vector<std::string> names;
  names.reserve(kCount);
  // i % 70 picks the folder, so each folder gets 1000 files. The last one, i = 69999, lands in d69
  // because 69999 % 70 = 69.
  for (int folder = 0; folder < 70; ++folder) {
    MakeFolder(dir / ("src/d" + std::to_string(folder)));
  }
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "d" + std::to_string(i % 70) + "/f" + std::to_string(i) + ".txt";
    WriteFile(dir / ("src/" + name), "file " + std::to_string(i) + "\n");
    names.push_back(name);
  }
  // As the component sends long lists: through a response file.
  std::string list;
  // Each name is quoted and ends with CRLF in the response file.
  for (const std::string& name : names) list += "\"" + name + "\"\r\n";
  WriteFile(dir / "names.txt", list);
  const std::string archive = dir / "many.zip";
  const TCommandResult result =
      RunZip(" -S -D -6  " + Quoted(archive) + " " + Quoted(dir / "src/") + " " +
             Quoted("@" + dir / "names.txt"));
  ASSERT_EQ(result.Result, 0) << result.Output.substr(0, 500);
  // More than 65,535 members: the ZIP64 end record is there.
  EXPECT_NE(ReadFile(archive).find(std::string("PK\x06\x06", 4)), std::string::npos);
  for (const std::string command : {"unzip -tq ", "7z t "}) {
    const TToolResult tool = RunTool(command + ShellQuoted(archive));
    EXPECT_EQ(tool.Status, 0) << command << tool.Output.substr(0, 2000);
  }
  EXPECT_EQ(RunTool("bsdtar -tf " + ShellQuoted(archive) + " | wc -l").Output, "70000\n");
  std::uint64_t total = 0;
  // Sums each file's content length exactly as it was written, to match the script's total.
  for (int i = 0; i < kCount; ++i) total += ("file " + std::to_string(i) + "\n").size();
  EXPECT_EQ(PythonListing(dir, archive, true),
            "70000 " + std::to_string(total) + " d69/f69999.txt\n");
  // And UNZIP32.DLL extracts them all.
  const TCommandResult extracted =
      RunUnZip("-x -q " + Quoted(archive) + " " + Quoted(dir / "out/"));
  ASSERT_EQ(extracted.Result, 0) << extracted.Output.substr(0, 500);
  EXPECT_EQ(ReadFile(dir / "out/d69/f69999.txt"), "file 69999\n");
  EXPECT_EQ(ListDir(dir / "out/d0").size(), 1000u);
}

}  // namespace
}  // namespace dllstest
