/*
 * Shows a broadcast's subject, documents, targets and common recipients for the user to confirm.
 * SetTexts fills the four fields before exec; one button accepts and the other rejects.
 */
#include "addin/send/ui/dlgconfirmcast.h"

#include <QPushButton>

#include "ui_dlg10045.h"

namespace {

// Converts each string and puts the separator only between items: {"a","b"} with ", " gives "a,
// b", one item gives just that item, and an empty vector gives an empty string.
QString Joined(const std::vector<std::string>& items, const char* separator) {
  QStringList list;
  for (const std::string& item : items) list << QString::fromStdString(item);
  return list.join(separator);
}

}  // namespace

CDlgConfirmCast::CDlgConfirmCast(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::Dlg10045>()) {
  ui_->setupUi(this);
  connect(ui_->id1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->id2, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgConfirmCast::~CDlgConfirmCast() = default;

void CDlgConfirmCast::SetTexts(const std::string& subject, const std::vector<std::string>& documents,
                               const std::vector<std::string>& targets, const std::vector<std::string>& commons) {
  ui_->id10077->setText(QString::fromStdString(subject));
  ui_->id10078->setText(Joined(documents, ", "));
  ui_->id10079->setPlainText(Joined(targets, "\n"));
  ui_->id10081->setPlainText(Joined(commons, "\n"));
}
