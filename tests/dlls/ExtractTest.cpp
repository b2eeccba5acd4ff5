// UNZIP32.DLL (and the reading entries ZIP32J.DLL serves too): extraction of archives written by
// real peers, list and test commands, member search, checks, extraction to memory, progress.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include "platform/WindowMessages.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

// Sets both the access and the modification time to the given seconds; with AT_SYMLINK_NOFOLLOW a
// link would be stamped itself rather than its target.
void SetMtime(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A small tree with even-second times, so that DOS times (2 s) hold them exactly.
void MakeTree(const std::string& root) {
  // The names cover a non-ASCII folder and a name with a space, a file over 64 KiB, a bracket that
  // reads as a wildcard class, an empty file and a leading dash that reads as a switch.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", "alpha\n"},
      {"日本語/曲 1.mp3", std::string(70000, 'x') + "end"},
      {"sub/deeper/b[1].txt", "bravo"},
      {"sub/empty", ""},
      {"-dash.txt", "dash"},
  };
  // Each file gets 4 s more than the one before: a.txt 1600000004, the mp3 1600000008, and so on
  // up to -dash.txt at 1600000020, values later tests expect.
  std::int64_t time = 1600000000;
  for (const auto& [name, content] : files) {
    const std::string path = root + "/" + name;
    // Creates the file's parent folders, the path up to its last slash.
    MakeFolder(path.substr(0, path.rfind('/')));
    WriteFile(path, content);
    SetMtime(path, time += 4);
  }
}

struct TPeerCase {
  const char* Name;
  const char* Command;  // run in the source folder; $A is the archive
};

class PeerArchiveTest : public ::testing::TestWithParam<TPeerCase> {};

TEST_P(PeerArchiveTest, ExtractsToAnIdenticalTree) {
  TTempDir dir;
  const std::string source = dir / "src";
  MakeTree(source);
  const std::string archive = dir / "peer.zip";
  std::string command = GetParam().Command;
  // Only the first $A is replaced, with the archive path quoted for the shell.
  command.replace(command.find("$A"), 2, ShellQuoted(archive));
  const TToolResult tool = RunTool("cd " + ShellQuoted(source) + " && " + command);
  ASSERT_EQ(tool.Status, 0) << tool.Output;

  const TCommandResult result = RunUnZip("-x --i " + Quoted(archive) + " " + Quoted(dir / "out/"));
  ASSERT_EQ(result.Result, 0) << result.Output;
  // The trees must match in kinds, contents, link targets and file mtimes; folder times are left
  // out.
  EXPECT_EQ(ScanTree(dir / "out"), ScanTree(source));
}

// Each peer builds the archive its own way: plain zip, zip without folder entries, 7z, and a
// python script that adds files only. The case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Peers, PeerArchiveTest,
    ::testing::Values(TPeerCase{"zip", "zip -qr $A ."}, TPeerCase{"zipNoDirs", "zip -qrD $A ."},
                      TPeerCase{"sevenZip", "7z a -tzip -bd $A . > /dev/null"},
                      TPeerCase{"python",
                                "python3 -c \"import os, sys, time, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                "for d, _, fs in os.walk('.'):\n"
                                "    for f in fs:\n"
                                "        p = os.path.join(d, f)\n"
                                "        z.write(p, os.path.relpath(p))\n"
                                "\" $A"}),
    [](const auto& param) { return std::string(param.param.Name); });

class ArchiveEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTree(dir_ / "src");
    archive_ = dir_ / "t.zip";
    // -0 stores the data unpacked, so the compressed and original sizes agree and member text can
    // be found in the archive bytes. PackCommandLine escapes the dash and bracket names.
    const TCommandResult result = RunZip(PackCommandLine(
        "-S -D -0", archive_, dir_ / "src/",
        {"a.txt", "日本語/曲 1.mp3", "sub/deeper/b[1].txt", "sub/empty", "-dash.txt"}));
    ASSERT_EQ(result.Result, 0) << result.Output;
  }

  TTempDir dir_;
  std::string archive_;
};

TEST_F(ArchiveEntriesTest, FindFirstAndNextDescribeEveryMember) {
  // Both libraries must answer the same way over the same archive.
  for (const TLibrary* library : {&UnZipLibrary(), &ZipLibrary()}) {
    const auto open = library->Entry<TOpenArchiveEntry>("UnZipOpenArchive");
    const auto findFirst = library->Entry<TFindFirstEntry>("UnZipFindFirst");
    const auto findNext = library->Entry<TFindNextEntry>("UnZipFindNext");
    const auto close = library->Entry<TCloseArchiveEntry>("UnZipCloseArchive");
    const auto writeTime = library->Entry<TGetTimeExEntry>("UnZipGetWriteTimeEx");
    const auto accessTime = library->Entry<TGetTimeExEntry>("UnZipGetAccessTimeEx");
    HARC handle = open(nullptr, archive_.c_str(), kOpenArchiveMode);
    ASSERT_NE(handle, nullptr);
    TMemberInfo info{};
    std::vector<std::string> names;
    for (std::int32_t found = findFirst(handle, "*.*", &info); found == 0;
         found = findNext(handle, &info)) {
      names.emplace_back(info.FileName);
      if (names.back() == "日本語/曲 1.mp3") {
        EXPECT_EQ(info.OriginalSize, 70003u);
        EXPECT_EQ(info.CompressedSize, 70003u);
        // The mp3 is stored whole, 70003 of 70003 bytes, which gives a ratio of 1000 per thousand.
        EXPECT_EQ(info.Ratio, 1000);
        EXPECT_STREQ(info.MethodText, "Stored");
        EXPECT_STREQ(info.AttributeText, "-----");
        EXPECT_EQ(info.OsType, 3u);
        platform::TFileTime time = 0;
        ASSERT_NE(writeTime(handle, &time), 0);
        // The write time is the mtime MakeTree gave this file.
        EXPECT_EQ(time, platform::UnixTimeToFileTime(1600000008));
        EXPECT_NE(accessTime(handle, &time), 0);
        // The DOS fields say the same local time.
        platform::TFileTime dos = 0;
        platform::TFileTime utc = 0;
        // The DOS date and time are local time, so they are turned back into UTC before being
        // compared with the exact write time; even seconds keep the two equal.
        ASSERT_TRUE(platform::DosDateTimeToFileTime(info.Date, info.Time, dos));
        ASSERT_TRUE(platform::LocalFileTimeToFileTime(dos, utc));
        EXPECT_EQ(utc, time);
      }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "日本語/曲 1.mp3", "sub/deeper/b[1].txt",
                                               "sub/empty", "-dash.txt"}));
    // Wildcards over member names; the escapes of the back-end work as classes.
    names.clear();
    for (std::int32_t found = findFirst(handle, "sub/*", &info); found == 0;
         found = findNext(handle, &info)) {
      names.emplace_back(info.FileName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sub/deeper/b[1].txt", "sub/empty"}));
    // "[-]" is a class matching only "-", so exactly one member matches and FindNext then answers
    // -1.
    EXPECT_EQ(findFirst(handle, "[-]dash.txt", &info), 0);
    EXPECT_EQ(findNext(handle, &info), -1);
    EXPECT_EQ(findFirst(handle, "nothing*", &info), -1);
    EXPECT_EQ(close(handle), 0);
    EXPECT_NE(close(handle), 0);  // a closed handle is refused, not used
    EXPECT_NE(findFirst(handle, "*", &info), 0);
  }
}

TEST_F(ArchiveEntriesTest, OpenRefusesWhatIsNoArchive) {
  const auto open = UnZipLibrary().Entry<TOpenArchiveEntry>("UnZipOpenArchive");
  WriteFile(dir_ / "not.zip", "just text, no archive");
  // Neither plain text, a missing file nor a null path gives a handle.
  EXPECT_EQ(open(nullptr, (dir_ / "not.zip").c_str(), kOpenArchiveMode), nullptr);
  EXPECT_EQ(open(nullptr, (dir_ / "missing.zip").c_str(), kOpenArchiveMode), nullptr);
  EXPECT_EQ(open(nullptr, nullptr, kOpenArchiveMode), nullptr);
}

TEST_F(ArchiveEntriesTest, CheckArchiveVerifiesCrcsOnlyInTheFullCheck) {
  const auto check = UnZipLibrary().Entry<TCheckArchiveEntry>("UnZipCheckArchive");
  EXPECT_NE(check(archive_.c_str(), kCheckArchiveModeZip), 0);
  EXPECT_NE(check(archive_.c_str(), kCheckFullCrc), 0);
  // Flip one byte of a stored member's data: the headers still agree, the CRC does not.
  std::string bytes = ReadFile(archive_);
  const std::size_t at = bytes.find("alpha");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'A';
  WriteFile(dir_ / "bad.zip", bytes);
  EXPECT_NE(check((dir_ / "bad.zip").c_str(), kCheckArchiveModeZip), 0);
  // Only kCheckFullCrc reads the data, so only that check sees the changed byte, and so does the
  // test command.
  EXPECT_EQ(check((dir_ / "bad.zip").c_str(), kCheckFullCrc | kCheckArchiveModeZip), 0);
  const TCommandResult test = RunUnZip("-t " + Quoted(dir_ / "bad.zip"));
  EXPECT_EQ(test.Result, kErrorFileCrc) << test.Output;
  WriteFile(dir_ / "text.zip", "PK but nothing else");
  // A file that starts with the signature letters but holds no archive fails even the plain check.
  EXPECT_EQ(check((dir_ / "text.zip").c_str(), kCheckArchiveModeZip), 0);
  EXPECT_EQ(check((dir_ / "missing.zip").c_str(), kCheckArchiveModeZip), 0);
}

TEST_F(ArchiveEntriesTest, ExtractMemFillsTheBuffer) {
  const auto extract = UnZipLibrary().Entry<TExtractMemEntry>("UnZipExtractMem");
  std::vector<std::uint8_t> buffer(100000);
  std::uint32_t written = 0;
  // The attribute starts at all ones, so a zero after the call shows the entry wrote it.
  std::uint16_t attribute = 0xFFFF;
  const std::string line = " --i  " + Quoted(archive_) + " " + Quoted("日本語/曲 1.mp3");
  ASSERT_EQ(extract(nullptr, line.c_str(), buffer.data(), 100000, nullptr, &attribute, &written),
            0);
  EXPECT_EQ(written, 70003u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), std::string(70000, 'x') + "end");
  EXPECT_EQ(attribute, 0);
  // Too small: what fits, and a result saying so.
  EXPECT_EQ(extract(nullptr, line.c_str(), buffer.data(), 10, nullptr, nullptr, &written),
            kErrorBufferTooSmall);
  // Ten bytes, the buffer's full size, are written before the entry reports the buffer too small.
  EXPECT_EQ(written, 10u);
  // The name is given escaped, as on a command line, and matches the literal -dash.txt.
  const std::string escaped = " " + Quoted(archive_) + " " + Quoted("[-]dash.txt");
  ASSERT_EQ(extract(nullptr, escaped.c_str(), buffer.data(), 100, nullptr, nullptr, &written), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), "dash");
  const std::string missing = " " + Quoted(archive_) + " " + Quoted("nope");
  EXPECT_EQ(extract(nullptr, missing.c_str(), buffer.data(), 100, nullptr, nullptr, &written),
            kErrorNoFiles);
  // An empty line names no archive at all.
  EXPECT_EQ(extract(nullptr, "", buffer.data(), 100, nullptr, nullptr, &written),
            kErrorCommandLine);
}

TEST_F(ArchiveEntriesTest, ListAndTestCommands) {
  TCommandResult result = RunUnZip("-l " + Quoted(archive_));
  ASSERT_EQ(result.Result, 0);
  EXPECT_NE(result.Output.find("日本語/曲 1.mp3"), std::string::npos) << result.Output;
  // The listing shows member names in UTF-8 and ends with a count of five files.
  EXPECT_NE(result.Output.find("5 files"), std::string::npos) << result.Output;
  result = RunUnZip("-t " + Quoted(archive_) + " " + Quoted("sub/*"));
  ASSERT_EQ(result.Result, 0);
  EXPECT_NE(result.Output.find("sub/empty   OK"), std::string::npos) << result.Output;
  EXPECT_EQ(result.Output.find("a.txt"), std::string::npos);
  // The report is cut to the buffer and NUL-terminated.
  std::vector<char> small(8, '\x7f');
  const auto command = UnZipLibrary().Entry<TCommandEntry>("UnZip");
  EXPECT_EQ(command(nullptr, ("-l " + Quoted(archive_)).c_str(), small.data(), 8), 0);
  // 8 bytes hold 7 characters and the terminating NUL; a null buffer of size 0 still lets the
  // command succeed.
  EXPECT_EQ(std::string(small.data()).size(), 7u);
  EXPECT_EQ(command(nullptr, ("-l " + Quoted(archive_)).c_str(), nullptr, 0), 0);
}

TEST_F(ArchiveEntriesTest, ExtractsSelectedMembersJunkingPaths) {
  const TCommandResult result =
      RunUnZip("-x -j " + Quoted(archive_) + " " + Quoted(dir_ / "j/") + " " +
               Quoted("sub/deeper/b[[]1].txt") + " " + Quoted("*.mp3"));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(ListDir(dir_ / "j"), (std::vector<std::string>{"b[1].txt", "曲 1.mp3"}));
  // A pattern that matches no member fails with kErrorNoFiles.
  EXPECT_EQ(
      RunUnZip("-x " + Quoted(archive_) + " " + Quoted(dir_ / "j/") + " " + Quoted("none")).Result,
      kErrorNoFiles);
}

TEST_F(ArchiveEntriesTest, ReplacesExistingFilesOnlyWithO) {
  const std::string out = dir_ / "o";
  MakeFolder(out);
  WriteFile(out + "/a.txt", "mine");
  TCommandResult result =
      RunUnZip("-x " + Quoted(archive_) + " " + Quoted(out + "/") + " " + Quoted("a.txt"));
  // Without -o the existing file is kept and the command reports that it exists.
  EXPECT_EQ(result.Result, kErrorFileExists);
  EXPECT_EQ(ReadFile(out + "/a.txt"), "mine");
  result = RunUnZip("-x -o " + Quoted(archive_) + " " + Quoted(out + "/") + " " + Quoted("a.txt"));
  EXPECT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(ReadFile(out + "/a.txt"), "alpha\n");
}

// Collects the progress messages a library sends; answers with cancelAt's index.
class TProgressRecorder {
 public:
  // The message number comes from the shared progress message name. The window passes every
  // message to the lambda, which answers 0 to all others.
  explicit TProgressRecorder(int cancelAt = -1)
      : message_(platform::RegisterWindowMessage(kProgressMessageName)),
        window_(
            [this](HWND, platform::UINT message, platform::WPARAM state, platform::LPARAM info) {
              if (message != message_) return platform::LRESULT{0};
              const auto* record = reinterpret_cast<const TExtractingInfoEx*>(info);
              states_.push_back(static_cast<int>(state));
              names_.emplace_back(record->SourceFileName);
              // Each message appends its state and file name. Answering 1 at the cancelAt-th
              // message, counting from 0, asks the library to stop; the default -1 never matches.
              return platform::LRESULT{static_cast<int>(states_.size()) - 1 == cancelAt_ ? 1 : 0};
            }),
        cancelAt_(cancelAt) {}
  HWND Handle() const { return window_.Handle(); }
  const std::vector<int>& States() const { return states_; }

 private:
  platform::UINT message_;
  platform::TMessageWindow window_;
  int cancelAt_;
  std::vector<int> states_;
  std::vector<std::string> names_;
};

TEST_F(ArchiveEntriesTest, ReportsProgressAndStopsWhenAsked) {
  TProgressRecorder recorder;
  ASSERT_EQ(
      RunUnZip("-x " + Quoted(archive_) + " " + Quoted(dir_ / "p/"), recorder.Handle()).Result, 0);
  // One state 0 per member, five in all, then a single 2 at the end.
  EXPECT_EQ(recorder.States(), (std::vector<int>{0, 0, 0, 0, 0, 2}));

  TProgressRecorder cancelling(1);
  EXPECT_EQ(
      RunUnZip("-x " + Quoted(archive_) + " " + Quoted(dir_ / "c/"), cancelling.Handle()).Result,
      kErrorUserCancel);
  // Cancelling at the second message leaves only the first member, a.txt, extracted.
  EXPECT_EQ(ListDir(dir_ / "c"), std::vector<std::string>{"a.txt"});

  // A pack reports to the window UNZIP32.DLL was given, and stops there too.
  const auto setOwner = UnZipLibrary().Entry<TSetOwnerWindowExEntry>("UnZipSetOwnerWindowEx");
  const auto killOwner = UnZipLibrary().Entry<TKillOwnerWindowExEntry>("UnZipKillOwnerWindowEx");
  TProgressRecorder packCancel(2);
  // The owner window is given to UNZIP32.DLL, yet the pack runs through ZIP32J.DLL and still
  // reports to that window.
  ASSERT_NE(setOwner(packCancel.Handle(), nullptr), 0);
  const std::string packed = dir_ / "cancelled.zip";
  EXPECT_EQ(
      RunZip(PackCommandLine("-D", packed, dir_ / "src/", {"a.txt", "-dash.txt", "sub/empty"}))
          .Result,
      kErrorUserCancel);
  EXPECT_NE(killOwner(packCancel.Handle()), 0);
  // Three state 0 messages, the third answered with cancel, then the closing 2. The folder listing
  // shows that cancelled.zip was not left behind.
  EXPECT_EQ(packCancel.States(), (std::vector<int>{0, 0, 0, 2}));
  EXPECT_EQ(ListDir(dir_.Path()), (std::vector<std::string>{"c", "p", "src", "t.zip"}));
}

TEST_F(ArchiveEntriesTest, DeleteFreshenUpdateAndAdd) {
  const std::string src = dir_ / "src";
  TCommandResult result =
      RunZip("-d  " + Quoted(archive_) + " " + Quoted("sub/*") + " " + Quoted("[-]dash.txt"));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(RunTool("unzip -Z1 " + ShellQuoted(archive_)).Output, "a.txt\n日本語/曲 1.mp3\n");
  // Deleting a name that no member has fails with kErrorNoFiles.
  EXPECT_EQ(RunZip("-d  " + Quoted(archive_) + " " + Quoted("nothing")).Result, kErrorNoFiles);

  // Freshen replaces members whose file is newer and adds nothing.
  WriteFile(src + "/a.txt", "alpha, newer");
  // The new mtime is later than the one stored for a.txt, so freshen replaces it. -dash.txt is no
  // longer a member, and freshen does not add it.
  SetMtime(src + "/a.txt", 1700000000);
  result = RunZip("-f -D  " + Quoted(archive_) + " " + Quoted(src + "/") + " " + Quoted("a.txt") +
                  " " + Quoted("-dash.txt"));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(RunTool("unzip -p " + ShellQuoted(archive_) + " a.txt").Output, "alpha, newer");
  EXPECT_EQ(RunTool("unzip -Z1 " + ShellQuoted(archive_)).Output, "a.txt\n日本語/曲 1.mp3\n");

  // Update adds what is missing.
  result = RunZip(PackCommandLine("-u -D", archive_, src + "/", {"-dash.txt", "a.txt"}));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(RunTool("unzip -Z1 " + ShellQuoted(archive_)).Output,
            "a.txt\n日本語/曲 1.mp3\n-dash.txt\n");
  // Both peer tools must accept the rewritten archive.
  EXPECT_EQ(RunTool("unzip -tq " + ShellQuoted(archive_)).Status, 0);
  EXPECT_EQ(RunTool("7z t " + ShellQuoted(archive_)).Status, 0);
}

TEST_F(ArchiveEntriesTest, AdjustsASelfExtractor) {
  const std::string exe = dir_ / "t.EXE";
  // 4321 bytes of stub before the archive shift every offset the archive records.
  WriteFile(exe, std::string(4321, 'S') + ReadFile(archive_));
  TCommandResult result = RunZip("-A " + exe);
  ASSERT_EQ(result.Result, 0) << result.Output;
  // After -A both the peer tool and the full check accept the file.
  EXPECT_EQ(RunTool("unzip -tq " + ShellQuoted(exe)).Status, 0);
  const auto check = UnZipLibrary().Entry<TCheckArchiveEntry>("UnZipCheckArchive");
  EXPECT_NE(check(exe.c_str(), kCheckArchiveModeZip | kCheckFullCrc), 0);
  // Adjusting twice changes nothing; a file without an archive is refused.
  EXPECT_EQ(RunZip("-A " + exe).Result, 0);
  WriteFile(dir_ / "stub only.EXE", std::string(100, 'S'));
  // A file with no archive after the stub is refused as broken.
  EXPECT_EQ(RunZip("-A " + dir_ / "stub only.EXE").Result, kErrorBrokenArchive);
}

TEST_F(ArchiveEntriesTest, ArchiveTimeFollowsNewestMemberWithO) {
  const std::string archive = dir_ / "o.zip";
  // -o stamps the archive with its newest member's time: -dash.txt at 1600000020, later than a.txt
  // at 1600000004.
  ASSERT_EQ(RunZip(PackCommandLine("-D -o", archive, dir_ / "src/", {"a.txt", "-dash.txt"})).Result,
            0);
  struct stat info {};
  ASSERT_EQ(::stat(archive.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1600000020);
}

}  // namespace
}  // namespace dllstest
