/*
 * A two-column table of keyword/value rows over a CKeywordList it does not own. Refresh rebuilds
 * every cell from the list. A click on a value calls EditRow, which remembers the current value
 * and opens the editor that ParameterEditorFor picks. OnEndEdit writes the text into the row and
 * validates it. On failure it restores the remembered value, reports the problem and reopens the
 * editor, setting reopened_ so OnEditorKey ignores the key that ended the edit. A successful edit
 * calls the changed callback.
 */
#include "addin/wizard/ui/kvlist.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>

#include "model/parameterrows.h"
#include "foundation/stringtable.h"
#include "foundation/ui/resstring.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CKVList::CKVList(const QString& keyHeader, const QString& valueHeader, QWidget* parent) : CDynamicListCtrl(parent) {
  setColumnCount(2);
  setHorizontalHeaderLabels({keyHeader, valueHeader});
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() * 5 / 4 + 6);  // a little taller than text
  setSelectionMode(QAbstractItemView::NoSelection);
}

void CKVList::resizeEvent(QResizeEvent* event) {
  CDynamicListCtrl::resizeEvent(event);
  // Keeps the key column at half the visible width on every resize, while the value column
  // stretches into the rest.
  setColumnWidth(0, viewport()->width() / 2);
}

// Returns null when no list is set or the row is negative; an index past the end is left to At.
CKeywordValue* CKVList::Row(int row) const { return rows_ && row >= 0 ? rows_->At(static_cast<std::size_t>(row)) : nullptr; }

void CKVList::SetRows(CKeywordList* rows) {
  // Any open edit is ended while rows_ still points at the old list.
  EndEdit(true);
  rows_ = rows;
  Refresh();
}

void CKVList::Refresh() {
  setRowCount(rows_ ? static_cast<int>(rows_->size()) : 0);
  for (int r = 0; r < rowCount(); ++r) {
    // Row(r) is not null here, because rowCount came from rows_.
    auto* key = new QTableWidgetItem(Q(Row(r)->Keyword));
    key->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setItem(r, 0, key);
    ShowValue(r);
  }
}

// An empty value shows its placeholder.
void CKVList::ShowValue(int row) {
  const CKeywordValue* kv = Row(row);
  const bool empty = kv->Value.empty();
  auto* cell = new QTableWidgetItem(Q(empty ? kv->Prompt : kv->Value));
  // Placeholders and read-only values are drawn in the palette's placeholder colour.
  if (empty || !kv->Editable) cell->setForeground(palette().brush(QPalette::PlaceholderText));
  setItem(row, 1, cell);
}

void CKVList::OnCellClicked(int row, int column) {
  if (column == 1) EditRow(row);
}

void CKVList::EditRow(int row) {
  CKeywordValue* kv = Row(row);
  if (!kv || !kv->Editable) return;
  // Saved so OnEndEdit can restore it if the new value is refused.
  previous_ = kv->Value;
  const QString shown = item(row, 1)->text();
  switch (ParameterEditorFor(*kv)) {
    case ParameterEditor::Choices: {
      QStringList choices;
      for (const std::string& c : kv->Choices) choices << Q(c);
      // The index of the current value preselects it in the list; it is -1 when the value is not
      // among the choices.
      OpenListEditor(row, 1, choices, choices.indexOf(Q(kv->Value)));
      break;
    }
    case ParameterEditor::Date:
      OpenDateEditor(row, 1, Q(kv->Value));
      break;
    case ParameterEditor::Text:
      OpenTextEditor(row, 1, Q(kv->Value));
      break;
  }
  (void)shown;
}

void CKVList::OnEndEdit(int row, int, const std::optional<QString>& text) {
  CKeywordValue* kv = Row(row);
  // A null text ends the edit with no value, and nothing changes.
  if (!kv || !text) return;
  const std::string value = text->toStdString();
  if (value == kv->Prompt) return;  // the placeholder is no value
  kv->Value = value;
  std::string message;
  // When validation fails with an empty message, the list beeps instead of showing a message box.
  if (!ValidateParameter(*kv, value, message)) {
    kv->Value = previous_;  // the bad value is not kept
    ShowValue(row);
    if (message.empty())
      QApplication::beep();
    else
      QMessageBox::critical(this, LoadResString(ids::kAttestra), Q(message));
    EditRow(row);
    reopened_ = true;  // the key that ended the edit does not move on from the bad value
    return;
  }
  ShowValue(row);
  if (changed_) changed_();
}

// Up and Down move through the rows, round the ends; Enter goes to the next row, not past the
// last.
void CKVList::OnEditorKey(int row, int key) {
  // std::exchange reads and clears reopened_ in one step, so only the first key after a refusal is
  // swallowed.
  if (std::exchange(reopened_, false) || !rows_ || rows_->empty()) return;
  const int count = static_cast<int>(rows_->size());
  // For example, with 4 rows, Up on row 0 opens row 3, and Down on row 3 opens row 0.
  if (key == Qt::Key_Up) EditRow(row == 0 ? count - 1 : row - 1);
  if (key == Qt::Key_Down) EditRow(row == count - 1 ? 0 : row + 1);
  if (key == Qt::Key_Return && row + 1 < count) EditRow(row + 1);
}
