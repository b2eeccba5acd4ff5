// Nothing is lost: unreadable files, a full disk, failing replacements, archives that try to
// write outside the destination, and hostile archives or command lines all end in a result
// code, with no partial file left and nothing existing changed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "platform/WindowMessages.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

// Seed 7 is fixed, so every run writes the same bytes. Random bytes barely compress, so the
// archive grows about as fast as the input does.
std::string RandomBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& ch : bytes) ch = static_cast<char>(generator());
  return bytes;
}

// A small tmpfs mounted for the test's lifetime, to run out of space for real.
class TSmallDisk {
 public:
  // Mounting needs privileges the test may lack. A failure is kept in mounted_ rather than raised,
  // and the caller skips the test.
  explicit TSmallDisk(const std::string& path) : path_(path) {
    MakeFolder(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~TSmallDisk() {
    // MNT_DETACH lets the unmount go through even if something inside is still open. Only a mount
    // that succeeded is undone.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  // Copies are deleted so that only one object ever unmounts the path.
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

class UnreadableFileTest : public ::testing::Test {
 protected:
  // good.mp3 comes first in every name list, so each failure arrives after a readable member has
  // already been handled. That is the case where a partial archive or temporary file could be
  // left.
  void SetUp() override {
    src_ = dir_ / "src";
    MakeFolder(src_);
    WriteFile(src_ + "/good.mp3", RandomBytes(100000));
    WriteFile(src_ + "/other.mp3", "other");
    archive_ = dir_ / "out/album.zip";
    MakeFolder(dir_ / "out");
  }

  // The pack must fail with "cannot read", leave no archive and no temporary file.
  void ExpectFailsCleanly(const std::vector<std::string>& names, HWND window = nullptr) {
    const TCommandResult result =
        RunZip(PackCommandLine("-S -D -6", archive_, src_ + "/", names), window);
    EXPECT_EQ(result.Result, kErrorCannotRead) << result.Output;
    EXPECT_NE(result.Output.find("cannot read"), std::string::npos) << result.Output;
    // The out folder must stay empty: no album.zip and no temporary file beside it.
    EXPECT_EQ(ListDir(dir_ / "out"), std::vector<std::string>{});
  }

  TTempDir dir_;
  std::string src_;
  std::string archive_;
};

TEST_F(UnreadableFileTest, MissingName) {
  ExpectFailsCleanly({"good.mp3", "missing.mp3"});
}

TEST_F(UnreadableFileTest, ReadErrorInTheMiddleOfTheData) {
  // Reading /proc/self/mem from offset 0 fails with EIO, for root too.
  ASSERT_EQ(::symlink("/proc/self/mem", (src_ + "/broken.mp3").c_str()), 0);
  ExpectFailsCleanly({"good.mp3", "broken.mp3"});
}

TEST_F(UnreadableFileTest, LinkIntoItself) {
  // The relative link src/loop points to loop/x.mp3 inside itself, so resolving loop/x.mp3 never
  // ends, and the open fails instead of reading data.
  ASSERT_EQ(::symlink("loop/x.mp3", (src_ + "/loop").c_str()), 0);
  ExpectFailsCleanly({"good.mp3", "loop/x.mp3"});
}

TEST_F(UnreadableFileTest, FileRemovedWhileThePackRuns) {
  // The progress report for the first file removes the second before it is read.
  const platform::UINT message = platform::RegisterWindowMessage(kProgressMessageName);
  const std::string victim = src_ + "/other.mp3";
  platform::TMessageWindow window([&](HWND, platform::UINT id, platform::WPARAM, platform::LPARAM) {
    // Every progress report calls unlink. After the first one the file is already gone, and later
    // calls have nothing left to remove.
    if (id == message) ::unlink(victim.c_str());
    return platform::LRESULT{0};
  });
  ExpectFailsCleanly({"good.mp3", "other.mp3"}, window.Handle());
}

TEST_F(UnreadableFileTest, ExistingArchiveStaysUntouched) {
  // This content is not a ZIP archive. It only serves to detect any change to the file.
  WriteFile(archive_, "the previous archive");
  // A failing pack into a new name must leave the unrelated album.zip alone.
  const TCommandResult result = RunZip(
      PackCommandLine("-S -D -0", dir_ / "out/new.zip", src_ + "/", {"good.mp3", "missing.mp3"}));
  EXPECT_EQ(result.Result, kErrorCannotRead);
  // Adding to an existing archive fails the same way and leaves it as it was.
  const TCommandResult add = RunZip(PackCommandLine("-D", archive_, src_ + "/", {"missing.mp3"}));
  // The existing file is not a valid archive, so the exact code may differ. Only a failure is
  // required here.
  EXPECT_NE(add.Result, 0);
  EXPECT_EQ(ReadFile(archive_), "the previous archive");
  EXPECT_EQ(ListDir(dir_ / "out"), std::vector<std::string>{"album.zip"});
}

// The tmpfs holds 1 MiB, while big.bin is 3 MiB of random data, so both the stored (-0) and -9
// packs run out of space. small.txt fits.
TEST(DiskFullTest, PackAndExtractLeaveNothingBehind) {
  TTempDir dir;
  // disk is declared after dir, so it is destroyed first: the tmpfs is unmounted before the
  // temporary folder is removed.
  TSmallDisk disk(dir / "small");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteFile(dir / "big.bin", RandomBytes(3u << 20));
  WriteFile(dir / "small.txt", "fits");
  TCommandResult result =
      RunZip(PackCommandLine("-D -0", dir / "small/existing.zip", dir.Path() + "/", {"small.txt"}));
  ASSERT_EQ(result.Result, 0) << result.Output;
  // A byte-for-byte snapshot, compared after the failed add to show it wrote nothing into the
  // existing archive.
  const std::string existing = ReadFile(dir / "small/existing.zip");

  result = RunZip(
      PackCommandLine("-D -0", dir / "small/a.zip", dir.Path() + "/", {"small.txt", "big.bin"}));
  EXPECT_EQ(result.Result, kErrorDiskSpace) << result.Output;
  result =
      RunZip(PackCommandLine("-D -9", dir / "small/existing.zip", dir.Path() + "/", {"big.bin"}));
  EXPECT_EQ(result.Result, kErrorDiskSpace) << result.Output;
  // Neither the new a.zip nor any temporary file may remain after the two failures.
  EXPECT_EQ(ListDir(dir / "small"), std::vector<std::string>{"existing.zip"});
  EXPECT_EQ(ReadFile(dir / "small/existing.zip"), existing);

  // This archive is built outside the tmpfs, so only the extraction into small/out can run out of
  // space.
  ASSERT_EQ(
      RunZip(PackCommandLine("-D -0", dir / "a.zip", dir.Path() + "/", {"small.txt", "big.bin"}))
          .Result,
      0);
  result = RunUnZip("-x " + Quoted(dir / "a.zip") + " " + Quoted(dir / "small/out/"));
  EXPECT_EQ(result.Result, kErrorDiskSpace) << result.Output;
  // small.txt is listed first and fits, so it is extracted. The partial big.bin must be removed.
  EXPECT_EQ(ListDir(dir / "small/out"), std::vector<std::string>{"small.txt"});
}

// The pack does not create the missing folders, and the test expects cannot-write rather than a
// crash.
TEST(UnwritableTargetTest, MissingTargetFolder) {
  TTempDir dir;
  WriteFile(dir / "a.txt", "a");
  const TCommandResult result =
      RunZip(PackCommandLine("-D", dir / "no/such/folder/a.zip", dir.Path() + "/", {"a.txt"}));
  EXPECT_EQ(result.Result, kErrorCannotWrite) << result.Output;
}

TEST(FailingReplaceTest, ExtractOntoAFolderKeepsTheFolder) {
  TTempDir dir;
  WriteFile(dir / "a.txt", "a");
  ASSERT_EQ(RunZip(PackCommandLine("-D", dir / "a.zip", dir.Path() + "/", {"a.txt"})).Result, 0);
  // A folder with content sits where the member a.txt would be written, and its file must survive
  // the failed replacement.
  MakeFolder(dir / "out/a.txt");
  WriteFile(dir / "out/a.txt/inside", "keep");
  const TCommandResult result =
      RunUnZip("-x -o " + Quoted(dir / "a.zip") + " " + Quoted(dir / "out/"));
  EXPECT_EQ(result.Result, kErrorCannotWrite) << result.Output;
  EXPECT_EQ(ReadFile(dir / "out/a.txt/inside"), "keep");
  EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"a.txt"});
}

// Archives made by python3 zipfile with names no extraction may follow.
std::string MakeHostileArchive(const TTempDir& dir, const std::string& name,
                               const std::string& members) {
  // Each '|'-separated entry is kind:member:data. split(':', 2) lets the data hold colons:
  // "file:../evil.txt:x" gives kind file, member ../evil.txt, data x. zipfile keeps member names
  // as given, so names an extractor must refuse reach the archive.
  const std::string archive = dir / name;
  WriteFile(dir / "make.py",
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "for entry in sys.argv[2].split('|'):\n"
            "    kind, member, data = entry.split(':', 2)\n"
            "    info = zipfile.ZipInfo(member)\n"
            "    if kind == 'link':\n"
            "        info.create_system = 3\n"
            "        info.external_attr = 0o120777 << 16\n"
            "    z.writestr(info, data)\n");
  const TToolResult tool = RunTool("python3 " + ShellQuoted(dir / "make.py") + " " +
                                   ShellQuoted(archive) + " " + ShellQuoted(members));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
  EXPECT_EQ(tool.Status, 0) << tool.Output;
  return archive;
}

// Name becomes the test suffix, Members feeds MakeHostileArchive, and Switches are placed before
// the archive on the unzip command line.
struct TSlipCase {
  const char* Name;
  const char* Members;
  const char* Switches;
};

class ZipSlipTest : public ::testing::TestWithParam<TSlipCase> {};

TEST_P(ZipSlipTest, RefusesAndWritesNothing) {
  TTempDir dir;
  MakeFolder(dir / "outside");
  std::string members = GetParam().Members;
  // Replaces every $OUT with the absolute outside folder. For example, "file:$OUT/evil.txt:x"
  // becomes "file:<dir>/outside/evil.txt:x".
  for (std::size_t at; (at = members.find("$OUT")) != std::string::npos;) {
    members.replace(at, 4, dir / "outside");
  }
  const std::string archive = MakeHostileArchive(dir, "slip.zip", members);
  const TCommandResult result = RunUnZip(std::string(GetParam().Switches) + " " + Quoted(archive) +
                                         " " + Quoted(dir / "dest/inner/"));
  // Each case must end in the unsafe-path code and write nothing into outside.
  EXPECT_EQ(result.Result, kErrorUnsafePath) << result.Output;
  EXPECT_EQ(ListDir(dir / "outside"), std::vector<std::string>{});
  EXPECT_FALSE(Exists(dir / "dest/evil.txt"));
  EXPECT_FALSE(Exists(dir / "evil.txt"));
}

// In throughLink the first member is "link", with the outside path as its data, and the second
// member is written through it. The lambda turns each Name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Archives, ZipSlipTest,
    ::testing::Values(TSlipCase{"parent", "file:ok.txt:fine|file:../evil.txt:x", "-x -o"},
                      TSlipCase{"deepParent", "file:a/../../evil.txt:x", "-x"},
                      TSlipCase{"absolute", "file:$OUT/evil.txt:x", "-x -o"},
                      TSlipCase{"junkedDots", "file:a/..:x", "-x -j"},
                      TSlipCase{"throughLink", "link:link:$OUT|file:link/evil.txt:x", "-x -o"}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

// Every entry must answer a damaged archive with a result, never a crash or a hang.
void ExpectEveryEntrySurvives(const std::string& archive, const std::string& dest) {
  // Return values are ignored. The checks are that every call returns and that the memory
  // extraction never reports more bytes than its buffer holds.
  const TLibrary& unzip = UnZipLibrary();
  RunUnZip("-x -o " + Quoted(archive) + " " + Quoted(dest + "/"));
  RunUnZip("-t " + Quoted(archive));
  RunUnZip("-l " + Quoted(archive));
  unzip.Entry<TCheckArchiveEntry>("UnZipCheckArchive")(archive.c_str(),
                                                       kCheckArchiveModeZip | kCheckFullCrc);
  std::vector<std::uint8_t> buffer(4096);
  std::uint32_t written = 0;
  // The buffer is 4096 bytes and 4096 is passed as its size, so any larger written count would
  // mean bytes went past it.
  unzip.Entry<TExtractMemEntry>("UnZipExtractMem")(nullptr, (Quoted(archive) + " \"*\"").c_str(),
                                                   buffer.data(), 4096, nullptr, nullptr, &written);
  EXPECT_LE(written, 4096u);
  // A null handle means the open was refused. Enumeration and the time queries only run on an
  // opened handle.
  HARC handle = unzip.Entry<TOpenArchiveEntry>("UnZipOpenArchive")(nullptr, archive.c_str(),
                                                                   kOpenArchiveMode);
  if (handle != nullptr) {
    TMemberInfo info{};
    platform::TFileTime time = 0;
    // The loop continues while FindFirst or FindNext return 0 and stops on any other value. All
    // three time queries run for each member found.
    for (int found = unzip.Entry<TFindFirstEntry>("UnZipFindFirst")(handle, "*", &info); found == 0;
         found = unzip.Entry<TFindNextEntry>("UnZipFindNext")(handle, &info)) {
      unzip.Entry<TGetTimeExEntry>("UnZipGetWriteTimeEx")(handle, &time);
      unzip.Entry<TGetTimeExEntry>("UnZipGetAccessTimeEx")(handle, &time);
      unzip.Entry<TGetTimeExEntry>("UnZipGetCreateTimeEx")(handle, &time);
    }
    unzip.Entry<TCloseArchiveEntry>("UnZipCloseArchive")(handle);
  }
  // Clears the extraction folder so each damaged input starts from an empty destination.
  std::filesystem::remove_all(dest);
}

TEST(HostileArchiveTest, DamagedArchivesGiveResults) {
  TTempDir dir;
  // Gives one member that compresses and one that does not, so the archive holds both kinds of
  // data.
  WriteFile(dir / "a.txt", std::string(5000, 'a'));
  WriteFile(dir / "b.bin", RandomBytes(5000));
  ASSERT_EQ(RunZip(PackCommandLine("-D -9", dir / "good.zip", dir.Path() + "/", {"a.txt", "b.bin"}))
                .Result,
            0);
  const std::string good = ReadFile(dir / "good.zip");
  std::vector<std::string> damaged;
  // Truncations at 0, 4 and 30 bytes, at half, and one byte short of the end. With 200 mutated
  // copies and one random file, that makes 206 inputs.
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{4}, std::size_t{30}, good.size() / 2, good.size() - 1}) {
    damaged.push_back(good.substr(0, cut));
  }
  // Seed 11 makes the four overwritten positions and bytes of each round the same on every run. An
  // overwrite may repeat a position or keep its byte.
  std::mt19937 generator(11);
  for (int round = 0; round < 200; ++round) {
    std::string bytes = good;
    for (int flips = 0; flips < 4; ++flips) {
      bytes[generator() % bytes.size()] = static_cast<char>(generator());
    }
    damaged.push_back(bytes);
  }
  damaged.push_back(RandomBytes(3000));
  int index = 0;
  for (const std::string& bytes : damaged) {
    // Each input gets its own numbered file, so a failure can be traced to one input.
    const std::string path = dir / ("damaged" + std::to_string(index++) + ".zip");
    WriteFile(path, bytes);
    ExpectEveryEntrySurvives(path, dir / "dest");
  }
}

// The fuzzers' seeds, and every input that once crashed them (kept under tests/dlls/crashes,
// "cmd-*" for command lines), still give results.
TEST(HostileArchiveTest, FuzzFixturesGiveResults) {
  TTempDir dir;
  int fixtures = 0;
  for (const std::string& folder :
       {std::string(MUPAK_DLL_CRASH_DIR), std::string(MUPAK_DLL_FUZZ_SEEDS)}) {
    if (!Exists(folder)) continue;
    for (const std::string& name : ListDir(folder)) {
      SCOPED_TRACE(name);
      ++fixtures;
      if (name.starts_with("cmd-")) {
        // A "cmd-" fixture is a whole command line and goes to both Zip and UnZip unchanged.
        RunZip(ReadFile(folder + "/" + name));
        RunUnZip(ReadFile(folder + "/" + name));
      } else {
        // A copy: the self-extractor adjustment must never change a fixture.
        WriteFile(dir / "fixture.zip", ReadFile(folder + "/" + name));
        ExpectEveryEntrySurvives(dir / "fixture.zip", dir / "dest");
        // The -A run works on the copy in dir, never on the fixture itself.
        RunZip("-A " + dir / "fixture.zip");
      }
    }
  }
  EXPECT_GT(fixtures, 0);
}

TEST(HostileCommandLineTest, EveryLineGetsAResult) {
  TTempDir dir;
  WriteFile(dir / "a.txt", "a");
  MakeFolder(dir / "folder");
  std::string many;
  // The names "x0" to "x19999", each quoted, give a line of well over 100,000 characters. None of
  // them exists.
  for (int i = 0; i < 20000; ++i) many += " \"x" + std::to_string(i) + "\"";
  // Each case pairs a line with its expected code. The wildcard case has 25 unclosed brackets and
  // 301 stars ending in 'a'. It only has to finish and report cannot-read.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"", kErrorCommandLine},
      {" -S -D -0 ", kErrorCommandLine},
      {" -Q " + Quoted(dir / "a.zip"), kErrorCommandLine},
      {" \"unterminated", kErrorNoFiles},
      {" -D " + Quoted(dir / "m.zip") + " " + Quoted(dir.Path() + "/") + many, kErrorCannotRead},
      {" -D " + Quoted(dir / "r.zip") + " " + Quoted(dir.Path() + "/") + " \"@" + dir.Path() +
           "/folder\"",
       kErrorCannotRead},
      {" -D " + Quoted(dir / "w.zip") + " " + Quoted(dir.Path() + "/") + " " +
           Quoted("[[[[[[[[[[[[[[[[[[[[[[[[[*" + std::string(300, '*') + "a"),
       kErrorCannotRead},
      {" -D " + Quoted(dir / "e.zip") + " " + Quoted(dir.Path() + "/"), kErrorNoFiles},
  };
  for (const auto& [line, expected] : cases) {
    // Only the first 200 characters are printed, so the long case keeps failure messages short.
    EXPECT_EQ(RunZip(line).Result, expected) << line.substr(0, 200);
  }
  EXPECT_EQ(RunUnZip("-x").Result, kErrorCommandLine);
  EXPECT_EQ(RunUnZip("-Q " + Quoted(dir / "a.zip")).Result, kErrorCommandLine);
  EXPECT_EQ(RunUnZip("-x " + Quoted(dir / "missing.zip")).Result, kErrorFileOpen);
  const auto zip = ZipLibrary().Entry<TCommandEntry>("Zip");
  // The entry point called with every pointer null and size 0 must still answer with a
  // command-line error.
  EXPECT_EQ(zip(nullptr, nullptr, nullptr, 0), kErrorCommandLine);
}

}  // namespace
}  // namespace dllstest
