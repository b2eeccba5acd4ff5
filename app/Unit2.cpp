/*
 * Loads a playlist into an editing dialog and flags entries whose stored names clash. ListUp reads
 * the file, splits and decodes its lines with PlaylistLines, resolves each with
 * ResolvePlaylistLine, and fills one grid row per found file below header row 0; lines that name
 * nothing go to Missing. Test compares the name column and rebuilds Clashes, which CellColor and
 * ShownText read when TGridDelegate paints, so Test must run after any change to names. Each
 * keystroke in a name cell is stored, retested and repainted, and OK closes with 1 only when no
 * clash is left.
 */
#include "app/Unit2.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <fstream>

#include "app/Dialogs.h"
#include "app/FormLayout.h"
#include "app/ScreenPlacement.h"
#include "app/Translation.h"
#include "framework/Exceptions.h"
#include "platform/CodePage.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace app {
namespace {

// A playlist larger than this is not a playlist anyone wrote by hand or by a player.
constexpr std::size_t kMaxPlaylistSize = 16u << 20;
// Background of each entry row whose name clashes, as returned by CellColor.
const QColor kClashColor(250, 207, 249);
// Said before a clashing name, so that the mark does not depend on seeing colours.
constexpr const char* kClashMark = QT_TRANSLATE_NOOP("MUPAK", "重複");

// Draws every cell the way the editor wants it and reports each keystroke of an edit.
class TGridDelegate : public QStyledItemDelegate {
 public:
  // The grid is the delegate's Qt parent, so the delegate is deleted with the grid; form_ is held
  // by reference and the form is the grid's parent, so it outlives the delegate.
  explicit TGridDelegate(TForm2& form) : QStyledItemDelegate(form.StringGrid1), form_(form) {}

  // Paints the background from CellColor, then the text from ShownText, clipped to the cell and
  // offset 2 pixels right and down. A selected cell also gets a dotted 1-pixel frame drawn one
  // pixel inside its right and bottom edges. save and restore keep the pen, font and clip from
  // carrying over into the next cell.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->fillRect(option.rect, form_.CellColor(index.row()));
    painter->setClipRect(option.rect);
    painter->setPen(Qt::black);
    painter->setFont(form_.StringGrid1->font());
    const QRect textRect = option.rect.adjusted(2, 2, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop,
                      form_.ShownText(index.column(), index.row()));
    if (option.state & QStyle::State_Selected) {
      painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

  // Only a QLineEdit editor is hooked. Its textEdited signal fires for typing but not for setText,
  // and it forwards each keystroke with the row and column captured when the editor was made.
  // Because the editor is the connection's context object, the connection ends when the editor is
  // destroyed.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    auto* editor =
        qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
    if (editor) {
      const int row = index.row(), col = index.column();
      QObject::connect(editor, &QLineEdit::textEdited, editor,
                       [this, row, col](const QString& text) {
                         form_.StringGrid1SetEditText(col, row, FromQString(text));
                       });
    }
    return editor;
  }

 private:
  TForm2& form_;
};

// Reads in 64 KiB chunks and returns as soon as a read fills less than the buffer. The size is
// checked after each append, so a file over 16 MiB is rejected once the chunk that crosses the
// limit lands. A failed open or read throws EInOutError naming the path.
std::string ReadPlaylistFile(const std::string& path) {
  // A FIFO named like a playlist is never opened: it would wait for a writer.
  const platform::TFileHandle in = platform::OpenFileForRead(path);
  if (!in.Valid()) throw framework::EInOutError("ファイル " + path + " を開けません。");
  std::string content;
  char buffer[65536];
  for (;;) {
    std::size_t got = 0;
    if (!in.Read(buffer, sizeof buffer, got)) {
      throw framework::EInOutError("ファイル " + path + " を読めません。");
    }
    content.append(buffer, got);
    if (content.size() > kMaxPlaylistSize) {
      throw framework::EInOutError("ファイル " + path + " はプレイリストとして大きすぎます。");
    }
    if (got < sizeof buffer) return content;
  }
}

// A byte-order mark is stripped at the start of any line, not only the first. Each line is judged
// on its own, so valid UTF-8 lines and CP932 lines can be mixed in one file. The CP932 target is
// chosen by name: CP932 when that is the ANSI code page, and UTF-8 otherwise.
std::string DecodeLine(std::string line) {
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  if (platform::IsValidUtf8(line)) return platform::Utf8ToAnsi(line);
  const char* ansi = platform::AnsiCodePage() == platform::TCodePage::Cp932 ? "CP932" : "UTF-8";
  return platform::ConvertEncoding(line, "CP932", ansi);
}

}  // namespace

// Row 0 carries the header text as ordinary cells, which is why Qt's headers are hidden. The
// minimum section size of 1 lets rows be set below Qt's default minimum height.
TStringGrid::TStringGrid(QWidget* parent) : QTableWidget(parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(14);
  setColumnCount(3);
  setColumnWidth(0, 25);
  setColumnWidth(1, 168);
  setColumnWidth(2, 230);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setShowGrid(true);
  SetEditing(true);
}

// For example, with fixedRows_ at 1, SetRowCount(1) lowers it to 0 and SetRowCount(0) keeps it at
// 0, while 2 or more leaves it unchanged.
void TStringGrid::SetRowCount(int rows) {
  setRowCount(rows);
  // A grid keeps at least one row that is not fixed: with a single row the header row goes.
  if (rows <= fixedRows_) fixedRows_ = rows > 0 ? rows - 1 : 0;
}

// A cell with no item reads as empty text, so cells that were never set behave like empty ones.
std::string TStringGrid::Cell(int col, int row) const {
  const QTableWidgetItem* it = item(row, col);
  return it ? FromQString(it->text()) : std::string();
}

// The first write to a cell creates its item, and the table takes ownership of it.
void TStringGrid::SetCell(int col, int row, const std::string& text) {
  QTableWidgetItem* it = item(row, col);
  if (!it) {
    setItem(row, col, new QTableWidgetItem(ToQString(text)));
  } else {
    it->setText(ToQString(text));
  }
}

// editing_ records the state that StringGrid1SelectCell consults; when it is off, no trigger opens
// an editor.
void TStringGrid::SetEditing(bool on) {
  editing_ = on;
  setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                     : QAbstractItemView::NoEditTriggers);
}

// Uses the designer's fixed positions for a 433×360 dialog, which resizeEvent later adjusts to the
// real size. FormCreate runs last, after the grid and its delegate exist, so Reset can write the
// header row.
TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setObjectName("Form2");
  setWindowTitle("m3u Editor");
  QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
  font.setPixelSize(12);
  setFont(font);
  setSizeGripEnabled(true);
  move(499, 453);
  resize(433, 360);

  Label1 = AutoLabel(this, "Label1", "同名のファイルがあります。変更してください。", 8, 8);
  Label2 = AutoLabel(this, "Label2",
                     "(実際のファイル名は変更しません。格納するファイル名を変更します。)", 8, 24);
  StringGrid1 = Place(new TStringGrid(this), "StringGrid1", 3, 40, 430, 276);
  StringGrid1->setItemDelegate(new TGridDelegate(*this));
  // Rows tall enough for the font's descenders below the text's 2-pixel offset.
  StringGrid1->verticalHeader()->setDefaultSectionSize(
      std::max(14, StringGrid1->fontMetrics().height() + 4));
  Button1 = Place(new QPushButton("OK", this), "Button1", 124, 326, 75, 25);
  Button3 = Place(new QPushButton("Cancel", this), "Button3", 208, 326, 75, 25);
  // Button2 stays hidden and is clicked only by Button1Click after Test passes, so the dialog can
  // end with 1 only through that check.
  Button2 = Place(new QPushButton(Tr("偽OK"), this), "Button2", 12, 328, 75, 25);
  Button2->setVisible(false);
  // Neither visible button becomes the default button on focus, so Enter is not turned into a
  // click on OK or Cancel.
  Button1->setAutoDefault(false);
  Button3->setAutoDefault(false);

  StringGrid1->setAccessibleName(Tr("格納するファイル"));
  NameByCaption(*this);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(1); });
  connect(Button3, &QPushButton::clicked, this, [this] { done(2); });
  // currentCellChanged passes the row first; the lambda reorders the values to the grid's
  // column-first order.
  connect(StringGrid1, &QTableWidget::currentCellChanged, this,
          [this](int row, int col, int, int) { StringGrid1SelectCell(col, row); });
  FormCreate();
}

// Runs while the grid still exists, because Qt deletes child widgets only later, in the QWidget
// base destructor.
TForm2::~TForm2() {
  FormDestroy();
}

// Blanks every cell including the header, shrinks the grid to two rows and drops the flags, so no
// entry from the last playlist remains.
void TForm2::FormDestroy() {
  for (int row = 0; row < StringGrid1->RowCount(); ++row) {
    for (int col = 0; col < 3; ++col) StringGrid1->SetCell(col, row, "");
  }
  StringGrid1->SetRowCount(2);
  Clashes.clear();
}

// Escape and the window's close button both end up here, so they return 2 just as Cancel does.
void TForm2::reject() {
  done(2);
}

// Leaves the header row plus one empty entry row, so EntryCount is 1 before any playlist is
// loaded.
void TForm2::Reset() {
  StringGrid1->SetRowCount(2);
  StringGrid1->SetCell(0, 0, "No");
  StringGrid1->SetCell(1, 0, FromQString(Tr("ファイル名")));
  StringGrid1->SetCell(2, 0, FromQString(Tr("ファイルパス")));
}

// Lines break at CR, LF or CRLF, and CRLF counts as one break. For "a\r\nb" the break is found at
// 1, end moves to 2 and the next line starts at 3. Each line is decoded before the empty and '#'
// checks, so a line holding only a BOM is dropped and "#" after a BOM still marks a comment.
std::vector<std::string> PlaylistLines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) end = content.size();
    std::string line = DecodeLine(content.substr(start, end - start));
    if (!line.empty() && line[0] != '#') lines.push_back(std::move(line));
    if (end + 1 < content.size() && content[end] == '\r' && content[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// The line is first tried as written, against the current folder. Only when that fails and the
// line holds a backslash is it retried with each backslash turned into the platform delimiter.
// NextCharPos steps through the line by character, so only bytes at character starts are compared.
std::string ResolvePlaylistLine(const std::string& line) {
  std::string path = platform::ExpandFileName(line);
  if (platform::FileExists(path)) return path;
  if (line.find('\\') == std::string::npos) return {};
  std::string windowsLine = line;
  for (std::size_t pos = 0; pos < windowsLine.size();
       pos = platform::NextCharPos(windowsLine, pos)) {
    if (windowsLine[pos] == '\\') windowsLine[pos] = platform::kPathDelimiter;
  }
  path = platform::ExpandFileName(windowsLine);
  return platform::FileExists(path) ? path : std::string();
}

// The title changes first; ReadPlaylistFile may then throw before Missing, the grid or the current
// folder are touched. For a playlist with three found files and one missing one, the grid gets 4
// rows numbered 1 to 3 below the header, Clashes gets 3 flags, and Missing gets one path.
void TForm2::ListUp(const std::string& path) {
  setWindowTitle(ToQString("m3u Editor -" + platform::ExtractFileName(path)));
  const std::string content = ReadPlaylistFile(path);
  const std::string folder = platform::ExtractFilePath(path);
  // The playlist's relative lines are read against its folder, which stays current.
  if (!folder.empty()) platform::SetCurrentDir(folder);

  std::vector<std::string> files;
  Missing.clear();
  for (const std::string& line : PlaylistLines(content)) {
    std::string file = ResolvePlaylistLine(line);
    if (file.empty()) {
      Missing.push_back(platform::ExpandFileName(line));
    } else {
      files.push_back(std::move(file));
    }
  }

  StringGrid1->SetRowCount(static_cast<int>(files.size()) + 1);
  Clashes.assign(files.size(), false);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    StringGrid1->SetCell(0, row, std::to_string(row));
    StringGrid1->SetCell(1, row, platform::ExtractFileName(files[i]));
    StringGrid1->SetCell(2, row, files[i]);
  }
  Test();
}

// Compares every pair of names, so rows holding a, b, a set flags 0 and 2 and return false. Empty
// names never clash. Clashes is rebuilt from scratch on each call, sized to the current entry
// count.
bool TForm2::Test() {
  const int n = EntryCount();
  Clashes.assign(static_cast<std::size_t>(n > 0 ? n : 0), false);
  bool result = true;
  std::vector<std::string> names;
  for (int row = 1; row <= n; ++row) names.push_back(StringGrid1->Cell(1, row));
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
      if (!names[ia].empty() && names[ia] == names[ib]) {
        result = false;
        Clashes[ia] = Clashes[ib] = true;
      }
    }
  }
  // Screen readers say the mark that the colour shows.
  for (int row = 1; row <= n; ++row) {
    QTableWidgetItem* item = StringGrid1->item(row, 1);
    if (!item) continue;
    const QVariant said =
        Clashes[static_cast<std::size_t>(row - 1)] ? QVariant(ShownText(1, row)) : QVariant();
    // The value is written only when it differs, so each keystroke does not raise an item change
    // notification for every row.
    if (item->data(Qt::AccessibleTextRole) != said) item->setData(Qt::AccessibleTextRole, said);
  }
  return result;
}

// The row >= 1 test comes before the index check and guards the unsigned index computed for row 0.
// Rows beyond the flags, and all other columns, show their plain text.
QString TForm2::ShownText(int col, int row) const {
  const QTableWidgetItem* item = StringGrid1->item(row, col);
  const QString text = item ? item->text() : QString();
  const auto index = static_cast<std::size_t>(row - 1);
  if (col == 1 && row >= 1 && index < Clashes.size() && Clashes[index]) {
    return Tr(kClashMark) + ": " + text;
  }
  return text;
}

// Row 0 takes the palette's button colour so it reads as a header row.
QColor TForm2::CellColor(int row) const {
  if (row == 0) return palette().color(QPalette::Button);
  const auto index = static_cast<std::size_t>(row - 1);
  if (index < Clashes.size() && Clashes[index]) return kClashColor;
  return Qt::white;
}

// Negative values arrive when the current cell is cleared. While editing is on, moving onto row 0,
// the number column or the path column turns it off; while it is off, moving onto column 1 turns
// it back on.
void TForm2::StringGrid1SelectCell(int col, int row) {
  if (col < 0 || row < 0) return;
  if (StringGrid1->Editing()) {
    if (row == 0 || col == 0 || col == 2) StringGrid1->SetEditing(false);
  } else if (col == 1) {
    StringGrid1->SetEditing(true);
  }
}

void TForm2::StringGrid1SetEditText(int col, int row, const std::string& value) {
  // The cell takes the text as it is typed, so the marks follow each keystroke.
  StringGrid1->SetCell(col, row, value);
  // Test rebuilds Clashes, and the viewport update repaints every row, so a clash that one
  // keystroke creates or removes changes its partner row too.
  Test();
  StringGrid1->viewport()->update();
}

// With a clash left, the message is shown and the dialog stays open.
void TForm2::Button1Click() {
  if (Test()) {
    Button2->click();
  } else {
    ShowMessage("同名ファイルがあります。修正してください。");
  }
}

// For example, a client width of 427 gives column 2 a width of 427 − 25 − 168 − 4 = 230.
void TForm2::FormResize() {
  // The client width from the grid's own size: its viewport follows only later.
  const QScrollBar* bar = StringGrid1->verticalScrollBar();
  const int client = StringGrid1->contentsRect().width() - (bar->isVisible() ? bar->width() : 0);
  StringGrid1->setColumnWidth(
      2, client - StringGrid1->columnWidth(0) - StringGrid1->columnWidth(1) - 4);
}

void TForm2::showEvent(QShowEvent* event) {
  // Over the main window, and never partly off the screen.
  if (const QWidget* owner = parentWidget()) CentreOnOwner(*this, *owner->window());
  QDialog::showEvent(event);
}

// At the initial 433×360 size these give a 430×276 grid, OK and Cancel at y 326 and the hidden
// button at y 328. FormResize runs after the grid's new geometry is set.
void TForm2::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The grid follows all four edges; the buttons keep their distance to the bottom.
  StringGrid1->setGeometry(3, 40, width() - 3, height() - 84);
  for (QPushButton* button : {Button1, Button3}) button->move(button->x(), height() - 34);
  Button2->move(Button2->x(), height() - 32);
  FormResize();
}

}  // namespace app
