// The bytes of an archive done, as the library's progress reports tell them, and the time left.
#include "app/ArchiveProgress.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using archiver::dllapi::TExtractingInfoEx;
using namespace std::chrono_literals;

TExtractingInfoEx Record(const char* source, const char* dest, std::uint32_t size,
                         std::uint32_t written = 0) {
  TExtractingInfoEx info{};
  std::snprintf(info.SourceFileName, sizeof info.SourceFileName, "%s", source);
  std::snprintf(info.DestFileName, sizeof info.DestFileName, "%s", dest);
  info.FileSize = size;
  info.WriteSize = written;
  return info;
}

struct ReportCase {
  const char* name;
  std::int32_t state;
  TExtractingInfoEx info;
  std::uint64_t done;  // after the report
  const char* file;
};

// An archive of 2500 bytes: a folder (its entry 4096 bytes on disk), a.mp3 of 1000 bytes and
// b.mp3 of 1500, reported as ZIP32J.DLL reports them.
TEST(ArchiveProgress, BytesDoneFollowTheReportsOfEachMember) {
  using namespace archiver::dllapi;
  const ReportCase reports[] = {
      {"folder", kProgressBegin, Record("/m/sub", "sub/", 4096), 0, "/m/sub"},
      {"first member", kProgressBegin, Record("/m/a.mp3", "a.mp3", 1000), 0, "/m/a.mp3"},
      {"within it", kProgressInProcess, Record("/m/a.mp3", "a.mp3", 1000, 400), 400, "/m/a.mp3"},
      {"more than its size", kProgressInProcess, Record("/m/a.mp3", "a.mp3", 1000, 5000), 1000,
       "/m/a.mp3"},
      {"second member", kProgressBegin, Record("/m/b.mp3", "b.mp3", 1500), 1000, "/m/b.mp3"},
      {"the search's own", kProgressSearch, Record("x", "x", 99999), 1000, "/m/b.mp3"},
      {"within it", kProgressInProcess, Record("/m/b.mp3", "b.mp3", 1500, 1000), 2000, "/m/b.mp3"},
      {"end", kProgressEnd, TExtractingInfoEx{}, 2500, "/m/b.mp3"},
  };
  app::TArchiveProgress progress;
  progress.Start(2500);
  EXPECT_EQ(progress.Snapshot().Done, 0u);
  EXPECT_EQ(progress.Snapshot().Total, 2500u);
  for (const ReportCase& c : reports) {
    SCOPED_TRACE(c.name);
    progress.Report(c.state, c.info);
    const auto now = progress.Snapshot();
    EXPECT_EQ(now.Done, c.done);
    EXPECT_EQ(now.File, c.file);
  }
}

TEST(ArchiveProgress, FilesThatGrewNeverTakeTheBarPastItsEnd) {
  app::TArchiveProgress progress;
  progress.Start(100);
  progress.Report(archiver::dllapi::kProgressBegin, Record("/a", "a", 500));
  progress.Report(archiver::dllapi::kProgressInProcess, Record("/a", "a", 500, 300));
  EXPECT_EQ(progress.Snapshot().Done, 100u);
}

TEST(ArchiveProgress, TheTimeLeftIsShownOnlyOnceThePackHasRunAWhile) {
  const auto start = app::TArchiveProgress::TClock::time_point{} + 1000s;
  app::TArchiveProgress progress;
  progress.Start(1000, start);
  progress.Report(archiver::dllapi::kProgressBegin, Record("/a", "a", 1000));
  progress.Report(archiver::dllapi::kProgressInProcess, Record("/a", "a", 1000, 250));
  EXPECT_FALSE(progress.Snapshot(start + 2s).Left);
  // A quarter in four seconds: twelve more for the rest.
  EXPECT_EQ(progress.Snapshot(start + 4s).Left, std::chrono::seconds(12));
  progress.Report(archiver::dllapi::kProgressEnd, TExtractingInfoEx{});
  EXPECT_FALSE(progress.Snapshot(start + 5s).Left);  // nothing left to wait for
}

}  // namespace
