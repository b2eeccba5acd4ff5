// An archive replaced through the archiver component and our real ZIP32J.DLL while the packing
// process is killed with SIGKILL at several points: the archive's name holds the whole old
// archive or the whole new one every time, and the next pack leaves nothing behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "AppTestSupport.h"
#include "archiver/ArchiveFile.h"
#include "platform/FileReplacement.h"

namespace {

using apptest::MakeFolder;
using apptest::TScratch;
using apptest::WriteFile;
using Names = std::vector<std::string>;

std::int32_t PackAlbum(const std::string& album, const std::string& archive, const Names& files) {
  archiver::TArchiveFile af;
  af.SetArchiverType(archiver::TArchiverType::atZip);
  af.SetFileName(archive);
  af.Options().x = 1;
  af.Options().jm = 0;
  af.Options().a = 1;
  framework::TStringList list;
  for (const std::string& name : files) list.Add(name);
  return af.Pack(nullptr, nullptr, album + "/", {archiver::FileSpec(list)});
}

// The entries of the folder whose names satisfy the test.
Names Entries(const std::string& folder, const std::function<bool(const std::string&)>& test) {
  Names names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (test(entry->d_name)) names.push_back(entry->d_name);
    }
    ::closedir(dir);
  }
  return names;
}

std::uint64_t LargestFileIn(const std::string& folder) {
  std::uint64_t largest = 0;
  const auto notDots = [](const std::string& n) { return n != "." && n != ".."; };
  for (const std::string& name : Entries(folder, notDots)) {
    struct stat st {};
    if (::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      largest = std::max<std::uint64_t>(largest, static_cast<std::uint64_t>(st.st_size));
    }
  }
  return largest;
}

TEST(ReplaceKill, TheArchivesNameAlwaysHoldsAWholeArchive) {
  TScratch s;
  const std::string album = s / "album";
  MakeFolder(album);
  Names files;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 24; ++i) {
    std::string data(1 << 20, '\0');
    for (char& ch : data) ch = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    files.push_back(std::to_string(10 + i) + ".mp3");
    WriteFile(album + "/" + files.back(), data);
  }
  const std::string archive = s / "album.zip";
  ASSERT_EQ(PackAlbum(album, archive, {files[0]}), 0);
  Names all = files;
  std::sort(all.begin(), all.end());

  const auto work = [&] {
    const Names folders = Entries(s.Path(), platform::IsReplacementWorkName);
    return folders.empty() ? std::string() : s / folders[0];
  };
  // Where the child is killed: as soon as the work folder is there, once the library has
  // written some of the new archive, most of it, and once the whole new archive waits in the
  // work folder; the last case is never killed.
  const std::vector<std::pair<const char*, std::function<bool()>>> points = {
      {"work folder made", [&] { return !work().empty(); }},
      {"some written", [&] { return !work().empty() && LargestFileIn(work()) > (2u << 20); }},
      {"most written", [&] { return !work().empty() && LargestFileIn(work()) > (20u << 20); }},
      {"new archive complete",
       [&] { return !work().empty() && mupak::testing::Exists(work() + "/new"); }},
      {"not killed", [] { return false; }},
  };
  for (const auto& [name, reached] : points) {
    SCOPED_TRACE(name);
    const std::string old = apptest::ReadFile(archive);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(PackAlbum(album, archive, files) == 0 ? 0 : 1);
    int status = 0;
    bool ended = false;
    // Bounded: a point that is never seen lets the pack run to its end.
    for (int i = 0; i < 60000 && !ended; ++i) {
      if (reached()) break;
      ended = ::waitpid(child, &status, WNOHANG) == child;
      if (!ended) ::usleep(500);
    }
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    const std::string now = apptest::ReadFile(archive);
    if (now != old) {
      EXPECT_TRUE(apptest::ZipTestPasses(archive));
      EXPECT_EQ(apptest::ZipNames(archive), all);
    }
    // The next run puts things in order.
    platform::RecoverReplacements(s.Path());
    EXPECT_EQ(Entries(s.Path(), [](const std::string& n) { return n[0] == '.' && n.size() > 2; }),
              Names{});
    ASSERT_EQ(PackAlbum(album, archive, {files[0]}), 0);  // the old archive for the next point
    ASSERT_EQ(apptest::ZipNames(archive), Names{files[0]});
  }
}

}  // namespace
