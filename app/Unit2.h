// TForm2, the "m3u Editor": reads one playlist into a grid of the files it names and lets the
// user change the names under which clashing files are stored. The files themselves are never
// renamed.
#pragma once

#include <QDialog>
#include <QTableWidget>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace app {

// A text grid whose row 0 is the header row of the designer's grid (Qt's own headers are
// hidden). Cells are addressed column first, as the designer's grid does.
class TStringGrid : public QTableWidget {
 public:
  explicit TStringGrid(QWidget* parent);

  int RowCount() const { return rowCount(); }
  void SetRowCount(int rows);
  int FixedRows() const { return fixedRows_; }
  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, const std::string& text);

  // The grid's editing option.
  bool Editing() const { return editing_; }
  void SetEditing(bool on);

 private:
  int fixedRows_ = 1;
  bool editing_ = true;
};

class TForm2 : public QDialog {
 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  QLabel *Label1, *Label2;
  TStringGrid* StringGrid1;
  QPushButton *Button1, *Button3, *Button2;

  // One flag per entry row (flag r-1 belongs to row r): the row's name clashes.
  std::vector<bool> Clashes;
  // The files the last playlist named that were not there, as full paths, in its order.
  std::vector<std::string> Missing;

  void FormCreate() { Reset(); }
  void FormDestroy();
  void Reset();
  // Reads the playlist at path into the grid and runs Test. Raises framework::EInOutError
  // when the playlist cannot be read.
  void ListUp(const std::string& path);
  bool Test();
  int EntryCount() const { return StringGrid1->RowCount() - 1; }
  // Modal display: 1 for OK, 2 for cancel. Without anyone to answer it, cancel.
  int ShowModal() { return Interactive ? exec() : 2; }
  bool Interactive = true;

  void StringGrid1SelectCell(int col, int row);
  void StringGrid1SetEditText(int col, int row, const std::string& value);
  void Button1Click();
  void FormResize();

  // The background of a cell as the grid's drawing paints it.
  QColor CellColor(int row) const;
  // The text a cell shows: a clashing name is marked in words as well as by colour.
  QString ShownText(int col, int row) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;
};

// The lines of a playlist as paths to look up: empty lines and lines starting with "#" are
// left out, each line is read as UTF-8 when it is valid UTF-8 (a leading BOM removed) and as
// CP932 otherwise, converted to the ANSI code page.
std::vector<std::string> PlaylistLines(const std::string& content);

// The file a playlist line names, as a full path against the current folder; a line written
// on Windows ("\" as delimiter) is read with "/" when it names nothing as written. Empty when
// no file is there.
std::string ResolvePlaylistLine(const std::string& line);

}  // namespace app
