// Our LHA writer: archives that lhasa (lha) and 7z test clean and that 7z and bsdtar extract to
// the very tree that was packed, -lh5- where it shrinks a member and -lh0- where not, and -lh5-
// output of a size comparable to zip's deflate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dlls/common/FileUtil.h"
#include "dlls/lha/LhaWriter.h"
#include "tests/dlls/CodecSamples.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

using dlls::lha::TLhaEntry;
using dlls::lha::TLhaWriter;
using dlls::lha::TNameCharset;

// Packs every file and folder below root (sorted, folders before their contents).
void PackTree(const std::string& root, const std::string& archive, TNameCharset charset) {
  std::vector<std::filesystem::path> paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root))
    paths.push_back(item.path());
  std::sort(paths.begin(), paths.end());
  const dlls::TFd out(::open(archive.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(out.Valid());
  TLhaWriter writer(out.Get(), charset);
  for (const auto& path : paths) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    TLhaEntry entry;
    entry.Name = std::filesystem::relative(path, root).generic_string();
    entry.Directory = S_ISDIR(info.st_mode);
    entry.Mode = info.st_mode & 07777;
    entry.MTime = info.st_mtime;
    if (entry.Directory) {
      const dlls::TResult result = writer.AddDirectory(entry);
      ASSERT_TRUE(result.Ok()) << result.Message;
      continue;
    }
    const dlls::TFd input(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(input.Valid());
    const dlls::TResult result = writer.AddFile(entry, input.Get());
    ASSERT_TRUE(result.Ok()) << result.Message;
  }
  const dlls::TResult result = writer.Finish();
  ASSERT_TRUE(result.Ok()) << result.Message;
}

// A tree with every kind of member the coder must get right.
void MakeSampleTree(const TTempDir& dir) {
  dir.MakeFolder("src");
  dir.WriteFile("src/prose.txt", SampleText(300000, 1));
  dir.WriteFile("src/noise.bin", RandomBytes(70000, 2));  // does not shrink: stored
  dir.WriteFile("src/empty.txt", "");
  dir.WriteFile("src/one.txt", "x");
  dir.WriteFile("src/same.bin", std::string(100000, 'z'));  // one literal and one length
  dir.WriteFile("src/two.bin", std::string(5000, 'a') + std::string(5000, 'b'));
  // Long runs and far repeats: matches of every length and offset, blocks of many codes.
  std::string mixed;
  for (int i = 0; i < 40; ++i) mixed += SampleText(3000, 10 + i % 5) + RandomBytes(500, 20 + i);
  dir.WriteFile("src/mixed.bin", mixed);
  dir.MakeFolder("src/日本語フォルダ");
  dir.WriteFile("src/日本語フォルダ/表示テスト.txt", SampleText(5000, 3));
  dir.MakeFolder("src/deep/deeper/empty");
  dir.WriteFile("src/deep/deeper/file name.txt", SampleText(9000, 4));
  ASSERT_EQ(::chmod((dir / "src/one.txt").c_str(), 0600), 0);
}

TTree WithoutFolderMarks(TTree tree) {
  for (auto& [path, entry] : tree) entry.Mtime = entry.Kind == 'd' ? 0 : entry.Mtime;
  return tree;
}

TEST(LhaWriterTest, PeersTestAndExtractTheTreeThatWasPacked) {
  const TTempDir dir;
  MakeSampleTree(dir);
  const std::string archive = dir / "tree.lzh";
  PackTree(dir / "src", archive, TNameCharset::Utf8);
  const TToolResult lhaTest = RunTool("cd " + ShellQuoted(dir.Path()) + " && lha t tree.lzh");
  EXPECT_EQ(lhaTest.Status, 0) << lhaTest.Output;
  const TToolResult sevenTest = RunTool("7z t " + ShellQuoted(archive));
  EXPECT_EQ(sevenTest.Status, 0) << sevenTest.Output;
  // Both kinds of data are in use.
  const TToolResult listing = RunTool("lha v " + ShellQuoted(archive));
  EXPECT_NE(listing.Output.find("lh5"), std::string::npos) << listing.Output;
  EXPECT_NE(listing.Output.find("lh0"), std::string::npos) << listing.Output;

  const TTree expected = WithoutFolderMarks(ScanTree(dir / "src"));
  const struct {
    const char* Peer;
    std::string Command;
  } peers[] = {{"7z", "7z x -y -o" + ShellQuoted(dir / "by7z") + " " + ShellQuoted(archive)},
               {"bsdtar", "mkdir " + ShellQuoted(dir / "bybsdtar") + " && bsdtar -xf " +
                              ShellQuoted(archive) + " -C " + ShellQuoted(dir / "bybsdtar")}};
  for (const auto& peer : peers) {
    SCOPED_TRACE(peer.Peer);
    const TToolResult extracted = RunTool(peer.Command);
    ASSERT_EQ(extracted.Status, 0) << extracted.Output;
    EXPECT_EQ(WithoutFolderMarks(ScanTree(dir / (std::string("by") + peer.Peer))), expected);
  }
  // bsdtar keeps the Unix permissions.
  struct stat info {};
  ASSERT_EQ(::stat((dir / "bybsdtar/one.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(LhaWriterTest, Lh5IsAboutAsSmallAsDeflate) {
  const TTempDir dir;
  dir.MakeFolder("src");
  dir.WriteFile("src/prose.txt", SampleText(500000, 7));
  PackTree(dir / "src", dir / "prose.lzh", TNameCharset::Utf8);
  const TToolResult zipped =
      RunTool("cd " + ShellQuoted(dir / "src") + " && zip -q -5 ../prose.zip prose.txt");
  ASSERT_EQ(zipped.Status, 0) << zipped.Output;
  const double lhaSize = static_cast<double>(std::filesystem::file_size(dir / "prose.lzh"));
  const double zipSize = static_cast<double>(std::filesystem::file_size(dir / "prose.zip"));
  EXPECT_LE(lhaSize, zipSize * 1.15) << "lzh " << lhaSize << " zip " << zipSize;
}

TEST(LhaWriterTest, Cp932NamesAsJapaneseWindowsWritesThem) {
  const TTempDir dir;
  dir.MakeFolder("src/表示フォルダ");
  dir.WriteFile("src/表示フォルダ/漢字.txt", SampleText(2000, 5));
  PackTree(dir / "src", dir / "cp932.lzh", TNameCharset::Cp932);
  // bsdtar takes names of MS-DOS hosts as CP932.
  const TToolResult listing = RunTool("bsdtar -tf " + ShellQuoted(dir / "cp932.lzh"));
  ASSERT_EQ(listing.Status, 0) << listing.Output;
  EXPECT_EQ(listing.Output, "表示フォルダ/\n表示フォルダ/漢字.txt\n");
  const TToolResult tested = RunTool("cd " + ShellQuoted(dir.Path()) + " && lha t cp932.lzh");
  EXPECT_EQ(tested.Status, 0) << tested.Output;

  // A name CP932 cannot hold is refused, not written as another name.
  const dlls::TFd out(::open((dir / "bad.lzh").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
  TLhaWriter writer(out.Get(), TNameCharset::Cp932);
  TLhaEntry entry;
  entry.Name = "emoji \xF0\x9F\x98\x80";
  entry.Directory = true;
  EXPECT_EQ(writer.AddDirectory(entry).Code, dlls::kErrorCannotWrite);
}

}  // namespace
}  // namespace dllstest
