/*
 * Asks whether a mail without attachments holds its document as a template or in its body. accept
 * stores the combo's current index as the choice, so the item order must match kTemplate and
 * kEmailBody.
 */
#include "addin/send/ui/dlgdocsrc.h"

#include <QPushButton>
#include <QStyle>

#include "foundation/stringtable.h"
#include "foundation/ui/resstring.h"
#include "ui_dlg10050.h"

CDlgDocSrc::CDlgDocSrc(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::Dlg10050>()) {
  ui_->setupUi(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  ui_->questionIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(size, size));
  // Item 0 is the template and item 1 the body, the values of kTemplate and kEmailBody.
  ui_->id10084->addItem(LoadResString(ids::kDocSrcTemplate));
  ui_->id10084->addItem(LoadResString(ids::kDocSrcBody));
  ui_->id10084->setCurrentIndex(kTemplate);
  connect(ui_->id1, &QPushButton::clicked, this, &CDlgDocSrc::accept);
  connect(ui_->id2, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgDocSrc::~CDlgDocSrc() = default;

void CDlgDocSrc::accept() {
  chosen_ = ui_->id10084->currentIndex();
  alwaysAssume_ = ui_->id10083->isChecked();
  QDialog::accept();
}
