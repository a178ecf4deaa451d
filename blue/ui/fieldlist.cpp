/*
 * Lists a document's fields as keyword and value rows and lets the value be replaced by one of
 * that field's choices. Show keeps the document pointer and a callback. A click in the value
 * column opens the base class's list editor. OnEndEdit writes the pick into the field and its
 * cell, and calls the callback only when the value really changed.
 */
#include "blue/ui/fieldlist.h"

#include <QHeaderView>

CFieldList::CFieldList(QWidget* parent) : CDynamicListCtrl(parent) {
  setColumnCount(2);
  setHorizontalHeaderLabels({"Field name", "To be set by..."});
  horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // No cell can be typed into; the value column changes only through the list editor opened on a
  // click.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CFieldList::Show(CeDoc* document, std::function<void()> changed) {
  document_ = document;
  changed_ = std::move(changed);
  // The table is emptied first, so a null document leaves no rows behind from an earlier one.
  setRowCount(0);
  if (!document_) return;
  setRowCount(static_cast<int>(document_->Fields.size()));
  int row = 0;
  for (const CKeywordValue& field : document_->Fields) {
    setItem(row, 0, new QTableWidgetItem(QString::fromStdString(field.Keyword)));
    setItem(row, 1, new QTableWidgetItem(QString::fromStdString(field.Value)));
    ++row;
  }
}

void CFieldList::OnCellClicked(int row, int column) {
  selectRow(row);
  if (column != 1 || !document_) return;
  const CKeywordValue* field = document_->Fields.At(static_cast<std::size_t>(row));
  if (!field) return;
  QStringList choices;
  for (const std::string& c : field->Choices) choices << QString::fromStdString(c);
  OpenListEditor(row, column, choices, choices.indexOf(QString::fromStdString(field->Value)));
}

void CFieldList::OnEndEdit(int row, int column, const std::optional<QString>& text) {
  if (!text || column != 1 || !document_) return;
  CKeywordValue* field = document_->Fields.At(static_cast<std::size_t>(row));
  if (!field || field->Value == text->toStdString()) return;
  field->Value = text->toStdString();
  item(row, 1)->setText(*text);
  if (changed_) changed_();
}
