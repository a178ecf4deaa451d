/*
 * Asks before a browser step opens its page. SetPrompt sets the question, and accept reads the
 * always-yes box, so a rejection never records it.
 */
#include "addin/steps/ui/dlgasktabs.h"

#include <QPushButton>

#include "ui_dlg10035.h"

CDlgAskTabs::CDlgAskTabs(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::Dlg10035>()) {
  ui_->setupUi(this);
  connect(ui_->id1, &QPushButton::clicked, this, &CDlgAskTabs::accept);
  connect(ui_->id2, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgAskTabs::~CDlgAskTabs() = default;

void CDlgAskTabs::SetPrompt(const QString& prompt) { ui_->id10055->setPlainText(prompt); }

void CDlgAskTabs::accept() {
  alwaysYes_ = ui_->id10054->isChecked();
  QDialog::accept();
}
