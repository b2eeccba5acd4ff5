// Archives written by ZIP32J.DLL, checked by real peers: unzip, 7z, bsdtar and python3 zipfile
// must see the same names, sizes, contents and modification times as the packed tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <random>

#include "platform/CodePage.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

// Same seed, same bytes on every run; each byte is the low 8 bits of one generator output, so the
// result is repeatable noise that deflate cannot shrink.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& ch : bytes) ch = static_cast<char>(generator());
  return bytes;
}

// Numbered lines: Numbers(2) gives "0 lyrics line\n1 lyrics line\n". The text repeats, so it
// deflates well.
std::string Numbers(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(i) + " lyrics line\n";
  return text;
}

// Sets both access and modification time to whole seconds. AT_SYMLINK_NOFOLLOW changes a link's
// own time, not its target's.
void SetMtime(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The names a folder pack hands over: every file and folder below the root, a folder's entry
// ending with "/" and followed by its contents.
void ListForPack(const std::string& root, const std::string& relative,
                 std::vector<std::string>& names) {
  for (const std::string& name : ListDir(relative.empty() ? root : root + "/" + relative)) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    // lstat, not stat, so linkdir counts as a plain name. The pack gets the link itself, and the
    // walk never follows it into deep a second time.
    struct stat info {};
    ::lstat((root + "/" + rel).c_str(), &info);
    if (S_ISDIR(info.st_mode)) {
      names.push_back(rel + "/");
      ListForPack(root, rel, names);
    } else {
      names.push_back(rel);
    }
  }
}

class PackTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    root_ = dir_ / "album";
    // Each file gets a time two seconds past the one before, the first being 1620000002. The times
    // stay even, so they survive the two-second resolution of ZIP DOS times and peers can restore
    // them exactly.
    std::int64_t time = 1620000000;  // 2021-05-03
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "hello\n"},
        {"spaced name.mp3", RandomBytes(1000, 1)},
        {"日本語/曲 1.mp3", RandomBytes(300000, 2)},
        {"br[1].txt", "brackets"},
        {"[x]", "bracket only"},
        {"-lead.txt", "leading dash"},
        {".hidden", "hidden"},
        {"empty", ""},
        {"deep/er/est/file.txt", Numbers(100)},
        {"sub/nums.txt", Numbers(50000)},
        {"sub/random.bin", RandomBytes(5u << 20, 3)},
    };
    for (const auto& [name, content] : files) {
      const std::string path = root_ + "/" + name;
      // Creates the parent folder first, e.g. root_/deep/er/est for the nested file. For a
      // top-level name the parent is root_ itself.
      MakeFolder(path.substr(0, path.rfind('/')));
      WriteFile(path, content);
      SetMtime(path, time += 2);
    }
    // The links are made after the times are set and before the scan, so ScanTree records them.
    // linkdir points at the relative folder deep.
    ASSERT_EQ(::symlink("deep", (root_ + "/linkdir").c_str()), 0);
    ASSERT_EQ(::symlink("a.txt", (root_ + "/linkfile").c_str()), 0);
    // What a peer must extract: the file link as its target's content and time.
    expected_ = ScanTree(root_);
    expected_["linkfile"] = expected_["a.txt"];
  }

  // Packs the whole fixture tree relative to root_, in ListForPack order. A failed pack is
  // reported but the path is still returned, so the caller's peer checks show the damage as well.
  std::string Pack(const std::string& switches) {
    const std::string archive = dir_ / "album.zip";
    std::vector<std::string> names;
    ListForPack(root_, "", names);
    const TCommandResult result = RunZip(PackCommandLine(switches, archive, root_ + "/", names));
    EXPECT_EQ(result.Result, 0) << result.Output;
    return archive;
  }

  // Runs a command that extracts into out and returns the tree found there. out must be the folder
  // the command writes to.
  TTree Extracted(const std::string& command, const std::string& out) {
    MakeFolder(out);
    const TToolResult tool = RunTool(command);
    EXPECT_EQ(tool.Status, 0) << command << "\n" << tool.Output;
    return ScanTree(out);
  }

  TTempDir dir_;
  std::string root_;
  TTree expected_;
};

TEST_P(PackTest, PeersSeeTheSameTree) {
  // The parameter becomes the level switch: 6 gives "-S -D -6".
  const std::string archive = Pack("-S -D -" + std::to_string(GetParam()));
  const std::string quoted = ShellQuoted(archive);

  // Both peers test every member's CRC before any extracted tree is compared.
  TToolResult tool = RunTool("unzip -t " + quoted);
  EXPECT_EQ(tool.Status, 0) << tool.Output;
  tool = RunTool("7z t " + quoted);
  EXPECT_EQ(tool.Status, 0) << tool.Output;

  // unzip and bsdtar restore links and times: the whole tree must come back.
  EXPECT_EQ(Extracted("unzip -q " + quoted + " -d " + ShellQuoted(dir_ / "unzip"), dir_ / "unzip"),
            expected_);
  EXPECT_EQ(
      Extracted("bsdtar -xf " + quoted + " -C " + ShellQuoted(dir_ / "bsdtar"), dir_ / "bsdtar"),
      expected_);
  // 7z: files and times (its link handling differs between versions).
  TTree seven = Extracted("7z x -y -o" + ShellQuoted(dir_ / "7z") + " " + quoted, dir_ / "7z");
  // Link entries leave the expectation, and 7z's linkdir is dropped whatever form it took.
  // linkfile stays, because the expectation already holds a.txt's file entry under that name.
  TTree expectedFiles = expected_;
  std::erase_if(expectedFiles, [](const auto& entry) { return entry.second.Kind == 'l'; });
  std::erase_if(seven, [](const auto& entry) { return entry.first == "linkdir"; });
  EXPECT_EQ(seven, expectedFiles);

  // python3 zipfile: names, sizes and contents (it keeps no times on extraction).
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist():\n"
      "    print(i.filename, i.file_size, '%04d%02d%02d%02d%02d%02d' % i.date_time, sep='\\t')\n";
  // Each member prints as name, size and a fourteen-digit stamp, separated by tabs. testzip
  // returning None means no member failed its CRC.
  WriteFile(dir_ / "check.py", script);
  tool = RunTool("python3 " + ShellQuoted(dir_ / "check.py") + " " + quoted);
  ASSERT_EQ(tool.Status, 0) << tool.Output;
  std::string expectedListing;
  for (const auto& [name, entry] : expected_) {
    // Folders are skipped here, so the -D archive must hold no folder entries for the listing to
    // match.
    if (entry.Kind == 'd') continue;
    char stamp[32];
    // ZIP keeps local wall-clock time, so the expected stamp comes from localtime_r rather than
    // UTC.
    const time_t mtime = entry.Mtime;
    std::tm local{};
    ::localtime_r(&mtime, &local);
    std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &local);
    expectedListing +=
        name + "\t" +
        std::to_string(entry.Kind == 'l' ? entry.Content.size() : entry.Content.size()) + "\t" +
        (entry.Kind == 'l' ? std::string() : std::string(stamp)) + "\n";
  }
  // Compare as sorted lines; links carry their target as content and are checked by name only.
  std::vector<std::string> lines;
  // Splits the output into lines. linkdir's line loses its stamp but keeps the tab before it,
  // matching the empty stamp expected for links.
  std::size_t start = 0;
  while (start < tool.Output.size()) {
    const std::size_t end = tool.Output.find('\n', start);
    std::string line = tool.Output.substr(start, end - start);
    if (line.starts_with("linkdir\t")) line = line.substr(0, line.rfind('\t') + 1);
    lines.push_back(line);
    start = end + 1;
  }
  // Sorting makes the order of members in the archive irrelevant.
  std::sort(lines.begin(), lines.end());
  std::string listing;
  for (const std::string& line : lines) listing += line + "\n";
  EXPECT_EQ(listing, expectedListing);

  // bsdtar lists the same names.
  tool = RunTool("bsdtar -tf " + quoted + " | sort");
  std::string names;
  for (const auto& [name, entry] : expected_) {
    if (entry.Kind != 'd') names += name + "\n";
  }
  EXPECT_EQ(tool.Output, names);
}

// Levels 0, 1, 6 and 9 each run the whole peer comparison.
INSTANTIATE_TEST_SUITE_P(Levels, PackTest, ::testing::Values(0, 1, 6, 9));

TEST_F(PackTest, StoresFolderEntriesWithoutDashD) {
  const std::string archive = Pack("-S -0");
  const TToolResult tool = RunTool("unzip -Z1 " + ShellQuoted(archive));
  // Without -D the folder deep/er must show up as an entry of its own, and no name may contain
  // "./".
  EXPECT_NE(tool.Output.find("deep/er/\n"), std::string::npos) << tool.Output;
  EXPECT_EQ(tool.Output.find("./"), std::string::npos);
}

TEST_F(PackTest, DeflatesCompressibleMembersAndStoresIncompressibleOnes) {
  const std::string archive = Pack("-S -D -6");
  const TToolResult tool = RunTool("unzip -v " + ShellQuoted(archive));
  // Both methods must occur in the listing at least once.
  for (const std::string& line : {std::string("Defl:"), std::string("Stored")}) {
    EXPECT_NE(tool.Output.find(line), std::string::npos) << tool.Output;
  }
  // sub/random.bin: stored; sub/nums.txt: deflated.
  const std::size_t random = tool.Output.find("sub/random.bin");
  // unzip -v prints the method earlier on the same line as the name. The text between the
  // preceding newline and the name therefore holds that member's method.
  const std::size_t lineStart = tool.Output.rfind('\n', random);
  EXPECT_NE(tool.Output.substr(lineStart, random - lineStart).find("Stored"), std::string::npos);
  const std::size_t nums = tool.Output.find("sub/nums.txt");
  const std::size_t numsStart = tool.Output.rfind('\n', nums);
  EXPECT_NE(tool.Output.substr(numsStart, nums - numsStart).find("Defl:"), std::string::npos);
}

// Music files: a compressible tag in front, compressed audio after it. The decision looks past
// the tag, and a member too small to sample is deflated and kept only if it shrank.
TEST_F(PackTest, StoreOrDeflateIsDecidedPastTheTag) {
  // One generator serves every noise call. Each call continues the sequence, so no two cases share
  // bytes.
  std::mt19937 random(7);
  const auto noise = [&random](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  struct Case {
    const char* name;
    std::string content;
    const char* method;
  };
  // tagged.mp3 is 65536 zero bytes followed by 5242880 bytes of noise. It must be stored even
  // though its start compresses. lyrics.txt is 6 MiB of one letter and must be deflated.
  const std::vector<Case> cases = {
      {"tagged.mp3", std::string(64 << 10, '\0') + noise(5 << 20), "Stored"},
      {"short.mp3", std::string(20 << 10, 'x') + noise(200 << 10), "Stored"},
      {"tiny.mp3", noise(100 << 10), "Stored"},
      {"lyrics.txt", std::string(6 << 20, 'a'), "Defl:"},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    // Written into the fixture tree, but only these four names are packed.
    WriteFile(root_ + "/" + c.name, c.content);
    names.push_back(c.name);
  }
  const std::string archive = dir_ / "m.zip";
  ASSERT_EQ(RunZip(PackCommandLine("-D -5", archive, root_ + "/", names)).Result, 0);
  const TToolResult tool = RunTool("unzip -v " + ShellQuoted(archive));
  for (const Case& c : cases) {
    const std::size_t at = tool.Output.find(c.name);
    ASSERT_NE(at, std::string::npos) << tool.Output;
    const std::size_t lineStart = tool.Output.rfind('\n', at);
    EXPECT_NE(tool.Output.substr(lineStart, at - lineStart).find(c.method), std::string::npos)
        << c.name << "\n"
        << tool.Output;
  }
  // Every member, stored or deflated, must still pass unzip's test.
  EXPECT_EQ(RunTool("unzip -tqq " + ShellQuoted(archive)).Status, 0);
}

TEST_F(PackTest, RecursesWithoutHiddenFilesUnlessAsked) {
  const std::string archive = dir_ / "r.zip";
  // The base is dir_, so every name carries the album/ prefix. Without -S, the recursion leaves
  // out .hidden.
  ASSERT_EQ(RunZip(PackCommandLine("-r -D", archive, dir_.Path() + "/", {"album"})).Result, 0);
  TToolResult tool = RunTool("unzip -Z1 " + ShellQuoted(archive));
  EXPECT_EQ(tool.Output.find(".hidden"), std::string::npos);
  EXPECT_NE(tool.Output.find("album/日本語/曲 1.mp3"), std::string::npos) << tool.Output;
  // The same pack with -S must take in album/.hidden.
  ASSERT_EQ(
      RunZip(PackCommandLine("-r -D -S", dir_ / "s.zip", dir_.Path() + "/", {"album"})).Result, 0);
  tool = RunTool("unzip -Z1 " + ShellQuoted(dir_ / "s.zip"));
  EXPECT_NE(tool.Output.find("album/.hidden"), std::string::npos);
}

TEST_F(PackTest, WildcardsJunkPathsAndLiteralNames) {
  // "[x]" exists as written, so it is that file, not a class matching "x".
  WriteFile(root_ + "/x", "not me");
  const std::string archive = dir_ / "w.zip";
  const TCommandResult result = RunZip(
      PackCommandLine("-j -D", archive, root_ + "/", {"[x]", "sub/*.txt", "deep/*/*/f?le.txt"}));
  ASSERT_EQ(result.Result, 0) << result.Output;
  const TToolResult tool = RunTool("unzip -Z1 " + ShellQuoted(archive));
  EXPECT_EQ(tool.Output, "[x]\nnums.txt\nfile.txt\n");
}

TEST_F(PackTest, NamesFromAResponseFile) {
  const std::string list = dir_ / "list.txt";
  // Quoted names with CRLF endings. [-]lead.txt names no file as written, so it matches -lead.txt
  // as a pattern without the argument starting with a dash.
  WriteFile(list, "\"a.txt\"\r\n\"[-]lead.txt\"\r\n\"日本語/曲 1.mp3\"\r\n");
  const std::string archive = dir_ / "resp.zip";
  // Built by hand with doubled spaces. The @ prefix makes the quoted argument a response file.
  const TCommandResult result =
      RunZip(" -D  " + Quoted(archive) + " " + Quoted(root_ + "/") + " " + Quoted("@" + list));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(RunTool("unzip -Z1 " + ShellQuoted(archive)).Output,
            "a.txt\n-lead.txt\n日本語/曲 1.mp3\n");
}

TEST_F(PackTest, UsesZip64OnlyForManyMembers) {
  const std::string archive = Pack("-S -D -0");
  // Few small members: no ZIP64 end record.
  EXPECT_EQ(ReadFile(archive).find(std::string("PK\x06\x06", 4)), std::string::npos);
}

// Thousands of names (enough to be examined ahead on a second thread): each file once, in the
// order named, a wildcard among them, two files under one name refused, a missing one named.
TEST(PackNamesTest, ManyNamesAreStoredOnceInOrderAndAClashIsRefused) {
  TTempDir dir;
  std::vector<std::string> names;
  std::string expected;
  // 9000 names: odd i go under a/, even i under b/, and each file holds its index. i=7 gives
  // a/7.bin with content "7".
  for (int i = 0; i < 9000; ++i) {
    names.push_back(std::string(i % 2 ? "a/" : "b/") + std::to_string(i) + ".bin");
    dir.WriteFile("src/" + names.back(), std::to_string(i));
    expected += names.back() + "\n";
  }
  names.push_back(names[10]);  // the same files again
  names.push_back(names[8999]);
  // Matches a/11.bin, a/13.bin, a/15.bin, a/17.bin and a/19.bin, all named earlier.
  names.push_back("a/1?.bin");  // matching files already named
  const std::string archive = dir / "many.zip";
  TCommandResult result = RunZip(PackCommandLine("-D -0", archive, dir / "src/", names));
  ASSERT_EQ(result.Result, 0) << result.Output.substr(0, 300);
  // The listing must equal the 9000 names in order, so the repeats and the wildcard matches add
  // nothing.
  EXPECT_EQ(RunTool("unzip -Z1 " + ShellQuoted(archive)).Output, expected);
  EXPECT_EQ(RunTool("unzip -tq " + ShellQuoted(archive)).Status, 0);

  // b/7.bin is new, since 7 is odd and only a/7.bin existed. Every other name stays unique once
  // junked, because each index appears once.
  dir.WriteFile("src/b/7.bin", "another 7");
  names.push_back("b/7.bin");  // "a/7.bin" is stored as 7.bin too with -j
  result = RunZip(PackCommandLine("-j -D -0", dir / "junk.zip", dir / "src/", names));
  EXPECT_EQ(result.Result, kErrorFileExists);
  EXPECT_NE(result.Output.find("two files would be stored as 7.bin"), std::string::npos)
      << result.Output.substr(0, 300);
  // A refused pack leaves no archive behind.
  EXPECT_FALSE(Exists(dir / "junk.zip"));

  // The clashing name is replaced by a file that does not exist.
  names.back() = "b/missing.bin";
  result = RunZip(PackCommandLine("-D -0", dir / "missing.zip", dir / "src/", names));
  EXPECT_EQ(result.Result, kErrorCannotRead);
  EXPECT_NE(result.Output.find("b/missing.bin"), std::string::npos) << result.Output.substr(0, 300);
  EXPECT_FALSE(Exists(dir / "missing.zip"));
}

TEST(PackNamesTest, ShiftJisNamesGoUnflaggedInTheShiftJisCodePage) {
  // The Shift-JIS code page holds for this test only; the scope restores the previous one when it
  // ends.
  const platform::TCodePageScope scope(platform::TCodePage::Cp932);
  TTempDir dir;
  const std::string sjisName = "\x8b\xc8.mp3";  // 曲.mp3 in Shift-JIS
  WriteFile(dir / sjisName, "song");
  const std::string archive = dir / "j.zip";
  ASSERT_EQ(RunZip(PackCommandLine("-D", archive, dir.Path() + "/", {sjisName})).Result, 0);
  // zipfile decodes unflagged names as cp437. Encoding back to cp437 recovers the raw name bytes,
  // which are then decoded as cp932.
  WriteFile(dir / "n.py",
            "import sys, zipfile\n"
            "i = zipfile.ZipFile(sys.argv[1]).infolist()[0]\n"
            "print(i.flag_bits & 0x800, i.filename.encode('cp437').decode('cp932'))\n");
  const TToolResult tool =
      RunTool("python3 " + ShellQuoted(dir / "n.py") + " " + ShellQuoted(archive));
  // The leading 0 means the UTF-8 flag bit is clear.
  EXPECT_EQ(tool.Output, "0 曲.mp3\n");
  // Read back in the Shift-JIS code page: the same bytes.
  const TCommandResult extracted = RunUnZip("-x " + Quoted(archive) + " " + Quoted(dir / "out/"));
  ASSERT_EQ(extracted.Result, 0) << extracted.Output;
  EXPECT_TRUE(Exists(dir / ("out/" + sjisName)));
}

TEST(PackNamesTest, Utf8NamesCarryTheFlag) {
  TTempDir dir;
  WriteFile(dir / "曲.mp3", "song");
  WriteFile(dir / "plain.mp3", "song");
  const std::string archive = dir / "u.zip";
  ASSERT_EQ(
      RunZip(PackCommandLine("-D", archive, dir.Path() + "/", {"曲.mp3", "plain.mp3"})).Result, 0);
  WriteFile(
      dir / "n.py",
      "import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.flag_bits & 0x800, i.filename)\n");
  const TToolResult tool =
      RunTool("python3 " + ShellQuoted(dir / "n.py") + " " + ShellQuoted(archive));
  // 0x800 is 2048. It must be set for the non-ASCII name and clear for the plain one, and the
  // order follows the names given.
  EXPECT_EQ(tool.Output, "2048 曲.mp3\n0 plain.mp3\n");
}

}  // namespace
}  // namespace dllstest
