/*
 * A tip dialog closed by its button. done records the checkbox, so DontShowAgain is valid after
 * exec returns.
 */
#include "addin/wizard/ui/dlgtipcommon.h"

#include <QPushButton>

#include "ui_dlg10044.h"

CDlgTipCommon::CDlgTipCommon(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::Dlg10044>()) {
  ui_->setupUi(this);
  connect(ui_->id1, &QPushButton::clicked, this, &QDialog::accept);
}

CDlgTipCommon::~CDlgTipCommon() = default;

void CDlgTipCommon::done(int result) {
  dontShowAgain_ = ui_->dontShow->isChecked();
  QDialog::done(result);
}
