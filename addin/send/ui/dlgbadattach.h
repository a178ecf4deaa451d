#pragma once
// Dialog 10005, "Invalid Attachments": some attachments of the mail cannot be sent; go on
// without them? It may also turn this warning off.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class Dlg10005;
}

class CDlgBadAttach : public QDialog {
 public:
  explicit CDlgBadAttach(QWidget* owner);
  ~CDlgBadAttach() override;

  // The file names to list (each one whole, whatever characters it holds). Each is put at the
  // top of the list, so the list shows them in the reverse order.
  void SetRejected(const std::vector<std::string>& names);
  // After the dialog closed (by either button or Escape): "Don't show me this warning again".
  bool DontShowAgain() const { return dontShowAgain_; }

  void done(int result) override;

 private:
  std::unique_ptr<Ui::Dlg10005> ui_;
  bool dontShowAgain_ = false;
};
