/*
 * Builds the New Blueprint dialog and, on OK, a new blueprint with its participants and a chosen
 * document for the caller to take. The widgets drive two working roles, customer_ and sender_,
 * whose anchor labels follow the chosen syntax and designations. Both anchor lists compute their
 * slot texts from those roles through SlotText. Update runs after every relevant edit and keeps
 * the problem label and the OK button in step with the name, the sender's role and the document
 * choice. accept copies the working state into fresh objects, so nothing is built until OK.
 */
#include "blue/ui/dlgnewblue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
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

namespace {

// Row indexes of the document list: 0 is Browse and 1 is the mail attachment. A browsed file is
// added after them, at index 2.
constexpr int kBrowseRow = 0, kAttachmentRow = 1;

// Makes an unselected-by-caller combo box with the given object name and entries.
QComboBox* Combo(const char* id, const QStringList& items) {
  auto* box = new QComboBox;
  box->setObjectName(id);
  box->addItems(items);
  return box;
}

}  // namespace

// The order matters here. Build must create every widget before the handlers below touch them. The
// two toggles run once with false to reset the slots and disable the anchor controls. The document
// list is left with no selection (-1), so OK stays off until a document is chosen.
CDlgNewBlue::CDlgNewBlue(std::function<std::string(const std::string&)> nameProblem,
                         std::function<std::string()> browse, QWidget* parent)
    : QDialog(parent), nameProblem_(std::move(nameProblem)), browse_(std::move(browse)) {
  setObjectName("dlg147");
  setWindowTitle("New Blueprint");
  Build();
  customer_.RoleName = "Customer";
  OnAnchorTabs(false);
  OnSenderSigns(false);
  documents_->setCurrentIndex(-1);
  Update();
}

CDlgNewBlue::~CDlgNewBlue() = default;

void CDlgNewBlue::Build() {
  name_ = new QLineEdit;
  name_->setObjectName("id1030");
  documents_ = Combo("id1001", {LoadResString(blueids::kBrowse), LoadResString(blueids::kOutlookAttachment)});
  anchorTabs_ = new QCheckBox("Anchor Tabs");
  anchorTabs_->setObjectName("id1041");
  syntax_ = Combo("id1067", {LoadResString(blueids::kSyntaxCustom), LoadResString(blueids::kSyntaxEchoSign),
                             LoadResString(blueids::kSyntaxSertifi)});
  customerDesignation_ = Combo("id1062", {});
  senderSigns_ = new QCheckBox("Sender will sign as:");
  senderSigns_->setObjectName("id1033");
  senderRole_ = new QLineEdit;
  senderRole_->setObjectName("id1032");
  senderDesignation_ = Combo("id1063", {});
  customerAnchors_ = new CAnchorList;
  customerAnchors_->setObjectName("id1042");
  senderAnchors_ = new CAnchorList;
  senderAnchors_->setObjectName("id1043");
  xOffset_ = new QLineEdit("0");
  xOffset_->setObjectName("id1051");
  yOffset_ = new QLineEdit("0");
  yOffset_->setObjectName("id1052");
  units_ = Combo("id1050", {"cms", "mms", "pixels"});
  problem_ = new QLabel;
  problem_->setObjectName("nameProblem");
  problem_->setStyleSheet("color: #a01010");
  problem_->setWordWrap(true);

  auto* top = new QFormLayout;
  top->addRow("Blueprint Name:", name_);
  top->addRow("", problem_);
  top->addRow("Document:", documents_);

  auto* anchors = new QGroupBox;
  auto* grid = new QGridLayout(anchors);
  grid->addWidget(anchorTabs_, 0, 0);
  grid->addWidget(new QLabel("Syntax:"), 0, 1);
  grid->addWidget(syntax_, 0, 2);
  grid->addWidget(new QLabel("Customer Anchors:"), 1, 0);
  grid->addWidget(new QLabel("Designation:"), 1, 1);
  grid->addWidget(customerDesignation_, 1, 2);
  grid->addWidget(customerAnchors_, 2, 0, 1, 3);
  grid->addWidget(senderSigns_, 3, 0);
  grid->addWidget(senderRole_, 3, 1, 1, 2);
  grid->addWidget(new QLabel("Sender Anchors:"), 4, 0);
  grid->addWidget(new QLabel("Designation:"), 4, 1);
  grid->addWidget(senderDesignation_, 4, 2);
  grid->addWidget(senderAnchors_, 5, 0, 1, 3);
  auto* offsets = new QGroupBox("Tab Offsets");
  auto* row = new QHBoxLayout(offsets);
  row->addWidget(new QLabel("X Offset:"));
  row->addWidget(xOffset_);
  row->addWidget(new QLabel("Y Offset:"));
  row->addWidget(yOffset_);
  row->addWidget(new QLabel("Units:"));
  row->addWidget(units_);
  grid->addWidget(offsets, 6, 0, 1, 3);

  QDialogButtonBox* buttons = OkCancelButtons(this, &ok_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(anchors);
  layout->addWidget(buttons);

  connect(name_, &QLineEdit::textChanged, this, [this] { Update(); });
  connect(senderRole_, &QLineEdit::textChanged, this, [this] { Update(); });
  connect(documents_, &QComboBox::activated, this, [this](int index) { OnDocumentChosen(index); });
  connect(anchorTabs_, &QCheckBox::toggled, this, [this](bool on) { OnAnchorTabs(on); });
  connect(senderSigns_, &QCheckBox::toggled, this, [this](bool on) { OnSenderSigns(on); });
  connect(syntax_, &QComboBox::activated, this, [this] { OnSyntax(); });
  connect(customerDesignation_, &QComboBox::activated, this, [this] { OnDesignation(true); });
  connect(senderDesignation_, &QComboBox::activated, this, [this] { OnDesignation(false); });
}

// Choosing Browse asks the caller for a file and turns it into an embedded document shown at index
// 2. Choosing any other row simply records it as the last good choice.
void CDlgNewBlue::OnDocumentChosen(int index) {
  if (index == kBrowseRow) {
    const std::string path = browse_ ? browse_() : std::string();
    if (path.empty()) {
      // A cancelled browse leaves no path, so the list returns to the previous choice. That can be
      // -1, meaning nothing is selected, if no document was chosen before.
      documents_->setCurrentIndex(lastDocument_);
      Update();
      return;
    }
    browsed_ = std::make_unique<CeDoc>();
    browsed_->Name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    browsed_->Key = path;
    browsed_->FilePath = path;
    browsed_->Source = CeDoc::kSourceEmbedded;
    browsed_->Extension = QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
    // One browsed document at a time: it replaces the one before.
    while (documents_->count() > kAttachmentRow + 1) documents_->removeItem(kAttachmentRow + 1);
    documents_->addItem(QString::fromStdString(browsed_->Name));
    // The browsed file always lands at index 2, right after the attachment row, and becomes the
    // selection.
    index = kAttachmentRow + 1;
    documents_->setCurrentIndex(index);
  }
  // This is remembered so that a later cancelled browse can return to this row.
  lastDocument_ = index;
  Update();
}

// Turning anchor tabs on or off resets all slots of both roles. When off, the lists are given
// nullptr and so show no role. OnSyntax then refills the designation lists to match the new state.
void CDlgNewBlue::OnAnchorTabs(bool on) {
  for (int i = 0; i < static_cast<int>(CRole::kAnchorSlots); ++i) {
    ResetSlot(customer_, i, 0);
    ResetSlot(sender_, i, 0);
  }
  auto text = [this](const CRole& role, int index) { return SlotText(role, index); };
  customerAnchors_->Show(on ? &customer_ : nullptr, text);
  senderAnchors_->Show(on ? &sender_ : nullptr, text);
  for (QWidget* w : std::initializer_list<QWidget*>{customerAnchors_, syntax_, xOffset_, yOffset_, units_})
    w->setEnabled(on);
  // The sender's anchors also need "Sender will sign as" checked; OnSenderSigns applies the same
  // rule from the other side.
  senderAnchors_->setEnabled(on && senderSigns_->isChecked());
  OnSyntax();
}

void CDlgNewBlue::OnSenderSigns(bool on) {
  senderRole_->setEnabled(on);
  senderAnchors_->setEnabled(on && anchorTabs_->isChecked());
  senderDesignation_->setEnabled(on && anchorTabs_->isChecked() && Syntax() != kSyntaxCustom);
  // With a designated syntax and no label yet, the sender takes the first designation entry. That
  // keeps the sender's tags named.
  if (on && Syntax() != kSyntaxCustom && sender_.AnchorLabel.empty()) {
    senderDesignation_->setCurrentIndex(0);
    sender_.AnchorLabel = senderDesignation_->currentText().toStdString();
  }
  Update();
}

std::string CDlgNewBlue::Syntax() const { return syntax_->currentText().toStdString(); }

// Rebuilds both designation lists for the current syntax and resets each role's label to that
// syntax's default. EchoSign gives "signer" and, if the sender signs, "sender". Sertifi gives "1"
// and "2". Custom clears both labels. Designations are offered only when anchor tabs are on and
// the syntax is not Custom.
void CDlgNewBlue::OnSyntax() {
  const std::string syntax = Syntax();
  const bool designated = anchorTabs_->isChecked() && syntax != kSyntaxCustom;
  customerDesignation_->clear();
  senderDesignation_->clear();
  if (syntax == kSyntaxEchoSign) {
    customerDesignation_->addItems({LoadResString(blueids::kDesignationSigner),
                                    LoadResString(blueids::kDesignationSigner1),
                                    LoadResString(blueids::kDesignationSigner2)});
    senderDesignation_->addItems({LoadResString(blueids::kDesignationSender), LoadResString(blueids::kDesignationSigner),
                                  LoadResString(blueids::kDesignationSigner1),
                                  LoadResString(blueids::kDesignationSigner2)});
    customer_.AnchorLabel = "signer";
    sender_.AnchorLabel = senderSigns_->isChecked() ? "sender" : "";
  } else if (syntax == kSyntaxSertifi) {
    customerDesignation_->addItems({LoadResString(blueids::kSertifi1), LoadResString(blueids::kSertifi2)});
    senderDesignation_->addItems({LoadResString(blueids::kSertifi1), LoadResString(blueids::kSertifi2)});
    customer_.AnchorLabel = "1";
    sender_.AnchorLabel = senderSigns_->isChecked() ? "2" : "";
  } else {
    customer_.AnchorLabel.clear();
    sender_.AnchorLabel.clear();
  }
  // On these non-editable lists, setCurrentText selects the entry whose text equals the label, if
  // there is one.
  customerDesignation_->setCurrentText(QString::fromStdString(customer_.AnchorLabel));
  senderDesignation_->setCurrentText(QString::fromStdString(sender_.AnchorLabel));
  customerDesignation_->setEnabled(designated);
  senderDesignation_->setEnabled(designated && senderSigns_->isChecked());
  // Slot texts depend on the syntax and the labels just changed, so both lists are recomputed.
  customerAnchors_->Recompute();
  senderAnchors_->Recompute();
}

// Stores the picked designation in the matching role and then keeps the two roles apart.
void CDlgNewBlue::OnDesignation(bool customer) {
  QComboBox* mine = customer ? customerDesignation_ : senderDesignation_;
  QComboBox* other = customer ? senderDesignation_ : customerDesignation_;
  (customer ? customer_ : sender_).AnchorLabel = mine->currentText().toStdString();
  // Two roles never share a designation: the other list moves on.
  if (other->count() > 1 && other->currentText() == mine->currentText()) {
    // For example, if the other list sits at index 2 with the same text, it moves to 0; at 0 it
    // moves to 1. Its role's label follows.
    other->setCurrentIndex(other->currentIndex() == 0 ? 1 : 0);
    (customer ? sender_ : customer_).AnchorLabel = other->currentText().toStdString();
  }
  customerAnchors_->Recompute();
  senderAnchors_->Recompute();
}

// EchoSign and Sertifi name a slot by the role's designation, falling back to "signer" or "1" when
// the label is empty. Custom names it by the fixed role, "Customer" or "Sender".
std::string CDlgNewBlue::SlotText(const CRole& role, int index) const {
  const std::string syntax = Syntax();
  // This compares addresses, not contents. OnAnchorTabs hands the lists &customer_ and &sender_,
  // so this tells which list is asking.
  const bool isCustomer = &role == &customer_;
  if (syntax == kSyntaxEchoSign)
    return MakeAnchorText(syntax, {}, role.AnchorLabel.empty() ? "signer" : role.AnchorLabel, index);
  if (syntax == kSyntaxSertifi)
    return MakeAnchorText(syntax, {}, role.AnchorLabel.empty() ? "1" : role.AnchorLabel, index);
  return MakeAnchorText(kSyntaxCustom, isCustomer ? "Customer" : "Sender", {}, index);
}

// Recomputes the problem text and OK's state. The name is judged by nameProblem_ on its trimmed
// text. A signing sender's role must be non-empty, hold no ";" and differ from "Customer" ignoring
// case, so "customer" is refused.
void CDlgNewBlue::Update() {
  const std::string problem = nameProblem_ ? nameProblem_(name_->text().trimmed().toStdString()) : std::string();
  const std::string role = senderRole_->text().trimmed().toStdString();
  std::string roleProblem;
  if (senderSigns_->isChecked()) {
    if (role.empty()) roleProblem = "Type the role the sender signs as.";
    else if (role.find(';') != std::string::npos) roleProblem = "A role's name cannot hold \";\".";
    else if (QString::fromStdString(role).compare("Customer", Qt::CaseInsensitive) == 0)
      roleProblem = "The customer has that role already.";
  }
  // The empty name is plain to see; other problems are said.
  problem_->setText(QString::fromStdString(name_->text().isEmpty() ? roleProblem : problem.empty() ? roleProblem : problem));
  // OK needs row 1 or the browsed row 2. Browse (0) or no selection (-1) keeps it disabled.
  ok_->setEnabled(documents_->currentIndex() >= kAttachmentRow && problem.empty() && roleProblem.empty());
}

// Builds the blueprint from the controls. It gets default subject and message texts, and anchor
// positioning when anchor tabs are on. A customer is always added, and a sender only when "Sender
// will sign as" is checked. Each participant gets fixed sequence and routing numbers, 1 for the
// customer and 2 for the sender.
void CDlgNewBlue::accept() {
  auto blueprint = std::make_unique<CBlueprint>();
  blueprint->Name = name_->text().trimmed().toStdString();
  blueprint->Subject = ResText(blueids::kDefaultSubject);
  blueprint->Message = ResText(blueids::kDefaultMessage);
  blueprint->Syntax = Syntax();
  const bool anchors = anchorTabs_->isChecked();
  if (anchors) blueprint->Positioning = CBlueprint::kPositionByAnchors;

  auto customer = std::make_unique<CRecip>("Signer");
  customer->Name = ResText(blueids::kRecipient);
  customer->Email = kPlaceholderRecipient;
  customer->MailType = 1;
  customer->Sequence = 1;
  customer->RoutingOrder = "1";
  customer->RoleName = "Customer";
  if (anchors) customer->Role = customer_.Clone();
  // The cloned role is renamed to match its participant. This happens only when anchors gave the
  // customer a role.
  if (customer->Role) customer->Role->RoleName = "Customer";
  std::unique_ptr<CRecip> sender;
  if (senderSigns_->isChecked()) {
    sender = std::make_unique<CRecip>("Signer");
    sender->Name = ResText(blueids::kSender);
    sender->Email = kPlaceholderSender;
    sender->Sender = 1;
    sender->MailType = 1;
    sender->Sequence = 2;
    sender->RoutingOrder = "2";
    sender->RoleName = senderRole_->text().trimmed().toStdString();
    // The sender's role name is appended in brackets to the default message.
    blueprint->Message += "[" + sender->RoleName + "]";
    if (anchors) {
      sender->Role = sender_.Clone();
      // The sender's role carries the typed role name, not the working role's name.
      sender->Role->RoleName = sender->RoleName;
    }
  }
  blueprint->Recipients.Prepend(std::move(customer));
  if (sender) blueprint->Recipients.Prepend(std::move(sender));

  const int chosen = documents_->currentIndex();
  // Row 1 makes a named document whose name, key and path are all the attachment text, with
  // extension "msg". Any other accepted row is 2, so it takes a copy of the browsed document.
  if (chosen == kAttachmentRow) {
    document_ = std::make_unique<CeDoc>();
    document_->Name = document_->Key = document_->FilePath = ResText(blueids::kOutlookAttachment);
    document_->Source = CeDoc::kSourceNamed;
    document_->Extension = "msg";
  } else if (browsed_) {
    document_ = browsed_->Clone();
  }
  blueprint_ = std::move(blueprint);
  QDialog::accept();
}
