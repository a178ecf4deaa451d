#include "foundation/ui/dynamiclistctrl.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>

namespace {

constexpr int kNarrowest = 10;       // a column this narrow takes no editor
constexpr int kListRows = 11;        // rows a drop-down shows at once
constexpr int kTextExtraHeight = 4;  // a text editor stands a little over its cell

}  // namespace

CDynamicListCtrl::CDynamicListCtrl(QWidget* parent) : QTableWidget(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);  // our own editors, opened on a click
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
  setWordWrap(false);
}

CDynamicListCtrl::~CDynamicListCtrl() {
  if (editor_) editor_->removeEventFilter(this);
}

std::pair<int, int> CDynamicListCtrl::HitTestCell(const QPoint& point) const {
  const int row = rowAt(point.y());
  if (row < 0) return {-1, -1};
  return {row, columnAt(point.x())};
}

void CDynamicListCtrl::OnCellClicked(int, int) {}
void CDynamicListCtrl::OnEndEdit(int, int, const std::optional<QString>&) {}
void CDynamicListCtrl::OnEditorKey(int, int) {}

void CDynamicListCtrl::mousePressEvent(QMouseEvent* event) {
  EndEdit();
  QTableWidget::mousePressEvent(event);
  const auto [row, column] = HitTestCell(event->position().toPoint());
  if (row >= 0 && column >= 0) OnCellClicked(row, column);
}

void CDynamicListCtrl::scrollContentsBy(int dx, int dy) {
  QTableWidget::scrollContentsBy(dx, dy);
  if (editor_ && !ending_ && (dx != 0 || rowAt(0) != topRow_)) EndEdit();
}

// The cell's rectangle in the viewport, the row made visible and the column scrolled into view;
// nothing for a cell that cannot take an editor.
std::optional<QRect> CDynamicListCtrl::CellRect(int row, int column) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount() || columnWidth(column) < kNarrowest)
    return std::nullopt;
  EndEdit();
  scrollTo(model()->index(row, column), QAbstractItemView::EnsureVisible);
  QRect rect = visualRect(model()->index(row, column));
  if (rect.left() < 0 || rect.left() >= viewport()->width()) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + rect.left());
    rect = visualRect(model()->index(row, column));
  }
  rect.setRight(std::min(rect.right(), viewport()->width() - 1));
  return rect;
}

void CDynamicListCtrl::Place(QWidget* editor, int row, int column, const QRect& rect, int extraHeight) {
  editor_ = editor;
  editRow_ = row;
  editColumn_ = column;
  topRow_ = rowAt(0);
  pendingKey_ = 0;
  editor->setObjectName("cellEditor");
  editor->setFont(font());
  editor->setGeometry(rect.adjusted(0, 0, 0, extraHeight));
  editor->installEventFilter(this);
  editor->show();
  editor->setFocus(Qt::MouseFocusReason);
}

bool CDynamicListCtrl::OpenTextEditor(int row, int column, const QString& text) {
  const std::optional<QRect> rect = CellRect(row, column);
  if (!rect) return false;
  auto* edit = new QLineEdit(text, viewport());
  edit->selectAll();
  Place(edit, row, column, *rect, kTextExtraHeight);
  return true;
}

bool CDynamicListCtrl::OpenListEditor(int row, int column, const QStringList& choices, int preselected) {
  const std::optional<QRect> rect = CellRect(row, column);
  if (!rect) return false;
  auto* list = new QComboBox(viewport());
  list->addItems(choices);
  list->setMaxVisibleItems(kListRows);
  list->setCurrentIndex(preselected >= 0 && preselected < choices.size() ? preselected : -1);
  list->view()->setMinimumWidth(rect->width());
  // Choosing ends the edit; so does closing the list without a choice (the focus goes back).
  connect(list, &QComboBox::activated, this, [this] { EndEdit(); });
  Place(list, row, column, *rect, 0);
  return true;
}

bool CDynamicListCtrl::OpenDateEditor(int row, int column, const QString& text) {
  const std::optional<QRect> rect = CellRect(row, column);
  if (!rect) return false;
  QDate date = QDate::fromString(text, Qt::ISODate);
  if (!date.isValid()) date = QLocale().toDate(text, QLocale::ShortFormat);
  auto* edit = new QDateEdit(date.isValid() ? date : QDate::currentDate(), viewport());
  edit->setCalendarPopup(false);  // up-down arrows: the cell stays in view
  // A cell whose text is no date shows today; left unchanged, it keeps its own text.
  untouchedText_ = date.isValid() ? std::optional<QString>() : std::optional<QString>(text);
  untouchedDate_ = edit->date();
  Place(edit, row, column, *rect, tallDates_ ? rect->height() / 2 : kTextExtraHeight);
  return true;
}

QString CDynamicListCtrl::EditorText() const {
  if (auto* edit = qobject_cast<QLineEdit*>(editor_)) return edit->text();
  if (auto* list = qobject_cast<QComboBox*>(editor_)) return list->currentIndex() < 0 ? QString() : list->currentText();
  if (auto* date = qobject_cast<QDateEdit*>(editor_))
    return untouchedText_ && date->date() == untouchedDate_ ? *untouchedText_ : DateText(date->date());
  return {};
}

void CDynamicListCtrl::EndEdit(bool cancelled) {
  if (!editor_ || ending_) return;
  ending_ = true;
  const QString text = EditorText();
  const int row = editRow_, column = editColumn_, key = std::exchange(pendingKey_, 0);
  QWidget* editor = editor_;
  editor_ = nullptr;
  editor->removeEventFilter(this);
  editor->hide();
  editor->deleteLater();  // it may be in the middle of its own event
  if (!hasFocus()) setFocus(Qt::OtherFocusReason);
  ending_ = false;
  OnEndEdit(row, column, cancelled ? std::nullopt : std::optional<QString>(text));
  if (key) OnEditorKey(row, key);
}

// The editor's keys stay with it: Enter ends the edit without pressing the dialog's default
// button, Escape cancels the edit without closing the dialog.
bool CDynamicListCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_) return QTableWidget::eventFilter(watched, event);
  if (event->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) event->accept();
    return false;
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool text = qobject_cast<QLineEdit*>(editor_) != nullptr;
    if (key == Qt::Key_Escape) {
      EndEdit(true);
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || (text && (key == Qt::Key_Up || key == Qt::Key_Down))) {
      if (text) pendingKey_ = key == Qt::Key_Enter ? Qt::Key_Return : key;
      EndEdit();
      return true;
    }
  }
  if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
    EndEdit();
  return false;
}
