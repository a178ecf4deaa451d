#pragma once
// A role's six anchor slots as a list: a check box per slot (the slot in use), the tab type,
// and the anchor text, edited in place. Switching a slot on asks the owner for its text.
#include <functional>
#include <string>

#include "foundation/ui/dynamiclistctrl.h"
#include "model/role.h"

class CAnchorList : public CDynamicListCtrl {
 public:
  using TextOf = std::function<std::string(const CRole& role, int index)>;

  explicit CAnchorList(QWidget* parent = nullptr);

  // Lists the slots of `role` (null: an empty list); `textOf` gives a switched-on slot its
  // text, `changed` hears every change.
  void Show(CRole* role, TextOf textOf, std::function<void()> changed = {});
  // Computes the texts of the switched-on slots again (a designation or syntax changed).
  void Recompute();
  CRole* Role() const { return role_; }

 protected:
  void OnCellClicked(int row, int column) override;
  void OnEndEdit(int row, int column, const std::optional<QString>& text) override;

 private:
  void Fill();
  void Switch(int index, bool on);

  CRole* role_ = nullptr;
  TextOf textOf_;
  std::function<void()> changed_;
  bool filling_ = false;
};
