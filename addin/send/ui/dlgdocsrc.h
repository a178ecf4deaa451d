#pragma once
// Dialog 10050, "Attestra: Document Type?": a mail without attachments; is the document a
// template or the mail's body? The answer may be kept for later sends.
#include <QDialog>

#include <memory>

namespace Ui {
class Dlg10050;
}

class CDlgDocSrc : public QDialog {
 public:
  static constexpr int kTemplate = 0;
  static constexpr int kEmailBody = 1;

  explicit CDlgDocSrc(QWidget* owner);
  ~CDlgDocSrc() override;

  // After OK: the chosen source and "Always assume the above"; Cancel keeps 0 and false.
  int Chosen() const { return chosen_; }
  bool AlwaysAssume() const { return alwaysAssume_; }

  void accept() override;

 private:
  std::unique_ptr<Ui::Dlg10050> ui_;
  int chosen_ = kTemplate;
  bool alwaysAssume_ = false;
};
