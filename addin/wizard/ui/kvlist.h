#pragma once
// The grid of keyword/value rows: a template's parameters on the template page, a blueprint's
// attributes on the mode page. A click on the value of an editable row opens its editor (a
// drop-down of its choices, a date, or text); a typed value is checked by its row's kind, and a
// value that fails the check is said and taken back, the editor open again.
#include <functional>
#include <string>

#include "foundation/ui/dynamiclistctrl.h"
#include "model/keywordvalue.h"

class CKVList : public CDynamicListCtrl {
 public:
  CKVList(const QString& keyHeader, const QString& valueHeader, QWidget* parent = nullptr);

  // Shows the rows (not owned; they must outlive the list or be replaced first).
  void SetRows(CKeywordList* rows);
  void Refresh();
  // Called after a row's value changed.
  void OnChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  // Opens the value's editor on row `row` (as a click there does).
  void EditRow(int row);

 protected:
  void OnCellClicked(int row, int column) override;
  void OnEndEdit(int row, int column, const std::optional<QString>& text) override;
  void OnEditorKey(int row, int key) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowValue(int row);
  CKeywordValue* Row(int row) const;

  CKeywordList* rows_ = nullptr;
  std::function<void()> changed_;
  std::string previous_;  // the value before the open edit
  bool reopened_ = false;  // a refused value opened the editor again
};
