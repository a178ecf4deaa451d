#pragma once
// The options page, the wizard's last: per recipient the signing order, action, access code
// and ID check in a grid; for the envelope its expiry, the warning before it, the first
// reminder and the interval of the next ones. Finish checks the dates.
#include "addin/wizard/ui/wizsheet.h"
#include "foundation/ui/dynamiclistctrl.h"

class QCheckBox;
class QDateEdit;
class QSpinBox;
class CPgOptions;

class COptsList : public CDynamicListCtrl {
 public:
  explicit COptsList(CPgOptions& page);
  void Rebuild();
  CRecip* Recipient(int row) const;
  int Column(const QString& header) const;

 protected:
  void OnCellClicked(int row, int column) override;
  void OnEndEdit(int row, int column, const std::optional<QString>& text) override;
  void OnEditorKey(int row, int key) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitColumns();
  CPgOptions& page_;
  std::vector<CRecip*> rows_;
};

class CPgOptions : public CWizPage {
 public:
  explicit CPgOptions(CWizSheet& sheet);

  void OnSetActive(bool first) override;
  bool OnWizardFinish() override;
  std::unique_ptr<CWebSvrOp> MakeOp() override;
  bool AcceptOp(CWebSvrOp& op) override;
  void OnOpComplete(CWebSvrOp& op) override;

  COptsList* Grid() const { return grid_; }
  QCheckBox* SequenceBox() const { return sequence_; }
  QDateEdit* Expires() const { return expires_; }
  QCheckBox* WarnBox() const { return warnBox_; }
  QDateEdit* Warn() const { return warn_; }
  QCheckBox* RemindBox() const { return remindBox_; }
  QDateEdit* Remind() const { return remind_; }
  QCheckBox* ResendBox() const { return resendBox_; }
  QSpinBox* Resend() const { return resend_; }
  bool Locked() const;  // a blueprint governs: nothing may change

 private:
  void Initialise();
  void UpdateEnabled();
  int Days(const QDateEdit* picker) const;

  COptsList* grid_;
  QCheckBox* sequence_;
  QDateEdit* expires_;
  QCheckBox* warnBox_;
  QDateEdit* warn_;
  QCheckBox* remindBox_;
  QDateEdit* remind_;
  QCheckBox* resendBox_;
  QSpinBox* resend_;
  bool expiryAllowed_ = true;  // the account has expiry; without it the envelope has none
  bool overrides_ = true;      // the "AllowOverrides" setting
  const CTransaction* shownFor_ = nullptr;
  bool initialised_ = false;
};
