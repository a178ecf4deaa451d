#pragma once
// The recipients page, "Attestra Recipients": each recipient's name checked against the names
// the service knows for the address (one look-up after another), names chosen or typed, the
// roles of the governing definition assigned, and the broadcast set up (one envelope per
// recipient, common recipients in each) with the receipts' subject line and category.
#include "addin/wizard/ui/wizsheet.h"
#include "foundation/ui/dynamiclistctrl.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class CPgRecips;

// The recipients' grid: Email, Full Name and, with a governing definition, Role. (Its own
// namespace: the model's CRecipList is the list of recipients it shows.)
namespace wiz {
class CRecipList : public CDynamicListCtrl {
 public:
  explicit CRecipList(CPgRecips& page);
  void Rebuild();
  void Redraw(int row);
  CRecip* Recipient(int row) const;

 protected:
  void OnCellClicked(int row, int column) override;
  void OnEndEdit(int row, int column, const std::optional<QString>& text) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitColumns();
  CPgRecips& page_;
  bool filling_ = false;
};
}  // namespace wiz

class CPgRecips : public CWizPage {
 public:
  explicit CPgRecips(CWizSheet& sheet);

  void OnSetActive(bool first) override;
  bool IsPageComplete() const override;
  std::unique_ptr<CWebSvrOp> MakeOp() override;
  bool AcceptOp(CWebSvrOp& op) override;
  void OnOpComplete(CWebSvrOp& op) override;
  void OnOpFailed(CWebSvrOp& op) override;

  wiz::CRecipList* Grid() const { return grid_; }
  QCheckBox* BroadcastBox() const { return broadcast_; }
  QComboBox* BroadcastRole() const { return role_; }
  bool LookupsStopped() const { return lookupsStopped_; }
  bool Broadcasting() const { return Data().Broadcast; }
  bool Governed() const { return Data().Chosen != nullptr; }

  // The grid's edits, applied to the rows.
  void NameEdited(int row, const QString& text);
  void RoleChosen(int row, const QString& roleName);
  void CommonToggled(int row, bool common);

 private:
  void Rebuild();
  void ConfigureBroadcast();
  void SetBroadcast(bool on);
  void ApplyBroadcastRole(const QString& roleName);
  void RowsChanged();

  wiz::CRecipList* grid_;
  QLabel* prompt_;
  QCheckBox* broadcast_;
  QComboBox* role_;
  QLabel* hint_;
  QLineEdit* subject_;
  QLineEdit* tags_;
  const CTransaction* shownFor_ = nullptr;  // the definition the rows were last built for
  int shownMode_ = -1;                      // and the send mode
  bool built_ = false;
  int lookupRow_ = -1;  // the row the running look-up is for
  bool lookupsStopped_ = false;
};
