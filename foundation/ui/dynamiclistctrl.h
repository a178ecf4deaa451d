#pragma once
// A grid whose cells are edited in place: a click on a cell lets the grid decide which editor
// opens exactly over it (a line of text, a drop-down of choices, a date), and the end of the
// edit comes back to the grid with the text, or without one when the user pressed Escape. The
// wizard's grids (recipients, options, fields) and the blueprint editor's build on it.
#include <QDate>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>

#include <optional>

class CDynamicListCtrl : public QTableWidget {
 public:
  explicit CDynamicListCtrl(QWidget* parent = nullptr);
  ~CDynamicListCtrl() override;

  // The cell under a point of the viewport: its row (-1 outside every row) and column.
  std::pair<int, int> HitTestCell(const QPoint& point) const;

  // Each opens its editor over the cell and gives it the keyboard; false (nothing opens) when
  // the cell does not exist or its column is narrower than 10 pixels. An editor already open
  // ends first, as if it lost the focus.
  bool OpenTextEditor(int row, int column, const QString& text);
  bool OpenListEditor(int row, int column, const QStringList& choices, int preselected);
  // Shows the date the text holds (yyyy-MM-dd, or the locale's short format), else today.
  bool OpenDateEditor(int row, int column, const QString& text);

  QWidget* OpenEditor() const { return editor_; }
  // Ends the open edit as losing the focus does (with the editor's text), or cancelled.
  void EndEdit(bool cancelled = false);

  // Date editors are half a row taller than the cell (the default), or 4 pixels.
  void SetTallDates(bool tall) { tallDates_ = tall; }

  static QString DateText(const QDate& date) { return date.toString(Qt::ISODate); }

 protected:
  // A click on a cell (row and column valid): the grid opens an editor, or not.
  virtual void OnCellClicked(int row, int column);
  // The edit of a cell ended: its text, or nothing when cancelled. The editor is gone by now.
  virtual void OnEndEdit(int row, int column, const std::optional<QString>& text);
  // Enter, Up or Down ended a text editor's edit (after OnEndEdit): where to go next.
  virtual void OnEditorKey(int row, int key);

  void mousePressEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::optional<QRect> CellRect(int row, int column);
  void Place(QWidget* editor, int row, int column, const QRect& rect, int extraHeight);
  QString EditorText() const;

  QPointer<QWidget> editor_;
  int editRow_ = -1, editColumn_ = -1;
  int topRow_ = 0;  // when the editor opened: a scroll ends the edit
  bool tallDates_ = true;
  bool ending_ = false;
  int pendingKey_ = 0;
  std::optional<QString> untouchedText_;  // a date editor's cell text that was no date
  QDate untouchedDate_;                   // and the date it showed for it
};
