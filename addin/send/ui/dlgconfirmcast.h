#pragma once
// Dialog 10045, "Confirm Broadcast": the subject, the documents, the targets and the common
// recipients of a broadcast, before it starts.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class Dlg10045;
}

class CDlgConfirmCast : public QDialog {
 public:
  explicit CDlgConfirmCast(QWidget* owner);
  ~CDlgConfirmCast() override;

  // Documents are listed on one line; targets and common recipients one a line.
  void SetTexts(const std::string& subject, const std::vector<std::string>& documents,
                const std::vector<std::string>& targets, const std::vector<std::string>& commons);

 private:
  std::unique_ptr<Ui::Dlg10045> ui_;
};
