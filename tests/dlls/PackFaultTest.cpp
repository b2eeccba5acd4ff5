// Packing whatever a folder holds: special files skipped with a warning, dangling links kept as
// links, trees deeper than one path, the archive itself inside the folder, files that change
// while they are read, files that cannot be reached, and a pack killed at any point.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>

#include "dlls/common/FileUtil.h"
#include "platform/WindowMessages.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

// Seed 5 makes the content the same on every run.
std::string RandomBytes(std::size_t size) {
  std::mt19937 generator(5);
  std::string bytes(size, '\0');
  for (char& ch : bytes) ch = static_cast<char>(generator());
  return bytes;
}

// unzip -Z1 prints one member name per line, so the expected listings end with "\n".
std::string Members(const std::string& archive) {
  return RunTool("unzip -Z1 " + ShellQuoted(archive)).Output;
}

// Answers each progress message through a handler that sees its state.
class TProgressHook {
 public:
  using THandler = std::function<bool(int state)>;  // true stops the command
  // message_ and handler_ are declared before window_, so both are set before the window can call
  // the lambda. The lambda captures this, so the hook must stay where it was built. The handler
  // gets the WPARAM as the state, and a true return becomes LRESULT 1.
  explicit TProgressHook(THandler handler)
      : message_(platform::RegisterWindowMessage(kProgressMessageName)),
        handler_(std::move(handler)),
        window_([this](HWND, platform::UINT id, platform::WPARAM state, platform::LPARAM) {
          if (id != message_) return platform::LRESULT{0};
          return platform::LRESULT{handler_(static_cast<int>(state)) ? 1 : 0};
        }) {}
  HWND Handle() const { return window_.Handle(); }

 private:
  platform::UINT message_;
  THandler handler_;
  platform::TMessageWindow window_;
};

bool MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, hence >=. The socket file stays in the folder
  // after close.
  if (fd < 0 || path.size() >= sizeof(address.sun_path)) return false;
  std::strcpy(address.sun_path, path.c_str());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

TEST(SpecialFileTest, SkippedWithAWarningWhileDanglingLinksAreStored) {
  TTempDir dir;
  const std::string src = dir.MakeFolder("src");
  dir.WriteFile("src/good.mp3", "good");
  dir.WriteFile("src/sub/other.mp3", "other");
  ASSERT_EQ(::mkfifo((src + "/pipe.mp3").c_str(), 0644), 0);  // reading it would block forever
  ASSERT_TRUE(MakeSocket(src + "/sub/sock"));
  ASSERT_EQ(::symlink("gone.mp3", (src + "/dangling.mp3").c_str()), 0);
  ASSERT_EQ(::symlink("pipe.mp3", (src + "/topipe.mp3").c_str()), 0);
  // The same tree is packed twice, once by an explicit list and once by recursion. Both ways must
  // skip the pipe, the socket and the link to the pipe, and keep the dangling link.
  const std::vector<std::string> names = {"dangling.mp3",  "good.mp3", "pipe.mp3",  "sub/",
                                          "sub/other.mp3", "sub/sock", "topipe.mp3"};
  const std::vector<std::pair<std::string, std::string>> packs = {
      {"listed.zip", PackCommandLine("-S -D -6", dir / "listed.zip", src + "/", names)},
      {"recursed.zip", PackCommandLine("-r -S -D -0", dir / "recursed.zip", src + "/", {"*"})},
  };
  for (const auto& [name, line] : packs) {
    SCOPED_TRACE(name);
    const TCommandResult result = RunZip(line);
    ASSERT_EQ(result.Result, 0) << result.Output;
    for (const std::string skipped : {"pipe.mp3", "sub/sock", "topipe.mp3"}) {
      EXPECT_NE(result.Output.find("skipped special file " + src + "/" + skipped),
                std::string::npos)
          << result.Output;
    }
    const std::string archive = dir / name;
    EXPECT_EQ(Members(archive), "dangling.mp3\ngood.mp3\nsub/other.mp3\n");
    EXPECT_EQ(RunTool("unzip -tqq " + ShellQuoted(archive)).Status, 0);
    const std::string out = dir / ("out-" + name);
    MakeFolder(out);
    ASSERT_EQ(RunTool("bsdtar -xf " + ShellQuoted(archive) + " -C " + ShellQuoted(out)).Status, 0);
    char target[64] = {};
    // readlink adds no terminating NUL. The buffer is zeroed and one byte is held back, so target
    // stays terminated. 8 is the length of "gone.mp3".
    ASSERT_EQ(::readlink((out + "/dangling.mp3").c_str(), target, sizeof(target) - 1), 8);
    EXPECT_STREQ(target, "gone.mp3");
  }
}

TEST(LongPathTest, FilesDeeperThanOnePathArePacked) {
  TTempDir dir;
  const std::string src = dir.MakeFolder("src");
  const std::string deep = MakeDeepFile(src, 20, 250, "deep.mp3", "deep down");
  // The full path must exceed 4096 characters so the test really goes deeper than one path.
  ASSERT_GT(deep.size(), 4096u);
  // Strips src and the slash after it, leaving the member name the archive should hold.
  const std::string relative = deep.substr(src.size() + 1);
  // unzip cuts names this long; python3 zipfile reads them whole.
  const std::string list =
      "import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "    print(i.filename, zipfile.ZipFile(sys.argv[1]).read(i).decode())\n";
  for (const auto& [name, line] :
       {std::pair{std::string("r.zip"),
                  PackCommandLine("-r -D -6", dir / "r.zip", src + "/", {"*"})},
        std::pair{std::string("n.zip"),
                  PackCommandLine("-D -0", dir / "n.zip", src + "/", {relative})}}) {
    SCOPED_TRACE(name);
    const TCommandResult result = RunZip(line);
    ASSERT_EQ(result.Result, 0) << result.Output.substr(0, 300);
    EXPECT_EQ(RunPython(dir, list, {dir / name}).Output, relative + " deep down\n");
  }
}

TEST(LongPathTest, NameTheFormatCannotHoldFailsClearly) {
  TTempDir dir;
  const std::string src = dir.MakeFolder("src");
  const std::string deep = MakeDeepFile(src, 270, 250, "x.mp3", "x");
  const TCommandResult result =
      RunZip(PackCommandLine("-r -D -0", dir / "r.zip", src + "/", {"*"}));
  EXPECT_EQ(result.Result, kErrorTooLarge);
  EXPECT_NE(result.Output.find("name too long for a ZIP archive: "), std::string::npos)
      << result.Output.substr(0, 300);
  EXPECT_NE(result.Output.find(std::string(250, 'a') + "/" + std::string(250, 'b')),
            std::string::npos);
  // Only src may remain: no r.zip and no temporary file.
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"src"});
}

TEST(ArchiveInsideTest, TheArchiveIsNeverItsOwnMember) {
  TTempDir dir;
  const std::string src = dir.MakeFolder("album");
  dir.WriteFile("album/a.mp3", "a");
  const std::string archive = src + "/album.zip";
  ASSERT_EQ(RunZip(PackCommandLine("-D -0", archive, src + "/", {"a.mp3"})).Result, 0);
  dir.WriteFile("album/b.mp3", "b");
  // Adding everything the folder holds, the archive included by name and by wildcard.
  TCommandResult result = RunZip(PackCommandLine("-D -0", archive, src + "/", {"*", "album.zip"}));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(Members(archive), "a.mp3\nb.mp3\n");
  // A new archive next to files of ours: neither it nor its temporary file is listed.
  ASSERT_EQ(::unlink(archive.c_str()), 0);
  // A fresh archive packed by recursion into the folder it is written to.
  result = RunZip(PackCommandLine("-r -S -D -0", archive, src + "/", {"*"}));
  ASSERT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(Members(archive), "a.mp3\nb.mp3\n");
}

TEST(ChangingFileTest, FileChangedAsWeReadItFailsThePack) {
  TTempDir dir;
  const std::string src = dir.MakeFolder("src");
  const std::string big = dir.WriteFile("src/big.bin", RandomBytes(3u << 20));
  dir.WriteFile("src/a.txt", "a");
  // /proc files report size 0 but give data when read, which is the "sizeSaysLess" case.
  ASSERT_EQ(::symlink("/proc/self/status", (src + "/proc.txt").c_str()), 0);
  struct TCase {
    const char* Name;
    std::function<void()> Change;  // run at the first report from inside a member
    const char* Changed;
  };
  // Each case changes its file at the first in-process report: it rewrites it 1 MiB larger,
  // updates its times, or changes nothing for the proc file.
  const std::vector<TCase> cases = {
      {"grows", [&] { WriteFile(big, RandomBytes(4u << 20)); }, "big.bin"},
      {"touched", [&] { ::utimensat(AT_FDCWD, big.c_str(), nullptr, 0); }, "big.bin"},
      {"sizeSaysLess", [] {}, "proc.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = dir / "out.zip";
    bool changed = false;
    TProgressHook hook([&](int state) {
      // changed limits the change to the first in-process report.
      if (state == kProgressInProcess && !changed) {
        changed = true;
        c.Change();
      }
      return false;
    });
    const TCommandResult result =
        RunZip(PackCommandLine("-D -0", archive, src + "/", {"a.txt", c.Changed}), hook.Handle());
    EXPECT_EQ(result.Result, kErrorCannotRead) << result.Output;
    EXPECT_NE(result.Output.find(src + "/" + c.Changed + ": file changed as we read it"),
              std::string::npos)
        << result.Output;
    // No out.zip and no temporary file may remain.
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"src"});
  }
  // Adding to an existing archive: the same, and the archive stays as it was.
  const std::string existing = dir / "existing.zip";
  ASSERT_EQ(RunZip(PackCommandLine("-D -0", existing, src + "/", {"a.txt"})).Result, 0);
  const std::string before = ReadFile(existing);
  // copies counts copy reports. The rewrite happens at the 100th one, to a size other than the
  // current 3 MiB.
  int copies = 0;
  TProgressHook hook([&](int state) {
    // libzip reports while it copies data; by then it reads the new member.
    if (state == kProgressCopy && ++copies == 100) WriteFile(big, RandomBytes(5u << 20));
    return false;
  });
  const TCommandResult result =
      RunZip(PackCommandLine("-D -0", existing, src + "/", {"big.bin"}), hook.Handle());
  EXPECT_EQ(result.Result, kErrorCannotRead) << result.Output;
  EXPECT_NE(result.Output.find(big + ": file changed as we read it"), std::string::npos)
      << result.Output;
  // At least 100 copy reports show the rewrite happened while the pack ran.
  EXPECT_GE(copies, 100);
  EXPECT_TRUE(ReadFile(existing) == before);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"existing.zip", "src"}));
}

TEST(PermissionTest, TheRealErrorIsReported) {
  TTempDir dir;
  const std::string src = dir.MakeFolder("src");
  dir.WriteFile("src/locked/a.mp3", "a");
  dir.WriteFile("src/closed.mp3", "c");
  ::chmod(dir.Path().c_str(), 0777);
  ::chmod(src.c_str(), 0777);
  ::chmod((src + "/locked").c_str(), 0);
  ::chmod((src + "/closed.mp3").c_str(), 0);
  for (const std::string name : {"locked/a.mp3", "closed.mp3"}) {
    SCOPED_TRACE(name);
    std::string output;
    const int status = RunUnprivileged([&] {
      const TCommandResult result =
          RunZip(PackCommandLine("-D -0", dir / "p.zip", src + "/", {name}));
      // Passes the run's output on to stderr, so it shows in the test log.
      std::fprintf(stderr, "%s", result.Output.c_str());
      return result.Result == kErrorCannotRead &&
             result.Output.find("Permission denied") != std::string::npos;
    });
    EXPECT_EQ(status, 0);
  }
}

// The pack runs in a child killed at its n-th progress report.
void PackKilledAt(int report, const std::string& line) {
  // The child counts progress reports and kills itself at the given one. No cleanup in the pack
  // can run. _exit skips gtest's teardown in the child, and the parent waits for it to end.
  const pid_t child = ::fork();
  if (child == 0) {
    int seen = 0;
    TProgressHook hook([&](int) {
      if (++seen == report) ::raise(SIGKILL);
      return false;
    });
    RunZip(line, hook.Handle());
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(KilledPackTest, LeavesOnlyTheOldArchive) {
  TTempDir dir;
  const std::string src = dir.MakeFolder("src");
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    dir.WriteFile("src/" + names.back(), RandomBytes(1u << 20));
  }
  const std::string out = dir.MakeFolder("out");
  const std::string old = out + "/" + std::string(250, 'o') + ".zip";
  ASSERT_EQ(RunZip(PackCommandLine("-D -0", old, src + "/", {"f0.bin"})).Result, 0);
  const std::string oldBytes = ReadFile(old);
  const std::string target = out + "/" + std::string(251, 'n') + ".zip";
  for (const int report : {1, 3, 8, 20}) {
    SCOPED_TRACE(report);
    PackKilledAt(report, PackCommandLine("-D -0", target, src + "/", names));
    // After each kill, the old archive is the only entry in out.
    EXPECT_EQ(ListDir(out), std::vector<std::string>{old.substr(out.size() + 1)});
    EXPECT_TRUE(ReadFile(old) == oldBytes);
  }
  // Adding to the old archive in place, killed while the changed copy is written.
  const std::string edited = dir.MakeFolder("edit") + "/old.zip";
  ASSERT_EQ(RunZip(PackCommandLine("-D -0", edited, src + "/", {"f0.bin"})).Result, 0);
  const std::string editedBytes = ReadFile(edited);
  // The kills land early, mid-write and late while the edited copy is written.
  for (const int report : {2, 20, 60}) {
    SCOPED_TRACE(report);
    PackKilledAt(report, PackCommandLine("-D -0", edited, src + "/", names));
    // The next pack into the folder removes whatever a killed one may have left.
    const std::string later = dir / "edit/later.zip";
    ASSERT_EQ(RunZip(PackCommandLine("-D -0", later, src + "/", {"f0.bin"})).Result, 0);
    ::unlink(later.c_str());
    EXPECT_EQ(ListDir(dir / "edit"), std::vector<std::string>{"old.zip"});
    EXPECT_TRUE(ReadFile(edited) == editedBytes);
  }
  // Not killed, adding to the archive of the longest name works.
  const TCommandResult result = RunZip(PackCommandLine("-D -0", old, src + "/", {"f1.bin"}));
  EXPECT_EQ(result.Result, 0) << result.Output;
  EXPECT_EQ(Members(old), "f0.bin\nf1.bin\n");
}

TEST(KilledPackTest, NamedTemporaryFilesOfDeadPacksAreRemovedByTheNext) {
  TTempDir dir;
  const std::string out = dir.MakeFolder("out");
  dir.WriteFile("a.txt", "a");
  const pid_t child = ::fork();
  if (child == 0) {
    dlls::TTempFile temp(out + "/dead.zip", dlls::TTempFile::TKind::Named);
    if (temp.Valid()) ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(ListDir(out).size(), 1u);
  // A live one, held by this process, stays.
  dlls::TTempFile live(out + "/live.zip", dlls::TTempFile::TKind::Named);
  ASSERT_TRUE(live.Valid());
  ASSERT_EQ(RunZip(PackCommandLine("-D -0", out + "/new.zip", dir.Path() + "/", {"a.txt"})).Result,
            0);
  const std::string liveName = live.Path().substr(out.size() + 1);
  // The dead one is removed, while the live file and the new archive remain.
  EXPECT_EQ(ListDir(out), (std::vector<std::string>{liveName, "new.zip"}));
}

}  // namespace
}  // namespace dllstest
