/*
 * Warns that some attachments cannot be sent and asks whether to go on without them. SetRejected
 * fills the list before exec, and done keeps the checkbox state however the dialog closes.
 */
#include "addin/send/ui/dlgbadattach.h"

#include <QPushButton>
#include <QStyle>

#include "ui_dlg10005.h"

CDlgBadAttach::CDlgBadAttach(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::Dlg10005>()) {
  ui_->setupUi(this);
  // The warning icon takes the style's message-box icon size, so it matches a standard message
  // box.
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  ui_->warningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
  connect(ui_->id1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->id2, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgBadAttach::~CDlgBadAttach() = default;

void CDlgBadAttach::SetRejected(const std::vector<std::string>& names) {
  for (const std::string& name : names) ui_->id1024->insertItem(0, QString::fromStdString(name));
}

void CDlgBadAttach::done(int result) {
  dontShowAgain_ = ui_->id1023->isChecked();
  QDialog::done(result);
}
