/*
 * The main window builds its controls in code, restores and saves its choices in an ini file, and
 * packs the folders and .m3u playlists dropped on it. Each drop goes through QueueDrop, which
 * handles queued drops one after another on the GUI thread. WMDropFiles sorts each drop into
 * folders and playlists and packs them item by item, handing moving a packed folder to the Trash
 * to the worker so the window keeps answering. The flags handlingDrop_, stopRequested_ and
 * closeAfterPack_ are shared between the drop loop, the Cancel button, Escape and closeEvent: a
 * stop or close only sets a flag that the drop loop reads between items.
 */
#include "app/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <chrono>

#include "app/Dialogs.h"
#include "app/FormLayout.h"
#include "app/FuncUnit.h"
#include "app/Logo.h"
#include "app/ScreenPlacement.h"
#include "app/Translation.h"
#include "app/Trash.h"
#include "archiver/ArchiveFile.h"
#include "framework/FormStream.h"
#include "platform/IniFile.h"
#include "platform/NameRules.h"
#include "platform/Paths.h"

namespace app {

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;

namespace {

constexpr const char* kSection = "MUPAK";
constexpr const char* kFormFontName = "ＭＳ Ｐゴシック";
// Pixels added to the window's height by the first drop that has items, uncovering the progress
// area that FormCreate cut off.
constexpr int kGrowth = 110;
// Bytes of room given to the archiver library for its report, through SetOutputSize in
// ReadStoredForm.
constexpr std::int32_t kReportSize = 4096;
constexpr std::chrono::milliseconds kProgressInterval{50};
constexpr const char* kNothingDropped = "Nothing to pack: no folder or .m3u playlist was dropped";
constexpr const char* kNoOutputFolder = "Nothing packed: the output folder does not exist";

// The designer's font name stands for the Japanese font installed here.
void AliasFormFont() {
  // Qt tries these families in order whenever the form font is asked for, so this must run before
  // FormFont is first used; CreateControls calls it first.
  QFont::insertSubstitutions(QString::fromUtf8(kFormFontName),
                             {"IPAPGothic", "IPA Pゴシック", "IPAGothic", "IPAゴシック"});
}

QFont FormFont() {
  QFont font(QString::fromUtf8(kFormFontName));
  // A pixel size, so the text matches the fixed pixel coordinates the controls are placed at.
  font.setPixelSize(12);
  return font;
}

QRadioButton* Radio(QWidget* parent, const char* name, const char* caption, int tag, int left,
                    int top, int width, int height) {
  auto* button = Place(new QRadioButton(Tr(caption), parent), name, left, top, width, height);
  // Tag is what WriteSettings stores for the checked button and what ReadSettings maps back to
  // "RadioButton<n>", so each tag must equal the number in its button's name.
  button->setProperty("Tag", tag);
  return button;
}

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

}  // namespace

void TProgressBar::SetMax(int max) {
  max_ = max;
  // Qt shows a busy bar for a range of 0 to 0; an empty range is drawn as an empty bar.
  setRange(0, max > 0 ? max : 1);
  // Pulls the kept position down to a smaller maximum: with max 0, a position of 5 becomes 0.
  SetPosition(position_ > max ? max : position_);
}

void TProgressBar::SetPosition(int position) {
  position_ = position;
  // Only the shown value is clamped; position_ keeps what was asked. SetPosition(5) with max_ 3
  // shows 3, and a later SetMax(10) then shows 5.
  setValue(position < 0 ? 0 : (max_ > 0 && position > max_ ? max_ : position));
}

bool TLinkLabel::event(QEvent* e) {
  // Keyboard focus is treated like the pointer, so tabbing onto the link colours it the way
  // hovering does.
  switch (e->type()) {
    case QEvent::Enter:
    case QEvent::FocusIn:
      if (OnMouseEnter) OnMouseEnter();
      break;
    case QEvent::Leave:
    case QEvent::FocusOut:
      if (OnMouseLeave) OnMouseLeave();
      break;
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        if (OnMouseDown) OnMouseDown();
        // Return, Enter and Space act as a click and are consumed here so they go no further; all
        // other events still reach QLabel below.
        return true;
      }
      break;
    }
    case QEvent::MouseButtonPress:
      if (OnMouseDown) OnMouseDown();
      break;
    default:
      break;
  }
  return QLabel::event(e);
}

// Maps ComboBox1's six indices to 0, 1, 3, 5, 7, 9 (index 3 gives 5); any other index, including
// -1 for no selection, gives -1.
int LevelToJm(int index) {
  static constexpr int kJm[] = {0, 1, 3, 5, 7, 9};
  return index >= 0 && index < 6 ? kJm[index] : -1;
}

const char* TForm1::HomepageUrl() {
  return "https://mupak.example.org/";
}

// The order matters: the controls exist before NameForAccessibility, the components are named
// before their stored form is read into this form, and FormCreate, which reads the settings, comes
// last.
TForm1::TForm1(TAppPaths paths, QWidget* parent)
    : QWidget(parent),
      TComponent(nullptr),
      AF(std::make_unique<archiver::TArchiveFile>(this)),
      FolderDlg1(std::make_unique<TFolderDlg>(this)),
      paths_(std::move(paths)),
      handle_([this](HWND w, platform::UINT m, platform::WPARAM wp, platform::LPARAM lp) {
        return HandleMessage(w, m, wp, lp);
      }),
      worker_(std::make_unique<TPackWorker>()) {
  SetName("Form1");
  AF->SetName("AF");
  FolderDlg1->SetName("FolderDlg1");
  OpenUrl = [](const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  };
  CreateControls();
  NameForAccessibility();
  ReadStoredForm();
  AF->OnProgress = [this](archiver::TArchiveFile&, std::int32_t state,
                          archiver::dllapi::LPEXTRACTINGINFOEX info,
                          bool& abort) { ArchiverProgress(state, info, abort); };
  FormCreate();
}

TForm1::~TForm1() {
  // The settings are saved when the window is destroyed, not when it is closed.
  FormDestroy();
}

void TForm1::CreateControls() {
  AliasFormFont();
  setObjectName("Form1");
  setWindowTitle("MUPAK");
  setWindowIcon(MakeLogoIcon());
  setFont(FormFont());
  // The button face colour as the window's own colour; a background role would make the
  // children draw their texts in the button text colour.
  QPalette facePalette = palette();
  facePalette.setColor(QPalette::Window, facePalette.color(QPalette::Button));
  setPalette(facePalette);
  setAutoFillBackground(true);
  // The design position and size; ReadSettings later moves the window to its saved place and
  // FormCreate fixes the size.
  move(575, 224);
  resize(370, 339);

  GroupBox2 = Place(new QGroupBox(Tr("拡張子"), this), "GroupBox2", 12, 12, 89, 117);
  RadioButton3 = Radio(GroupBox2, "RadioButton3", ".zip.mp3", 3, 8, 16, 69, 17);
  RadioButton4 = Radio(GroupBox2, "RadioButton4", ".zip", 4, 8, 32, 53, 17);
  RadioButton5 = Radio(GroupBox2, "RadioButton5", ".mp3", 5, 8, 48, 53, 17);
  RadioButton6 = Radio(GroupBox2, "RadioButton6", "その他", 6, 8, 64, 53, 17);
  RadioButton3->setChecked(true);
  Edit3 = Place(new QLineEdit(".zip.ogg", GroupBox2), "Edit3", 20, 84, 57, 20);

  Label1 = AutoLabel(this, "Label1", "圧縮方法", 112, 16);
  ComboBox1 = Place(new QComboBox(this), "ComboBox1", 112, 32, 89, 20);
  // A typed level would name no level: the box offers its six items only.
  ComboBox1->setEditable(false);
  for (const char* item :
       {QT_TRANSLATE_NOOP("MUPAK", "無圧縮"), QT_TRANSLATE_NOOP("MUPAK", "最速"),
        QT_TRANSLATE_NOOP("MUPAK", "速度重視"), QT_TRANSLATE_NOOP("MUPAK", "標準"),
        QT_TRANSLATE_NOOP("MUPAK", "圧縮重視"), QT_TRANSLATE_NOOP("MUPAK", "最高圧縮")}) {
    ComboBox1->addItem(Tr(item));
  }
  ComboBox1->setCurrentIndex(0);

  Label8 = AutoLabel(this, "Label8", "オプション", 112, 68);
  CheckBox2 =
      Place(new QCheckBox(Tr("ドロップしたフォルダを格納"), this), "CheckBox2", 112, 88, 157, 17);
  CheckBox2->setToolTip(Tr("ドロップしたフォルダも格納します"));
  CheckBox3 =
      Place(new QCheckBox(Tr("圧縮後にフォルダを削除"), this), "CheckBox3", 112, 108, 161, 17);
  CheckBox3->setToolTip(Tr("ドロップしたフォルダを圧縮後に削除します"));

  Panel1 = Place(new QFrame(this), "Panel1", 208, 12, 153, 57);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Panel1->setMidLineWidth(1);
  Image1 = Place(new QLabel(Panel1), "Image1", 16, 12, 33, 33);
  Image1->setPixmap(MakeLogo(32));
  Label7 = AutoLabel(Panel1, "Label7", "\"MUPAK\"", 81, 12);
  Label6 = AutoLabel(Panel1, "Label6", "Music Packer", 68, 24);
  Label9 = new TLinkLabel("Homepage", Panel1);
  Label9->setObjectName("Label9");
  Label9->move(76, 36);
  Label9->adjustSize();
  Label9->setToolTip(HomepageUrl());
  Label9->setCursor(Qt::PointingHandCursor);
  // Taking focus lets the link be reached with Tab and opened with Return or Space through
  // TLinkLabel::event.
  Label9->setFocusPolicy(Qt::StrongFocus);
  SetTextColor(Label9, QColor(0, 0, 255));
  Label9->OnMouseEnter = [this] { Label9MouseEnter(); };
  Label9->OnMouseLeave = [this] { Label9MouseLeave(); };
  Label9->OnMouseDown = [this] { Label9MouseDown(); };

  GroupBox1 = Place(new QGroupBox(Tr("出力先"), this), "GroupBox1", 12, 136, 349, 101);
  RadioButton1 = Radio(GroupBox1, "RadioButton1", "同じフォルダ", 1, 8, 20, 113, 17);
  RadioButton2 = Radio(GroupBox1, "RadioButton2", "指定したフォルダ", 2, 8, 44, 113, 17);
  RadioButton1->setChecked(true);
  Edit2 = Place(new QLineEdit(GroupBox1), "Edit2", 16, 64, 289, 20);
  SpeedButton2 = Place(new QToolButton(GroupBox1), "SpeedButton2", 308, 64, 21, 21);
  SpeedButton2->setText("...");
  SpeedButton2->setAutoRaise(true);
  QObject::connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });

  Label3 = AutoLabel(this, "Label3", "全体", 16, 261);
  ProgressBar1 = Place(new TProgressBar(this), "ProgressBar1", 52, 257, 305, 16);
  Label2 = Place(new QLabel(this), "Label2", 52, 277, 305, 12);
  Label4 = AutoLabel(this, "Label4", "各々", 16, 297);
  ProgressBar2 = Place(new TProgressBar(this), "ProgressBar2", 52, 297, 305, 16);
  Label5 = Place(new QLabel(this), "Label5", 52, 317, 305, 12);
  for (TProgressBar* bar : {ProgressBar1, ProgressBar2}) {
    bar->setTextVisible(false);
    bar->SetMax(100);
    bar->SetPosition(0);
  }
  Button1 = Place(new QPushButton(Tr("キャンセル"), this), "Button1", 286, 331, 75, 22);
  QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressInterval);
  QObject::connect(progressTimer_, &QTimer::timeout, this, [this] { ShowArchiveProgress(); });
  // Escape stops a pack the way Cancel does; SetPacking enables it only while a drop is being
  // handled.
  escapeShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  QObject::connect(escapeShortcut_, &QShortcut::activated, this, [this] { Button1Click(); });
  // Cancel and Escape stay hidden and off until a drop starts.
  SetPacking(false);
}

void TForm1::SetPacking(bool packing) {
  Button1->setVisible(packing);
  Button1->setEnabled(packing);
  escapeShortcut_->setEnabled(packing);
}

void TForm1::Button1Click() {
  // Only a request, read by the drop's loop; with no drop running nothing is set.
  if (handlingDrop_) stopRequested_ = true;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!handlingDrop_) {
    QWidget::closeEvent(event);
    return;
  }
  // The window goes once the pack has stopped; the drop's handler closes it.
  event->ignore();
  // A second close while a stop is already pending, or a refusal from AskStopPacking, leaves the
  // pack running and the window open.
  if (closeAfterPack_ || !AskStopPacking()) return;
  closeAfterPack_ = true;
  // Queued drops are discarded so QueueDrop's loop ends after the current one; QueueDrop also
  // refuses new drops while closeAfterPack_ is set.
  pendingDrops_.clear();
  stopRequested_ = true;
}

// What screen readers say for the controls whose caption does not say it.
void TForm1::NameForAccessibility() {
  const std::pair<QWidget*, const char*> names[] = {
      {Edit3, "その他の拡張子"},        {ComboBox1, "圧縮方法"},
      {Panel1, "MUPAK について"},       {Image1, "MUPAK のロゴ"},
      {Edit2, "出力先フォルダ"},        {SpeedButton2, "出力先フォルダを選ぶ"},
      {ProgressBar1, "全体の進み具合"}, {Label2, "状態"},
      {ProgressBar2, "各々の進み具合"}, {Label5, "作成中の書庫"},
      {Button1, "圧縮を中止"},
  };
  for (const auto& [widget, name] : names) widget->setAccessibleName(Tr(name));
  SpeedButton2->setToolTip(Tr("出力先フォルダを選ぶ"));
  NameByCaption(*this);
}

// The stored form of the non-visual components, compiled into the program.
void TForm1::ReadStoredForm() {
  QFile form(":/app/Unit1.dfm");
  if (!form.open(QIODevice::ReadOnly)) {
    // Thrown from the constructor, so no window is made without its components' stored settings.
    throw framework::EReadError("the stored form of TForm1 is missing from the program");
  }
  const QByteArray text = form.readAll();
  framework::ReadComponentText(
      std::string_view(text.constData(), static_cast<std::size_t>(text.size())), *this);
  // The stored form gives the library no room for its report; a failed pack shows it.
  AF->SetOutputSize(kReportSize);
}

void TForm1::FormCreate() {
  // Kind 2 removes only the maximize button, as the size is fixed.
  SetWindowStyle(this, 2);
  // Only the settings show at first; the first drop uncovers the progress area.
  setFixedSize(GroupBox1->x() + GroupBox1->width() + 10, GroupBox1->y() + GroupBox1->height() + 10);
  setAcceptDrops(true);
  ReadSettings();
}

void TForm1::ReadSettings() {
  const platform::TIniFile ini(paths_.SettingsFile);
  // The defaults are the current position, so missing keys leave the design position.
  const int top = ini.ReadInteger(kSection, "Top", y());
  const int left = ini.ReadInteger(kSection, "Left", x());
  move(left, top);
  // A position saved on a screen that is no longer there would hide the window.
  KeepOnVisibleScreen(*this);
  Edit3->setText(ToQString(ini.ReadString(kSection, "CustomExt", ".zip.ogg")));
  Edit2->setText(ToQString(ini.ReadString(kSection, "DefrostFolder", "")));

  const int ext = ini.ReadInteger(kSection, "Ext", 3);
  // Ext below 3 ends reading here: the output choice and both check boxes then keep their design
  // state too.
  if (ext < 3) return;
  // A number above 6 names no button; the design state stays.
  if (auto* button = findChild<QRadioButton*>(QString("RadioButton%1").arg(ext));
      button && ext <= 6) {
    button->setChecked(true);
  }
  const int defrost = ini.ReadInteger(kSection, "Defrost", 1);
  // Defrost above 2 likewise ends reading before the check boxes; 0 or less keeps the design
  // choice but still reads them.
  if (defrost > 2) return;
  if (defrost >= 1)
    findChild<QRadioButton*>(QString("RadioButton%1").arg(defrost))->setChecked(true);
  CheckBox2->setChecked(ini.ReadBool(kSection, "SaveDropFolder", false));
  CheckBox3->setChecked(ini.ReadBool(kSection, "DeleteDropFolder", false));
}

void TForm1::FormDestroy() {
  try {
    // An ini failure is shown rather than thrown out of the destructor.
    WriteSettings();
  } catch (const platform::EIniFileException& e) {
    ShowErrorBox(e.what());
  }
}

void TForm1::WriteSettings() {
  platform::TIniFile ini(paths_.SettingsFile);
  // Only the first checked button is written; with none checked the stored Ext stays as the file
  // had it.
  for (QRadioButton* button : {RadioButton3, RadioButton4, RadioButton5, RadioButton6}) {
    if (button->isChecked()) {
      ini.WriteInteger(kSection, "Ext", button->property("Tag").toInt());
      break;
    }
  }
  ini.WriteString(kSection, "CustomExt", FromQString(Edit3->text()));
  for (QRadioButton* button : {RadioButton1, RadioButton2}) {
    if (button->isChecked()) {
      ini.WriteInteger(kSection, "Defrost", button->property("Tag").toInt());
      break;
    }
  }
  ini.WriteString(kSection, "DefrostFolder", FromQString(Edit2->text()));
  ini.WriteBool(kSection, "SaveDropFolder", CheckBox2->isChecked());
  ini.WriteBool(kSection, "DeleteDropFolder", CheckBox3->isChecked());
  ini.WriteInteger(kSection, "Top", y());
  ini.WriteInteger(kSection, "Left", x());
}

void TForm1::WarnMissingFiles(const std::vector<std::string>& missing) {
  if (missing.empty()) return;
  std::string text = "次のファイルが見つからないため、格納しませんでした。";
  // Each path goes on its own "\r\n" line, the separator the program's messages use, keeping the
  // heading a line of its own.
  for (const std::string& path : missing) text += "\r\n" + path;
  ShowWarning(text);
}

void TForm1::SpeedButton2Click() {
  // Edit2 changes only when a folder was actually chosen.
  if (FolderDlg1->Execute()) Edit2->setText(ToQString(FolderDlg1->FolderName));
}

void TForm1::Label9MouseEnter() {
  SetTextColor(Label9, QColor(0, 255, 255));
}

void TForm1::Label9MouseLeave() {
  SetTextColor(Label9, QColor(0, 0, 255));
}

void TForm1::Label9MouseDown() {
  // OpenUrl is a member set in the constructor; the check lets it be cleared.
  if (OpenUrl) OpenUrl(HomepageUrl());
}

std::string TForm1::ChosenExtension() const {
  if (RadioButton4->isChecked()) return ".zip";
  if (RadioButton5->isChecked()) return ".mp3";
  if (RadioButton6->isChecked()) return FromQString(Edit3->text());
  // RadioButton3, or no button checked, gives ".zip.mp3"; RadioButton6 takes Edit3's text as
  // typed, even when empty.
  return ".zip.mp3";
}

int TForm1::LevelIndex() const {
  return ComboBox1->currentIndex();
}

std::string TForm1::ArchiveNameFor(const std::string& item, bool playlist,
                                   const std::string& ext) const {
  // A folder gets ext appended: "/music/Album" with ".zip" gives "/music/Album.zip", or
  // "Out/Album.zip" when RadioButton2 is checked and Edit2 holds "Out". A playlist's name goes
  // through ChangeFileExt with ext instead.
  const std::string name = platform::ExtractFileName(item);
  if (RadioButton2->isChecked()) {
    const std::string stored = playlist ? platform::ChangeFileExt(name, ext) : name + ext;
    // Edit2's text is joined as typed, so one ending in the delimiter gives two in a row.
    return FromQString(Edit2->text()) + platform::kPathDelimiter + stored;
  }
  return playlist ? platform::ChangeFileExt(item, ext) : item + ext;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag carrying URLs is accepted; non-local ones are filtered out only in dropEvent.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    // A file manager may name a folder with a trailing delimiter; the item is the folder.
    paths.push_back(platform::ExcludeTrailingPathDelimiter(FromQString(url.toLocalFile())));
  }
  // Accepted before packing, since QueueDrop may turn the event loop for a long time while this
  // handler is still on the stack.
  event->acceptProposedAction();
  QueueDrop(std::move(paths));
}

void TForm1::QueueDrop(std::vector<std::string> paths) {
  if (closeAfterPack_) return;  // the window is about to close
  pendingDrops_.push_back(std::move(paths));
  // A drop arriving while the worker runs a step reaches here through the turning event loop, and
  // the outer loop below picks it up.
  if (handlingDrop_) return;  // the running drop handles it when it is done
  handlingDrop_ = true;
  SetPacking(true);
  while (!pendingDrops_.empty()) {
    // Taken off the queue before it is handled, so drops queued meanwhile are found by the next
    // pass.
    const std::vector<std::string> drop = std::move(pendingDrops_.front());
    pendingDrops_.pop_front();
    try {
      WMDropFiles(drop);
    } catch (const std::exception& e) {
      // A failed drop is reported and the drops queued after it still run.
      ShowErrorBox(e.what());
    }
  }
  handlingDrop_ = false;
  SetPacking(false);
  if (closeAfterPack_) {
    closeAfterPack_ = false;
    // After this handler has returned: closing may end the program and destroy the window.
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void TForm1::WMDropFiles(const std::vector<std::string>& paths) {
  YesToAll = false;
  // Each drop starts unstopped: a Cancel from the previous drop does not carry over, but a pending
  // close does.
  stopRequested_ = closeAfterPack_;
  // Nothing of an earlier drop stays on the status line.
  SetStatus("");
  // Checked once per drop, before any item is touched.
  if (RadioButton2->isChecked() && !platform::DirectoryExists(FromQString(Edit2->text()))) {
    SetStatus(kNoOutputFolder);
    ShowWarning("保存先フォルダ名が有効ではありません");
    return;
  }
  const std::string ext = ChosenExtension();

  std::vector<std::string> folders, playlists;
  for (const std::string& path : paths) {
    // A folder is packed as a folder, whatever its name ends with.
    if (platform::DirectoryExists(path)) {
      folders.push_back(path);
    } else if (platform::AsciiLower(platform::ExtractFileExt(path)) == ".m3u") {
      playlists.push_back(path);
    }
  }

  // For example, two folders and one playlist give a bar of 3, stepped once for each item that
  // lets the drop go on.
  const int items = static_cast<int>(folders.size() + playlists.size());
  ProgressBar1->SetMax(items);
  ProgressBar1->SetPosition(0);
  // The window grows at most once in its life, and not for a drop with nothing to pack.
  if (!Grown && items > 0) {
    Grown = true;
    setFixedHeight(height() + kGrowth);
  }
  if (items == 0) {
    SetStatus(kNothingDropped);
    return;
  }

  // A stop between two items ends the drop there; one after an archive was written keeps it,
  // and its folder too.
  const auto stopped = [this] {
    if (StopRequested()) ShowStopped();
    return StopRequested();
  };
  for (const std::string& folder : folders) {
    if (stopped()) return;
    const TPackResult result = PackFolderResult(folder, ArchiveNameFor(folder, false, ext), ext);
    // A result that does not go on ends the whole drop, leaving the remaining folders and
    // playlists unpacked.
    if (!result.GoOn()) return;
    // The folder goes only when the box is checked, the folder was packed, the check passes and no
    // stop came meanwhile; the move runs on the worker so the window keeps answering.
    if (CheckBox3->isChecked() && result.Outcome == TPackOutcome::Packed &&
        VerifyBeforeDelete(folder, result) && !stopped()) {
      worker_->Run([&] { MoveToTrashOrDelete(folder); });
    }
    ProgressBar1->StepBy(1);
  }
  for (const std::string& playlist : playlists) {
    if (stopped()) return;
    // False from PackPlaylist ends the drop, leaving the remaining playlists.
    if (!PackPlaylist(playlist, ArchiveNameFor(playlist, true, ext), ext)) return;
    ProgressBar1->StepBy(1);
  }
  // A stop asked for during the last item is still shown as stopped.
  stopped();
}

}  // namespace app
