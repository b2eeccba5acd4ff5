// TForm1: MUPAK's main window. It shows the packing choices, accepts dropped folders and
// playlists, packs them through its archive facade AF and keeps its choices in the user's
// settings file.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ArchiveProgress.h"
#include "app/FolderDialog.h"
#include "app/PackWorker.h"
#include "framework/Classes.h"
#include "framework/Strings.h"
#include "platform/WindowMessages.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QCloseEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShortcut;
class QTimer;
class QToolButton;

namespace archiver {
class TArchiveFile;
}

namespace app {

class TForm2;

// Where the window keeps its settings and makes its playlist work folders. The program may be
// installed where its users cannot write, so neither is beside the executable.
struct TAppPaths {
  std::string SettingsFile;  // $XDG_CONFIG_HOME/mupak/mupak.ini
  std::string TempFolder;    // each playlist's private work folder is made in here
  // The user's paths. The first time, a "mupak.ini" beside the program (where earlier versions
  // kept it) is copied into the configuration folder; the old file stays.
  static TAppPaths ForUser();
};

// A progress bar that can stand at 0 of 0 without turning into a busy indicator.
class TProgressBar : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMax(int max);
  void SetPosition(int position);
  void StepBy(int delta) { SetPosition(position_ + delta); }

 private:
  int max_ = 100;
  int position_ = 0;
};

// The link label of the about panel. It takes the keyboard focus too: focus lights it as the
// mouse does, and Enter or Space opens it.
class TLinkLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnMouseEnter, OnMouseLeave, OnMouseDown;

 protected:
  bool event(QEvent* e) override;
};

// How one pack ended. Only Packed wrote an archive.
enum class TPackOutcome { Packed, NothingToPack, Cancelled, Failed };

struct TPackResult {
  TPackOutcome Outcome = TPackOutcome::Failed;
  std::string Archive;             // the archive path finally used
  std::vector<std::string> Files;  // the names of the files handed to the archiver
  // Whether the drop may go on with its next item.
  bool GoOn() const {
    return Outcome == TPackOutcome::Packed || Outcome == TPackOutcome::NothingToPack;
  }
};

class TForm1 : public QWidget, public framework::TComponent {
 public:
  explicit TForm1(TAppPaths paths = TAppPaths::ForUser(), QWidget* parent = nullptr);
  ~TForm1() override;
  std::string ClassName() const override { return "TForm1"; }

  // Controls, named as in the designer; Qt owns them through their parents.
  QGroupBox* GroupBox2;
  QRadioButton *RadioButton3, *RadioButton4, *RadioButton5, *RadioButton6;
  QLineEdit* Edit3;
  QLabel* Label1;
  QComboBox* ComboBox1;
  QLabel* Label8;
  QCheckBox *CheckBox2, *CheckBox3;
  QFrame* Panel1;
  QLabel *Image1, *Label7, *Label6;
  TLinkLabel* Label9;
  QGroupBox* GroupBox1;
  QRadioButton *RadioButton1, *RadioButton2;
  QLineEdit* Edit2;
  QToolButton* SpeedButton2;
  QLabel* Label3;
  TProgressBar* ProgressBar1;
  QLabel *Label2, *Label4;
  TProgressBar* ProgressBar2;
  QLabel* Label5;
  QPushButton* Button1;  // "キャンセル": stops the pack; shown only while one runs

  // Non-visual components, stored with the window's form.
  std::unique_ptr<archiver::TArchiveFile> AF;
  std::unique_ptr<TFolderDlg> FolderDlg1;

  bool YesToAll = false;  // set by "すべてはい(&A)", cleared at each drop
  // Whether 各々 and the time left are seen. Command-line mode shows neither, so a folder's
  // listing need not add up the bytes of its files.
  bool ShowsProgress = true;
  bool Grown = false;  // the progress area has been uncovered

  void FormCreate();
  void FormDestroy();
  // A drop: the local paths of the dropped items, in the order they came.
  void WMDropFiles(const std::vector<std::string>& paths);
  bool PackFolder(const std::string& folder, const std::string& archive, const std::string& ext);
  bool PackPlaylist(const std::string& playlist, const std::string& archive,
                    const std::string& ext);
  // The same, telling how the pack ended and which archive it wrote.
  TPackResult PackFolderResult(const std::string& folder, std::string archive,
                               const std::string& ext);
  TPackResult PackPlaylistResult(const std::string& playlist, std::string archive,
                                 const std::string& ext);
  void SpeedButton2Click();
  void Label9MouseEnter();
  void Label9MouseLeave();
  void Label9MouseDown();

  // Drops arriving while one is handled wait here and are handled after it.
  void QueueDrop(std::vector<std::string> paths);
  // Whether a drop is being handled (packing or asking about it).
  bool Packing() const { return handlingDrop_; }
  // Stops the archive being written and the rest of its drop (the キャンセル button, Escape).
  void Button1Click();
  // For tests: runs on the pack thread at each progress report of the archiver, before the
  // report is answered.
  std::function<void(std::int32_t state)> OnPackReport;
  // For tests: runs on the pack thread each time a folder's listing asks whether to stop.
  std::function<void()> OnListingStep;

  // The chosen extension, the level index and the archive name of an item.
  std::string ChosenExtension() const;
  int LevelIndex() const;
  std::string ArchiveNameFor(const std::string& item, bool playlist, const std::string& ext) const;

  // The owner window handed to the archiver.
  HWND Handle() const { return handle_.Handle(); }
  const TAppPaths& Paths() const { return paths_; }
  static const char* HomepageUrl();

  // Opens a web address; the desktop's browser by default.
  std::function<void(const std::string&)> OpenUrl;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Closing during a pack asks whether to stop it; the window closes once it has stopped.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void NameForAccessibility();
  void ReadStoredForm();
  void ReadSettings();
  void WriteSettings();
  bool Overwrite(std::string& archive, const std::string& ext);
  void SetStatus(const std::string& text);
  int ApplyLevel();
  void ReportFailedPack(const std::string& archive, int code);
  // 各々 emptied; the user's stop or the failure said on the status line.
  TPackOutcome EndFailedPack(const std::string& archive, std::int32_t code);
  // Names the files a playlist named that were not there, in one warning.
  void WarnMissingFiles(const std::vector<std::string>& missing);
  // Names the special files a pack left out (they hold no data), in one warning.
  void WarnSpecialFiles(const std::vector<std::string>& specialFiles);
  bool VerifyBeforeDelete(const std::string& folder, const TPackResult& packed);
  platform::LRESULT HandleMessage(HWND window, platform::UINT message, platform::WPARAM wParam,
                                  platform::LPARAM lParam);

  // Progress of the archive being written. The library reports on the pack thread; the window
  // shows the latest report from a timer.
  void ArchiverProgress(std::int32_t state, archiver::dllapi::LPEXTRACTINGINFOEX info, bool& abort);
  // 各々 from base bytes on, over base + total bytes (a playlist's copying comes first).
  void StartArchiveBar(std::uint64_t base, std::uint64_t total);
  void SetArchiveBar(std::uint64_t bytes);
  void ShowArchiveProgress();
  void SetPacking(bool packing);
  // Packs files into AF's archive on the pack thread, 各々 running from base to base + total.
  std::int32_t PackOnWorker(const std::string& baseFolder, const framework::TStrings& files,
                            std::uint64_t base, std::uint64_t total);
  bool StopRequested() const { return stopRequested_.load(); }
  // The status line after the user stopped the pack.
  void ShowStopped();

  TAppPaths paths_;
  platform::TMessageWindow handle_;
  std::deque<std::vector<std::string>> pendingDrops_;
  bool handlingDrop_ = false;
  bool closeAfterPack_ = false;
  QTimer* progressTimer_ = nullptr;  // shows the latest report while the library packs
  QShortcut* escapeShortcut_ = nullptr;
  TArchiveProgress archiveProgress_;
  std::atomic<bool> stopRequested_{false};
  std::uint64_t barBase_ = 0;
  int barShift_ = 0;  // the bar counts bytes >> barShift_, so that it fits its int range
  // Last: it finishes the step that runs before anything that step uses goes. Every long step
  // of a pack, and so every call of AF's Pack, runs on this one thread.
  std::unique_ptr<TPackWorker> worker_;
};

// The program's main window and playlist editor while they exist.
extern TForm1* Form1;
extern TForm2* Form2;

// The level table: level index 0 to 5 -> the archiver's jm value.
int LevelToJm(int index);

}  // namespace app
