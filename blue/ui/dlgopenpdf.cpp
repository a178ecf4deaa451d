/*
 * Reads a document's form fields once the dialog is first shown, and assigns them an owner. Search
 * hands the found fields to the editor with the editor's default owner. With fewer than two
 * participants it accepts at once. Otherwise it shows the owner choice and waits for Done, which
 * gives the chosen owner to the new fields only. The dialog is accepted when the search succeeded
 * and rejected when it failed or there was no document.
 */
#include "blue/ui/dlgopenpdf.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "blue/acrobative.h"
#include "blue/blueeditor.h"
#include "blue/bluetexts.h"
#include "foundation/ui/resstring.h"
#include "model/document.h"

CDlgOpenPDF::CDlgOpenPDF(CBlueEditor& editor, CeDoc* document, QWidget* parent)
    : QDialog(parent), editor_(editor), document_(document) {
  setObjectName("dlg163");
  setWindowTitle("PDF Form Fields");
  text_ = new QLabel("Looking for form fields. Please Wait...");
  text_->setObjectName("id1074");
  text_->setWordWrap(true);
  text_->setMinimumWidth(320);
  ownerLabel_ = new QLabel("Owner:");
  ownerLabel_->setObjectName("id1073");
  owners_ = new QComboBox;
  owners_->setObjectName("id1072");
  done_ = new QPushButton("Done");
  done_->setObjectName("id1");
  for (QWidget* w : std::initializer_list<QWidget*>{ownerLabel_, owners_, done_}) {
    w->hide();
    w->setEnabled(false);
  }
  connect(done_, &QPushButton::clicked, this, [this] { Done(); });
  auto* row = new QHBoxLayout;
  row->addWidget(ownerLabel_);
  row->addWidget(owners_, 1);
  row->addWidget(done_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(row);
}

void CDlgOpenPDF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // started_ makes the search run once, even if the dialog is shown again.
  if (started_) return;
  started_ = true;
  // The window is drawn first: the search may take a moment.
  QTimer::singleShot(0, this, [this] { Search(); });
}

void CDlgOpenPDF::Search() {
  if (!document_) {
    reject();
    return;
  }
  CAcrobative acrobat;
  if (FAILED(acrobat.FindFields(document_->Key, document_->Name))) {
    failure_ = acrobat.Failure;
    text_->setText(QString::fromStdString(failure_));
    done_->setText("Close");
    done_->show();
    done_->setEnabled(true);
    return;
  }
  found_ = static_cast<int>(acrobat.Fields.size());
  // No fields means nothing to assign, so the dialog accepts without showing its controls.
  if (found_ == 0) {
    accept();
    return;
  }
  // Keywords are recorded before TakeFields adds the new fields, so Done can tell the old fields
  // from the new.
  for (const CKeywordValue& field : document_->Fields) known_.insert(field.Keyword);
  owner_ = editor_.DefaultOwner();
  editor_.TakeFields(*document_, std::move(acrobat.Fields), owner_);
  // With fewer than two participants there is no real choice, so the default owner stands.
  if (editor_.Participants().size() < 2) {
    accept();
    return;
  }
  for (const std::string& choice : editor_.OwnerChoices()) owners_->addItem(QString::fromStdString(choice));
  owners_->setCurrentText(QString::fromStdString(owner_));
  QString text = LoadResString(blueids::kFieldsDetected);
  // For example, with 4 fields found, "%d" in the text becomes "4".
  text.replace("%d", QString::number(found_));
  text_->setText(text);
  for (QWidget* w : std::initializer_list<QWidget*>{ownerLabel_, owners_, done_}) {
    w->show();
    w->setEnabled(true);
  }
  done_->setDefault(true);
}

void CDlgOpenPDF::Done() {
  // owners_ is filled only after fields were found with two or more participants. Otherwise the
  // owner from Search stays as it is.
  if (found_ > 0 && owners_->count() > 0) {
    // The owner chosen here owns the fields found now; fields the document had keep theirs.
    owner_ = owners_->currentText().toStdString();
    for (CKeywordValue& field : document_->Fields)
      if (!known_.count(field.Keyword)) field.Value = owner_;
  }
  if (failure_.empty()) accept();
  else reject();
}
