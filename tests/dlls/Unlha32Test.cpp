// UNLHA32.DLL with the command lines the LHA back-end composes: archives it writes are tested
// and extracted by lha, 7z and bsdtar; archives of other programs (every header level, -lh0-,
// -lh6-, -lh7-, CP932 and UTF-16 names, a leading stub) read as bsdtar reads them; updating,
// freshening and deleting rewrite the archive only when they succeed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "dlls/common/FileUtil.h"
#include "dlls/lha/LhaLayout.h"
#include "dlls/lha/LhaWriter.h"
#include "tests/dlls/CodecSamples.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

// The function-local static loads the library once, and every test and ListedNames share that one
// instance.
const TLibrary& UnlhaLibrary() {
  static const TLibrary library("UNLHA32.DLL");
  return library;
}

// Runs one command line through the "Unlha" command entry with no window handle, returning the
// code and the output text.
TCommandResult RunUnlha(const std::string& line) {
  return RunLibraryCommand(UnlhaLibrary(), "Unlha", line, nullptr);
}

// Builds the trailing name arguments: a space, then the quoted name, for each name. Names with
// spaces such as "曲 1.txt" stay one argument, and an empty list gives an empty string.
std::string Names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += " " + Quoted(name);
  return text;
}

// Member names as the reading entries list them, sorted.
std::vector<std::string> ListedNames(const std::string& archive) {
  // A null handle yields an empty list instead of a failure. This lets the damage test feed broken
  // archives here.
  const TLibrary& library = UnlhaLibrary();
  const auto open = library.Entry<TOpenArchiveEntry>("UnlhaOpenArchive");
  const auto findFirst = library.Entry<TFindFirstEntry>("UnlhaFindFirst");
  const auto findNext = library.Entry<TFindNextEntry>("UnlhaFindNext");
  const auto close = library.Entry<TCloseArchiveEntry>("UnlhaCloseArchive");
  std::vector<std::string> names;
  HARC handle = open(nullptr, archive.c_str(), 0x00800002);
  if (handle == nullptr) return names;
  TMemberInfo info{};
  // A return of 0 means info holds another member; any other value ends the walk.
  for (std::int32_t found = findFirst(handle, "*", &info); found == 0;
       found = findNext(handle, &info))
    names.emplace_back(info.FileName);
  // Closed before sorting. Sorting makes comparisons independent of member order.
  close(handle);
  std::sort(names.begin(), names.end());
  return names;
}

// Takes the tree by value and zeroes folder times only. Writing files into a folder changes its
// time, so the comparisons cover file contents and times but not folder times.
TTree WithoutFolderTimes(TTree tree) {
  for (auto& [path, entry] : tree)
    if (entry.Kind == 'd') entry.Mtime = 0;
  return tree;
}

class Unlha32Test : public ::testing::Test {
 protected:
  // The tree has an empty folder and a Japanese-named folder holding a name with a space.
  void SetUp() override {
    dir_.MakeFolder("src/日本語フォルダ");
    dir_.MakeFolder("src/empty");
    dir_.WriteFile("src/prose.txt", SampleText(80000, 1));
    // Larger than the reader's buffer, so headers and data straddle its refills.
    dir_.WriteFile("src/noise.bin", RandomBytes(150000, 2));
    dir_.WriteFile("src/日本語フォルダ/曲 1.txt", SampleText(9000, 3));
    archive_ = dir_ / "out.lzh";
  }

  // Builds "word, switches, extra, archive, src/ base folder, names", so names are relative to
  // src. A nonempty extra needs its own trailing space.
  TCommandResult Pack(const std::string& word, const std::vector<std::string>& names,
                      const std::string& extra = "") {
    return RunUnlha(word + kBackEndSwitches + extra + Quoted(archive_) + " " +
                    Quoted(dir_ / "src/") + Names(names));
  }

  TTempDir dir_;
  std::string archive_;
};

// Both folders are listed as names of their own, besides the file inside one of them.
const std::vector<std::string> kAll = {"prose.txt", "noise.bin", "empty", "日本語フォルダ",
                                       "日本語フォルダ/曲 1.txt"};

// The archive the library writes is checked by lha and 7z. It is extracted by 7z, by bsdtar and by
// the library itself, and each result must equal the source tree apart from folder times.
TEST_F(Unlha32Test, PeersReadWhatItPacks) {
  const TCommandResult packed = Pack("u", kAll);
  ASSERT_EQ(packed.Result, 0) << packed.Output;
  // lha runs from the temporary folder and gets the archive by relative name.
  EXPECT_EQ(RunTool("cd " + ShellQuoted(dir_.Path()) + " && lha t out.lzh").Status, 0);
  EXPECT_EQ(RunTool("7z t " + ShellQuoted(archive_)).Status, 0);
  const TTree expected = WithoutFolderTimes(ScanTree(dir_ / "src"));
  const TToolResult by7z =
      RunTool("7z x -y -o" + ShellQuoted(dir_ / "by7z") + " " + ShellQuoted(archive_));
  ASSERT_EQ(by7z.Status, 0) << by7z.Output;
  EXPECT_EQ(WithoutFolderTimes(ScanTree(dir_ / "by7z")), expected);
  // bsdtar's -C needs an existing folder, hence MakeFolder before each bsdtar extraction.
  MakeFolder(dir_ / "bybsdtar");
  const TToolResult byBsdtar =
      RunTool("bsdtar -xf " + ShellQuoted(archive_) + " -C " + ShellQuoted(dir_ / "bybsdtar"));
  ASSERT_EQ(byBsdtar.Status, 0) << byBsdtar.Output;
  EXPECT_EQ(WithoutFolderTimes(ScanTree(dir_ / "bybsdtar")), expected);
  // And itself, with the back-end's extract line.
  const TCommandResult extracted =
      RunUnlha("x" + kBackEndSwitches + Quoted(archive_) + " " + Quoted(dir_ / "ours/"));
  ASSERT_EQ(extracted.Result, 0) << extracted.Output;
  EXPECT_EQ(WithoutFolderTimes(ScanTree(dir_ / "ours")), expected);
  // Switches that mean nothing here are accepted: "-a1", "-jyc1", a working folder.
  const TCommandResult listed =
      RunUnlha("l -+ -a1 -jyc1 -gm1 \"-w/tmp/\" -jso1 " + Quoted(archive_));
  EXPECT_EQ(listed.Result, 0) << listed.Output;
  EXPECT_NE(listed.Output.find("日本語フォルダ/曲 1.txt"), std::string::npos) << listed.Output;
}

TEST_F(Unlha32Test, KeepsLinks) {
  // Links to folders and dangling links stay links (links to files are packed as the file).
  ASSERT_EQ(::symlink("日本語フォルダ", (dir_ / "src/to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("../missing.txt", (dir_ / "src/dangling").c_str()), 0);
  const TCommandResult packed = Pack("u", {"prose.txt", "to-folder", "dangling"});
  ASSERT_EQ(packed.Result, 0) << packed.Output;
  EXPECT_EQ(RunTool("cd " + ShellQuoted(dir_.Path()) + " && lha t out.lzh").Status, 0);
  MakeFolder(dir_ / "bybsdtar");
  const TToolResult byBsdtar =
      RunTool("bsdtar -xf " + ShellQuoted(archive_) + " -C " + ShellQuoted(dir_ / "bybsdtar"));
  ASSERT_EQ(byBsdtar.Status, 0) << byBsdtar.Output;
  // bsdtar's extraction, including link kinds and targets, becomes the expected tree. The
  // library's own extraction must match it exactly.
  const TTree expected = ScanTree(dir_ / "bybsdtar");
  ASSERT_EQ(expected.count("to-folder"), 1u);
  EXPECT_EQ(expected.at("to-folder").Kind, 'l');
  EXPECT_EQ(expected.at("to-folder").Content, "日本語フォルダ");
  EXPECT_EQ(expected.at("dangling").Content, "../missing.txt");
  const TCommandResult extracted =
      RunUnlha("x" + kBackEndSwitches + Quoted(archive_) + " " + Quoted(dir_ / "ours/"));
  ASSERT_EQ(extracted.Result, 0) << extracted.Output;
  EXPECT_EQ(ScanTree(dir_ / "ours"), expected);
}

TEST_F(Unlha32Test, ReadsArchivesOfOtherPrograms) {
  // Walks the test data folder and skips anything that is not .lzh.
  for (const auto& item :
       std::filesystem::directory_iterator(std::string(MUPAK_TEST_DATA_DIR) + "/lha")) {
    if (item.path().extension() != ".lzh") continue;
    const std::string archive = item.path();
    SCOPED_TRACE(archive);
    // bsdtar's names, folders without their "/".
    const TToolResult listing = RunTool("bsdtar -tf " + ShellQuoted(archive));
    ASSERT_EQ(listing.Status, 0) << listing.Output;
    std::vector<std::string> expected;
    std::size_t start = 0;
    // Splits the output at each '\n', so only lines ended by a newline are taken.
    for (std::size_t end; (end = listing.Output.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::string name = listing.Output.substr(start, end - start);
      while (!name.empty() && name.back() == '/') name.pop_back();
      expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListedNames(archive), expected);
    const TCommandResult tested = RunUnlha("t" + kBackEndSwitches + Quoted(archive));
    EXPECT_EQ(tested.Result, 0) << tested.Output;
    // Extracted like bsdtar extracts it (files, links and folders).
    const std::string stem = item.path().stem();
    const std::string ours = dir_ / ("ours-" + stem + "/");
    const TCommandResult extracted =
        RunUnlha("x" + kBackEndSwitches + Quoted(archive) + " " + Quoted(ours));
    ASSERT_EQ(extracted.Result, 0) << extracted.Output;
    MakeFolder(dir_ / ("bsdtar-" + stem));
    ASSERT_EQ(RunTool("bsdtar -xf " + ShellQuoted(archive) + " -C " +
                      ShellQuoted(dir_ / ("bsdtar-" + stem)))
                  .Status,
              0);
    EXPECT_EQ(WithoutFolderTimes(ScanTree(ours)),
              WithoutFolderTimes(ScanTree(dir_ / ("bsdtar-" + stem))));
  }
}

// Builds the archive with the project's own writer in CP932 mode. The reading entries must then
// give the original UTF-8 name back.
TEST_F(Unlha32Test, ReadsNamesInTheirMarkedCodePage) {
  // CP932 names, marked with their code page as our writer marks them.
  const std::string archive = dir_ / "cp932.lzh";
  {
    // The block ends the writer and both descriptors before ListedNames opens the archive.
    const dlls::TFd out(::open(archive.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    dlls::lha::TLhaWriter writer(out.Get(), dlls::lha::TNameCharset::Cp932);
    const dlls::TFd input(::open((dir_ / "src/prose.txt").c_str(), O_RDONLY | O_CLOEXEC));
    dlls::lha::TLhaEntry entry;
    entry.Name = "表示フォルダ/漢字.txt";
    // AddFile reads the contents from the input descriptor. Finish runs after the last entry, and
    // both must report Ok.
    ASSERT_TRUE(writer.AddFile(entry, input.Get()).Ok());
    ASSERT_TRUE(writer.Finish().Ok());
  }
  EXPECT_EQ(ListedNames(archive), std::vector<std::string>{"表示フォルダ/漢字.txt"});
}

TEST_F(Unlha32Test, UpdateFreshenAndDelete) {
  ASSERT_EQ(Pack("u", {"prose.txt", "noise.bin"}).Result, 0);
  // "f" replaces a member only with a newer file and adds nothing.
  dir_.WriteFile("src/prose.txt", "changed");
  // Both access and modification times are set to 2000000000 seconds, so prose.txt is newer than
  // when it was packed.
  struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "src/prose.txt").c_str(), later, 0), 0);
  // 曲 1.txt is not in the archive, so "f" must leave it out. The listing stays at two members.
  TCommandResult result = Pack("f", {"prose.txt", "日本語フォルダ/曲 1.txt"});
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(ListedNames(archive_), (std::vector<std::string>{"noise.bin", "prose.txt"}));
  // "u" adds the new one.
  result = Pack("u", {"日本語フォルダ/曲 1.txt"});
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(ListedNames(archive_),
            (std::vector<std::string>{"noise.bin", "prose.txt", "日本語フォルダ/曲 1.txt"}));
  // "d" removes members by name or wildcard.
  result = RunUnlha("d" + kBackEndSwitches + Quoted(archive_) + " " + Quoted("*.bin"));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(ListedNames(archive_),
            (std::vector<std::string>{"prose.txt", "日本語フォルダ/曲 1.txt"}));
  EXPECT_EQ(RunTool("cd " + ShellQuoted(dir_.Path()) + " && lha t out.lzh").Status, 0);
  // 7z prints prose.txt to its output, which shows that "f" replaced the member's content.
  const TToolResult printed = RunTool("7z x -so " + ShellQuoted(archive_) + " prose.txt");
  EXPECT_EQ(printed.Output, "changed");
  // A file that cannot be read fails the update and leaves the archive as it was.
  const std::string before = ReadFile(archive_);
  dir_.WriteFile("src/locked.txt", "secret");
  // Mode 0 on the file; the update runs unprivileged because root could read the file regardless.
  ASSERT_EQ(::chmod((dir_ / "src/locked.txt").c_str(), 0), 0);
  // Called on the folders and the archive that the unprivileged run touches.
  OpenToEveryone({dir_.Path(), dir_ / "src", archive_});
  EXPECT_EQ(RunUnprivileged([&] {
              // The code is checked inside the lambda, and its output is copied to stderr so it
              // shows in the test log.
              const TCommandResult failed = Pack("u", {"locked.txt"});
              std::fprintf(stderr, "%s", failed.Output.c_str());
              return failed.Result == kErrorCannotRead;
            }),
            0);
  EXPECT_EQ(ReadFile(archive_), before);
  // Besides unchanged archive bytes, the temporary folder must hold only out.lzh and src, with no
  // leftover file from the failed rewrite.
  EXPECT_EQ(ListDir(dir_.Path()), (std::vector<std::string>{"out.lzh", "src"}));
}

// Each line must give its code and some output. "f" on a missing archive gives kErrorFileOpen, and
// "u" with a missing file gives kErrorCannotRead.
TEST_F(Unlha32Test, RefusalsGiveTheirCodes) {
  ASSERT_EQ(Pack("u", {"prose.txt"}).Result, 0);
  WriteFile(dir_ / "text.lzh", "no archive at all");
  const struct {
    std::string Line;
    std::int32_t Code;
  } cases[] = {
      {"s" + kBackEndSwitches + Quoted(archive_) + " " + Quoted(dir_ / "sfx/"), kErrorNotSupported},
      {"x" + kBackEndSwitches + "-Q " + Quoted(archive_) + " " + Quoted(dir_ / "o/"),
       kErrorCommandLine},
      {"x" + kBackEndSwitches + Quoted(dir_ / "text.lzh") + " " + Quoted(dir_ / "t/"),
       kErrorUnknownType},
      {"d" + kBackEndSwitches + Quoted(archive_) + " nothing.txt", kErrorNoFiles},
      {"f" + kBackEndSwitches + Quoted(dir_ / "missing.lzh") + " " + Quoted(dir_ / "src/") +
           " prose.txt",
       kErrorFileOpen},
      {"u" + kBackEndSwitches + Quoted(archive_) + " " + Quoted(dir_ / "src/") + " missing.txt",
       kErrorCannotRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const TCommandResult result = RunUnlha(c.Line);
    EXPECT_EQ(result.Result, c.Code) << result.Output;
    EXPECT_FALSE(result.Output.empty());
  }
}

TEST_F(Unlha32Test, DamagedArchivesGiveACode) {
  dir_.WriteFile("src/small.txt", SampleText(3000, 4));
  // Packs a small file and a folder, passing an empty extra explicitly.
  ASSERT_EQ(Pack("u", {"small.txt", "日本語フォルダ"}, "").Result, 0);
  const std::string ours = ReadFile(archive_);
  // Three starting archives: the one just packed and two from the test data folder.
  const std::string samples[] = {
      ours, ReadFile(std::string(MUPAK_TEST_DATA_DIR) + "/lha/lha_lh6.lzh"),
      ReadFile(std::string(MUPAK_TEST_DATA_DIR) + "/lha/lha_header3.lzh")};
  const std::string damaged = dir_ / "damaged.lzh";
  for (const std::string& good : samples) {
    // Every byte changed in turn: some result for listing, checking and rewriting, never a
    // crash or a hang.
    for (std::size_t at = 0; at < good.size(); ++at) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(bytes[at] ^ 0xA5);
      WriteFile(damaged, bytes);
      RunUnlha("t" + kBackEndSwitches + Quoted(damaged));
      ListedNames(damaged);
      // Deleting "file1" exercises the rewriting path on the damaged copy.
      RunUnlha("d" + kBackEndSwitches + Quoted(damaged) + " " + Quoted("file1"));
    }
    // Cut short anywhere but right after a member (an archive without its end mark): damaged.
    WriteFile(damaged, good);
    // LhaSpans gives each member's offset and length. The end of a span is where a cut leaves
    // whole members without the end mark, and those sizes are skipped.
    std::vector<dlls::lha::TLhaSpan> spans;
    {
      const dlls::TFd fd(::open(damaged.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(dlls::lha::LhaSpans(fd.Get(), spans).Ok());
    }
    // Sizes go 0, 5, 10 and so on, and stop before good.size() - 1. The whole file and the cut
    // that drops only its last byte are never tried.
    for (std::size_t size = 0; size + 1 < good.size(); size += 5) {
      if (std::any_of(spans.begin(), spans.end(), [&](const dlls::lha::TLhaSpan& span) {
            return span.Offset + span.Length == size;
          }))
        continue;
      WriteFile(damaged, good.substr(0, size));
      // Every other cut must make "t" give a nonzero result; the failure message carries the size.
      EXPECT_NE(RunUnlha("t" + kBackEndSwitches + Quoted(damaged)).Result, 0) << size;
    }
  }
}

}  // namespace
}  // namespace dllstest
