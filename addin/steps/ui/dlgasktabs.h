#pragma once
// Dialog 10035, "Launch Browser?": the browser step's question before its page opens.
#include <QDialog>

#include <memory>

namespace Ui {
class Dlg10035;
}

class CDlgAskTabs : public QDialog {
 public:
  explicit CDlgAskTabs(QWidget* owner);
  ~CDlgAskTabs() override;

  void SetPrompt(const QString& prompt);
  // After Yes: "Always assume yes - don't ask me again."
  bool AlwaysYes() const { return alwaysYes_; }

  void accept() override;

 private:
  std::unique_ptr<Ui::Dlg10035> ui_;
  bool alwaysYes_ = false;
};
