#pragma once
// The form fields of a document (control 1068): the field's name and the participant that
// fills it in ("To be set by..."), chosen in place from the owner choices.
#include <functional>

#include "foundation/ui/dynamiclistctrl.h"
#include "model/document.h"

class CFieldList : public CDynamicListCtrl {
 public:
  explicit CFieldList(QWidget* parent = nullptr);

  // Lists the fields of `document` (null: none); `changed` hears an owner changed.
  void Show(CeDoc* document, std::function<void()> changed);
  CeDoc* Document() const { return document_; }

 protected:
  void OnCellClicked(int row, int column) override;
  void OnEndEdit(int row, int column, const std::optional<QString>& text) override;

 private:
  CeDoc* document_ = nullptr;
  std::function<void()> changed_;
};
