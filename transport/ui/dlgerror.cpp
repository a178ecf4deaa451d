/*
 * Builds the error dialog from its generated form: the style's critical icon at message-box icon
 * size beside the detail text, with button id1 closing it through accept.
 */
#include "transport/ui/dlgerror.h"

#include <QPushButton>
#include <QStyle>

#include "ui_dlg10002.h"

CDlgError::CDlgError(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::Dlg10002>()) {
  ui_->setupUi(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  ui_->errorIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(size, size));
  connect(ui_->id1, &QPushButton::clicked, this, &QDialog::accept);
}

CDlgError::~CDlgError() = default;

void CDlgError::SetDetail(const QString& text) { ui_->id1000->setPlainText(text); }

QString CDlgError::Detail() const { return ui_->id1000->toPlainText(); }
