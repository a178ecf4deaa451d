#pragma once
// Dialog 10044, "Identify Common Broadcast Recipients": what broadcasting and common recipients
// are, shown when the user first asks for a broadcast; it may be turned off.
#include <QDialog>

#include <memory>

namespace Ui {
class Dlg10044;
}

class CDlgTipCommon : public QDialog {
 public:
  explicit CDlgTipCommon(QWidget* owner);
  ~CDlgTipCommon() override;

  // After the dialog closed: "Don't show me this tip again."
  bool DontShowAgain() const { return dontShowAgain_; }
  void done(int result) override;

 private:
  std::unique_ptr<Ui::Dlg10044> ui_;
  bool dontShowAgain_ = false;
};
