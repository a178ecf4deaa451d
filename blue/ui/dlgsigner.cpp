/*
 * Builds the New Participant dialog for a blueprint and, on OK, a CRecip for the caller. The type
 * list offers Sender only while no included recipient is a sender already. The anchor list
 * previews tag texts from the syntax, the role name and the designation, and is recomputed when
 * the type or role changes. Update keeps OK off until the role is named and accepted by
 * roleProblem_, and a hard-coded participant has both name and email. accept turns the controls
 * into the recipient with a clone of the working role.
 */
#include "blue/ui/dlgsigner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "blue/bluetexts.h"
#include "blue/ui/anchorlist.h"
#include "blue/ui/okcancel.h"
#include "blue/ui/placeholders.h"
#include "foundation/ui/resstring.h"
#include "model/anchor.h"

CDlgSigner::CDlgSigner(const CBlueprint& blueprint, int number,
                       std::function<std::string(const std::string&)> roleProblem, QWidget* parent)
    : QDialog(parent), syntax_(blueprint.Syntax), number_(number), roleProblem_(std::move(roleProblem)) {
  setObjectName("dlg149");
  setWindowTitle("New Participant");
  roleName_ = new QLineEdit;
  roleName_->setObjectName("id1032");
  type_ = new QComboBox;
  type_->setObjectName("id1060");
  bool hasSender = false;
  // Excluded recipients do not count, so a blueprint whose only sender is excluded still offers
  // Sender.
  for (const CRecip& r : blueprint.Recipients) hasSender = hasSender || (r.Sender && !r.Excluded);
  if (!hasSender) type_->addItem(LoadResString(blueids::kDesignationSender));
  type_->addItem(LoadResString(blueids::kDesignationSigner));
  // The last entry, Signer, is selected at first, whether or not Sender is offered.
  type_->setCurrentIndex(type_->count() - 1);
  mode_ = new QComboBox;
  mode_->setObjectName("id1052");
  mode_->addItems({LoadResString(blueids::kModeSigner), LoadResString(blueids::kModeCarbonCopy)});
  hardCoded_ = new QCheckBox("hardcoded as...");
  hardCoded_->setObjectName("id1038");
  name_ = new QLineEdit;
  name_->setObjectName("id1030");
  email_ = new QLineEdit;
  email_->setObjectName("id1023");
  anchors_ = new CAnchorList;
  anchors_->setObjectName("id1054");
  // Every slot of the working role is reset before the list shows it.
  for (int i = 0; i < static_cast<int>(CRole::kAnchorSlots); ++i) ResetSlot(role_, i, 0);
  anchors_->Show(&role_, [this](const CRole&, int index) {
    const std::string label = roleName_->text().trimmed().toStdString();
    // Until a role is typed, the tags are previewed under "Signer".
    return MakeAnchorText(syntax_, label.empty() ? "Signer" : label, Designation(), index);
  });
  // The anchor tabs can be edited only when the blueprint positions by anchors.
  anchors_->setEnabled(blueprint.Positioning == CBlueprint::kPositionByAnchors);
  problem_ = new QLabel;
  problem_->setObjectName("roleProblem");
  problem_->setStyleSheet("color: #a01010");

  auto* form = new QFormLayout;
  form->addRow("Role:", roleName_);
  form->addRow("", problem_);
  form->addRow("Type:", type_);
  form->addRow("Mode:", mode_);
  form->addRow(hardCoded_);
  form->addRow("Name:", name_);
  form->addRow("Email:", email_);
  form->addRow("Anchor Tabs:", anchors_);
  QDialogButtonBox* buttons = OkCancelButtons(this, &ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // A change of type unchecks "hardcoded" because a sender cannot be hard-coded. Update then
  // disables it for the Sender type. The designation may change too, so the slots are recomputed.
  connect(type_, &QComboBox::currentIndexChanged, this, [this] {
    hardCoded_->setChecked(false);
    anchors_->Recompute();
    Update();
  });
  connect(roleName_, &QLineEdit::textChanged, this, [this] {
    anchors_->Recompute();
    Update();
  });
  for (QLineEdit* e : {name_, email_}) connect(e, &QLineEdit::textChanged, this, [this] { Update(); });
  connect(hardCoded_, &QCheckBox::toggled, this, [this] { Update(); });
  Update();
}

CDlgSigner::~CDlgSigner() = default;

bool CDlgSigner::IsSenderType() const { return type_->currentText() == LoadResString(blueids::kDesignationSender); }

std::string CDlgSigner::Designation() const {
  return ParticipantDesignation(syntax_, number_, IsSenderType(), roleName_->text().trimmed().toStdString());
}

void CDlgSigner::Update() {
  const bool signer = !IsSenderType();
  hardCoded_->setEnabled(signer);
  name_->setEnabled(signer && hardCoded_->isChecked());
  email_->setEnabled(signer && hardCoded_->isChecked());
  const std::string role = roleName_->text().trimmed().toStdString();
  // An empty role shows no message but still keeps OK disabled.
  const std::string problem = role.empty() ? std::string() : roleProblem_ ? roleProblem_(role) : std::string();
  problem_->setText(QString::fromStdString(problem));
  const bool fixedOk = !hardCoded_->isChecked() || (!name_->text().trimmed().isEmpty() && !email_->text().trimmed().isEmpty());
  ok_->setEnabled(!role.empty() && problem.empty() && fixedOk);
}

void CDlgSigner::accept() {
  auto r = std::make_unique<CRecip>("Signer");
  r->RoleName = roleName_->text().trimmed().toStdString();
  // The Sender type gets placeholder name and email and ignores the hard-coded fields. A
  // hard-coded signer takes the typed ones. Any other signer gets the recipient placeholders.
  if (IsSenderType()) {
    r->Name = ResText(blueids::kSender);
    r->Email = kPlaceholderSender;
    r->Sender = 1;
  } else if (hardCoded_->isChecked()) {
    r->Name = name_->text().trimmed().toStdString();
    r->Email = email_->text().trimmed().toStdString();
    r->HardCoded = 1;
  } else {
    r->Name = ResText(blueids::kRecipient);
    r->Email = kPlaceholderRecipient;
  }
  // Mode index 1 is Carbon Copy, giving MailType 2. Index 0, Signer, gives MailType 1.
  const bool carbonCopy = mode_->currentIndex() == 1;
  r->MailType = carbonCopy ? 2 : 1;
  r->Type = carbonCopy ? "Carbon Copy" : "Signer";
  r->Role = role_.Clone();
  // The cloned role takes the participant's role name.
  r->Role->RoleName = r->RoleName;
  // The designation names the participant's tags in designated syntaxes: kept with its slots.
  if (syntax_ != kSyntaxCustom) r->Role->AnchorLabel = Designation();
  recipient_ = std::move(r);
  QDialog::accept();
}
