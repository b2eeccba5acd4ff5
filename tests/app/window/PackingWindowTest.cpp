// The main window while it packs, shown on an X server of its own: the window goes on while the
// pack thread works, 各々 follows the library's reports in bytes, the pack can be stopped (by
// its button, by Escape, by closing the window), and drops made meanwhile are packed after it.
// A fake library paced by the test stands in where the test must be at a given point of a
// pack; the real ZIP32J.DLL where an archive must come through a stop unchanged. A process
// keeps the archiver libraries it loaded, so each test runs in a process of its own (ctest
// runs them so).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "../AppTestSupport.h"
#include "archiver/backends/ArchiverDllApi.h"
#include "framework/MessageBox.h"
#include "platform/Library.h"
#include "tests/EnvVar.h"

namespace {

namespace fs = std::filesystem;
using apptest::TScratch;
using apptest::TWindows;
using apptest::WriteFile;
using mupak::testing::TEnvVar;

constexpr auto kPatience = std::chrono::seconds(60);

// Turns the event loop until done() holds (or patience runs out); whether it holds.
bool TurnUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done() && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// Steps run in order from a timer of the event loop, each once its condition holds. A drop is
// handled inside the event handler that received it, so the test acts from timers, which keep
// firing while the window packs.
class TScript {
 public:
  struct TStep {
    std::function<bool()> Ready;
    std::function<void()> Act;
  };
  explicit TScript(std::vector<TStep> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (next_ < steps_.size() && steps_[next_].Ready()) steps_[next_++].Act();
    });
    timer_.start(5);
  }
  bool Done() const { return next_ == steps_.size(); }
  std::size_t StepsDone() const { return next_; }

 private:
  std::vector<TStep> steps_;
  std::size_t next_ = 0;
  QTimer timer_;
};

// A drop as a file manager makes it, delivered when the event loop next turns.
void DropLater(app::TForm1& form, std::vector<std::string> paths) {
  QTimer::singleShot(0, &form, [&form, paths] { apptest::Drop(form, paths); });
}

bool Exists(const std::string& path) {
  return fs::exists(path);
}

void Touch(const std::string& path) {
  WriteFile(path, "");
}

class PackingWindow : public ::testing::Test {
 protected:
  // The window loads its archiver libraries when it is made: from libraryFolder.
  explicit PackingWindow(const std::string& libraryFolder) : libraries_({libraryFolder}) {}
  void ShowWindow() {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  platform::TLibrarySearchScope libraries_;
  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows{s.Path()};
  app::TForm1& form = windows.Form1();
};

// The fake ZIP32J.DLL reports one member of 3000 bytes in three steps, pausing before each.
class PacedPack : public PackingWindow {
 protected:
  PacedPack() : PackingWindow(std::string(MUPAK_FAKES_DIR) + "/zip") {
    fs::create_directories(s / "album");
    fs::create_directories(s / "other");
    WriteFile(s / "album/01.mp3", std::string(3000, 'a'));
    WriteFile(s / "other/02.mp3", std::string(500, 'b'));
    fs::create_directories(s / "pause");
  }
  std::string Reached(int step) const { return s / ("pause/reached-" + std::to_string(step)); }
  std::string Go(int step) const { return s / ("pause/go-" + std::to_string(step)); }
  // The archives the fake was asked to write, in order (its log: one line per call, fields
  // separated by 0x1F: library, entry, window, command line, ...).
  std::vector<std::string> PackedArchives() const {
    std::vector<std::string> archives;
    std::ifstream calls(s / "calls.log");
    for (std::string line; std::getline(calls, line);) {
      if (line.find("\x1fZip\x1f") == std::string::npos) continue;
      const std::size_t open = line.find('"');
      archives.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
    }
    return archives;
  }

  TEnvVar log{"FAKE_ARCHIVER_LOG", s / "calls.log"};
  TEnvVar progress{"FAKE_ARCHIVER_PROGRESS", "01.mp3"};
  TEnvVar size{"FAKE_ARCHIVER_PROGRESS_SIZE", "3000"};
  TEnvVar steps{"FAKE_ARCHIVER_PROGRESS_STEPS", "3"};
  TEnvVar pause{"FAKE_ARCHIVER_PAUSE", s / "pause"};
};

TEST_F(PacedPack, TheWindowGoesOnAndTheBarCountsBytesAndADropMadeMeanwhileFollows) {
  ShowWindow();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(1);
  std::vector<int> seen;  // 各々 at each pause
  int ticksAtFirstPause = 0;
  TScript script({
      {[&] { return Exists(Reached(1)); },
       [&] {
         ticksAtFirstPause = ticks;
         seen.push_back(form.ProgressBar2->Position());
         EXPECT_TRUE(form.Button1->isVisible());
         DropLater(form, {s / "other"});
         Touch(Go(1));
       }},
      {[&] { return Exists(Reached(2)) && form.ProgressBar2->Position() == 1000; },
       [&] {
         seen.push_back(form.ProgressBar2->Position());
         Touch(Go(2));
       }},
      {[&] { return Exists(Reached(3)) && form.ProgressBar2->Position() == 2000; },
       [&] {
         seen.push_back(form.ProgressBar2->Position());
         EXPECT_GT(ticks, ticksAtFirstPause);  // the event loop kept turning
         Touch(Go(3));
       }},
  });
  DropLater(form, {s / "album"});
  ASSERT_TRUE(TurnUntil([&] { return script.Done() && !form.Packing(); }))
      << "steps done: " << script.StepsDone();

  EXPECT_EQ(seen, (std::vector<int>{0, 1000, 2000}));
  EXPECT_EQ(PackedArchives(), (std::vector<std::string>{s / "album.zip.mp3", s / "other.zip.mp3"}));
  // The second drop's archive: 500 bytes listed, the fake's report of 3000 held to them.
  EXPECT_EQ(form.ProgressBar2->Max(), 500);
  EXPECT_EQ(form.ProgressBar2->Position(), 500);
  EXPECT_EQ(form.Label2->text(), "Finished");
  EXPECT_FALSE(form.Button1->isVisible());
  EXPECT_EQ(responder.Requests().size(), 0u);
}

TEST_F(PacedPack, ClosingTheWindowAsksAndStopsThePackAndTheDropsWaiting) {
  ShowWindow();
  responder.Answer(framework::mrYes);
  TScript script({
      {[&] { return Exists(Reached(1)); },
       [&] {
         DropLater(form, {s / "other"});
         form.close();
       }},
      {[&] { return responder.Requests().size() == 1; }, [&] { Touch(Go(1)); }},
  });
  DropLater(form, {s / "album"});
  ASSERT_TRUE(TurnUntil([&] { return script.Done() && !form.isVisible(); }))
      << "steps done: " << script.StepsDone();

  ASSERT_EQ(responder.Requests().size(), 1u);
  const framework::TMessageRequest& question = responder.Requests()[0];
  EXPECT_EQ(question.Caption, "確認");
  EXPECT_EQ(question.Text, "圧縮中です。\r\n中止して終了しますか？");
  EXPECT_EQ(question.Buttons.size(), 2u);
  EXPECT_EQ(question.EscapeResult, framework::mrNo);
  // The library was told to stop at its next report; the waiting drop was not packed.
  EXPECT_FALSE(Exists(Reached(2)));
  EXPECT_EQ(PackedArchives(), std::vector<std::string>{s / "album.zip.mp3"});
  EXPECT_EQ(form.Label2->text(), "Stopped");
  EXPECT_FALSE(form.Packing());
}

TEST_F(PacedPack, KeepingThePackGoingWhenAskedOnClosingPacksEverything) {
  ShowWindow();
  responder.Answer(framework::mrNo);
  TScript script({
      {[&] { return Exists(Reached(1)); }, [&] { form.close(); }},
      {[&] { return responder.Requests().size() == 1; },
       [&] {
         for (int step = 1; step <= 3; ++step) Touch(Go(step));
       }},
  });
  DropLater(form, {s / "album"});
  ASSERT_TRUE(TurnUntil([&] { return script.Done() && !form.Packing(); }));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.Label2->text(), "Finished");
}

TEST_F(PacedPack, StoppingAPlaylistPackRemovesItsCopies) {
  WriteFile(s / "album/best.m3u", "01.mp3\n");
  ShowWindow();
  TScript script({
      {[&] { return Exists(Reached(1)); },
       [&] {
         EXPECT_FALSE(fs::is_empty(s / "tmp"));  // the copy being packed
         QTest::mouseClick(form.Button1, Qt::LeftButton);
         Touch(Go(1));
       }},
  });
  DropLater(form, {s / "album/best.m3u"});
  ASSERT_TRUE(TurnUntil([&] { return script.Done() && !form.Packing(); }));
  EXPECT_FALSE(Exists(Reached(2)));
  EXPECT_TRUE(fs::is_empty(s / "tmp"));
  EXPECT_EQ(form.Label2->text(), "Stopped");
  EXPECT_EQ(form.ProgressBar2->Position(), 0);
  EXPECT_EQ(responder.Requests().size(), 0u);
}

TEST_F(PacedPack, AFailedPackLeavesTheBarEmptyAndSaysSo) {
  TEnvVar result("FAKE_ARCHIVER_RESULT", "0x8006");
  Touch(Go(1));
  Touch(Go(2));
  ShowWindow();
  TScript script({{[&] { return Exists(Reached(3)) && form.ProgressBar2->Position() == 2000; },
                   [&] { Touch(Go(3)); }}});
  DropLater(form, {s / "album"});
  ASSERT_TRUE(TurnUntil([&] { return script.Done() && !form.Packing(); }));
  EXPECT_EQ(form.ProgressBar2->Position(), 0);
  EXPECT_EQ(form.ProgressBar2->Max(), 3000);
  EXPECT_TRUE(form.Label2->text().startsWith("Failed: 0x8006"))
      << form.Label2->text().toStdString();
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_EQ(responder.Requests()[0].Caption, "警告");
}

// A stop while a large folder is being listed ends the listing there: the library is never
// called and the window says the pack stopped.
TEST_F(PacedPack, AStopIsHeardWhileTheFolderIsListed) {
  for (int i = 0; i < 200; ++i) fs::create_directories(s / ("large/" + std::to_string(i)));
  ShowWindow();
  // The listing waits at its first step until the window has been told to stop.
  std::atomic<int> asked{0};
  std::atomic<bool> told{false};
  form.OnListingStep = [&] {
    if (asked++ != 0) return;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!told && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  TScript script({{[&] { return asked.load() > 0; },
                   [&] {
                     EXPECT_TRUE(form.Button1->isVisible());
                     QTest::mouseClick(form.Button1, Qt::LeftButton);
                     told = true;
                   }}});
  DropLater(form, {s / "large"});
  ASSERT_TRUE(TurnUntil([&] { return script.Done() && !form.Packing(); }));
  // The step that waited heard the stop: none of the 200 folders was taken after it.
  EXPECT_EQ(asked.load(), 1);
  EXPECT_TRUE(PackedArchives().empty());
  EXPECT_FALSE(Exists(s / "large.zip.mp3"));
  EXPECT_EQ(form.Label2->text(), "Stopped");
  EXPECT_EQ(responder.Requests().size(), 0u);
}

// How the user stops a pack: the button, or Escape.
struct StopCase {
  const char* name;
  std::function<void(app::TForm1&)> stop;
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << c.name;
}

class StoppedPack : public PackingWindow, public ::testing::WithParamInterface<StopCase> {
 protected:
  StoppedPack() : PackingWindow(MUPAK_BUILD_DIR) {}
};

// The real library: a pack stopped in the middle of the second member leaves the archive it was
// replacing byte for byte, and nothing else beside it.
TEST_P(StoppedPack, LeavesTheOldArchiveByteForByteAndNoOtherFile) {
  const std::string album = s / "out/album";
  fs::create_directories(album);
  for (const char* name : {"01.mp3", "02.mp3", "03.mp3"}) {
    WriteFile(album + "/" + name, std::string(700 * 1024, name[1]));
  }
  const std::string archive = s / "out/album.zip.mp3";
  WriteFile(archive, "the old archive, which must stay as it is");
  const std::string old = mupak::testing::ReadFile(archive);
  ShowWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

  // The pack thread waits at the first report within a member until the window has been told
  // to stop; the library then hears the stop in the answer to that report.
  std::atomic<bool> reached{false}, told{false};
  form.OnPackReport = [&](std::int32_t state) {
    if (state != archiver::dllapi::kProgressInProcess || reached.exchange(true)) return;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!told && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  responder.Answer(framework::mrYes);  // replace the existing archive
  TScript script({{[&] { return reached.load(); },
                   [&] {
                     EXPECT_TRUE(form.Button1->isVisible());
                     EXPECT_TRUE(form.Button1->isEnabled());
                     GetParam().stop(form);
                     told = true;
                   }}});
  DropLater(form, {album});
  ASSERT_TRUE(TurnUntil([&] { return script.Done() && !form.Packing(); }));

  EXPECT_EQ(mupak::testing::ReadFile(archive), old);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(s / "out")) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"album", "album.zip.mp3"}));
  EXPECT_EQ(form.Label2->text(), "Stopped");
  EXPECT_EQ(form.ProgressBar2->Position(), 0);
  EXPECT_FALSE(form.Button1->isVisible());
  ASSERT_EQ(responder.Requests().size(), 1u);  // the overwrite question, no warning
  EXPECT_EQ(responder.Requests()[0].Caption, "情報");
}

INSTANTIATE_TEST_SUITE_P(
    ByButtonOrEscape, StoppedPack,
    ::testing::Values(
        StopCase{"Button", [](app::TForm1& f) { QTest::mouseClick(f.Button1, Qt::LeftButton); }},
        StopCase{"Escape", [](app::TForm1& f) { QTest::keyClick(&f, Qt::Key_Escape); }}),
    [](const ::testing::TestParamInfo<StopCase>& test) { return std::string(test.param.name); });

}  // namespace
