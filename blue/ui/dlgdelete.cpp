/*
 * Builds the Confirm Delete dialog: a wrapped question above Yes and No. Yes accepts and No
 * rejects, so the caller reads the answer from the dialog's result.
 */
#include "blue/ui/dlgdelete.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDlgDelete::CDlgDelete(const QString& text, QWidget* parent) : QDialog(parent) {
  setObjectName("dlg148");
  setWindowTitle("Confirm Delete");
  auto* label = new QLabel(text);
  label->setObjectName("id1034");
  label->setWordWrap(true);
  auto* yes = new QPushButton("&Yes");
  yes->setObjectName("id1");
  auto* no = new QPushButton("&No");
  no->setObjectName("id2");
  // No is the default button, so pressing Enter declines the deletion instead of confirming it.
  no->setDefault(true);
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(buttons);
}
