/*
 * Runs the recipients page, where the grid indexes the wizard data's recipients directly and hands
 * each finished edit to a handler on the page. Each handler changes the CRecip through the
 * wizard's helpers, then redraws the grid and refreshes the sheet's buttons. Look-ups form a
 * chain: AcceptOp moves lookupRow_ on to the next row, OnOpComplete absorbs the result and submits
 * again while rows remain, and a failure ends the chain for good. Broadcast state is held in the
 * data's Broadcast and BroadcastRole fields and in each row's BroadcastFixed mark. The page
 * rebuilds whenever the chosen definition or the send mode changes.
 */
#include "addin/wizard/ui/pgrecips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "addin/wizard/recipientrows.h"
#include "addin/wizard/ui/dlgtipcommon.h"
#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "foundation/ui/resstring.h"
#include "operations/opgetreciplist.h"
#include "transport/webapi.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// kRole exists only while a definition governs; otherwise the grid has two columns.
enum Column { kEmail = 0, kName = 1, kRole = 2 };

// Settled statuses show a check mark, and statuses still waiting on the user show a warning. Any
// other status shows a loading icon. Each icon falls back to a second theme name when the first is
// not available.
QIcon StatusIcon(int status) {
  switch (status) {
    case lookup::kOneName:
    case lookup::kChosen:
    case lookup::kAccepted:
      return QIcon::fromTheme("emblem-ok-symbolic", QIcon::fromTheme("emblem-default"));
    case lookup::kChoose:
    case lookup::kTypeName:
      return QIcon::fromTheme("dialog-warning");
    default:
      return QIcon::fromTheme("content-loading-symbolic", QIcon::fromTheme("view-refresh"));
  }
}

}  // namespace

wiz::CRecipList::CRecipList(CPgRecips& page) : page_(page) {
  setObjectName("recipients");
  horizontalHeader()->setStretchLastSection(true);
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Items set by the program also emit itemChanged, so filling_ keeps out rebuilds and redraws.
    // Only check-box changes in the email column reach CommonToggled.
    if (filling_ || item->column() != kEmail || !(item->flags() & Qt::ItemIsUserCheckable)) return;
    page_.CommonToggled(item->row(), item->checkState() == Qt::Checked);
  });
}

CRecip* wiz::CRecipList::Recipient(int row) const {
  // Unlike the options grid, a row number here is the recipient's index in the data; a negative
  // row gives null.
  return row >= 0 ? page_.Data().Recipients().At(static_cast<std::size_t>(row)) : nullptr;
}

void wiz::CRecipList::Rebuild() {
  // filling_ covers the row resize; Redraw sets the flag again for each row it fills.
  filling_ = true;
  const bool governed = page_.Governed();
  setColumnCount(governed ? 3 : 2);
  setHorizontalHeaderLabels(governed ? QStringList{"Email", "Full Name", "Role"} : QStringList{"Email", "Full Name"});
  setRowCount(static_cast<int>(page_.Data().Recipients().size()));
  filling_ = false;
  for (int r = 0; r < rowCount(); ++r) Redraw(r);
  FitColumns();
}

void wiz::CRecipList::Redraw(int row) {
  const CRecip* r = Recipient(row);
  if (!r) return;
  filling_ = true;
  // Every item of the row is made anew. The address cell carries the look-up status icon and,
  // during a broadcast, a check box that marks a common recipient.
  auto* email = new QTableWidgetItem(StatusIcon(r->LookupStatus), Q(r->Email));
  if (page_.Broadcasting()) {
    email->setFlags(email->flags() | Qt::ItemIsUserCheckable);
    email->setCheckState(r->BroadcastFixed ? Qt::Checked : Qt::Unchecked);
  }
  setItem(row, kEmail, email);
  setItem(row, kName, new QTableWidgetItem(Q(r->Name)));
  if (columnCount() > kRole)
    setItem(row, kRole, new QTableWidgetItem(r->RoleName.empty() ? LoadResString(ids::kSelectRole) : Q(r->RoleName)));
  filling_ = false;
}

void wiz::CRecipList::resizeEvent(QResizeEvent* event) {
  CDynamicListCtrl::resizeEvent(event);
  FitColumns();
}

void wiz::CRecipList::FitColumns() {
  if (columnCount() == 0) return;
  // All columns but the last get an equal share and the last stretches over the rest. With a width
  // of 600 and three columns, the first two get 200 each.
  const int share = viewport()->width() / columnCount();
  for (int c = 0; c + 1 < columnCount(); ++c) setColumnWidth(c, share);
}

void wiz::CRecipList::OnCellClicked(int row, int column) {
  CRecip* r = Recipient(row);
  if (!r) return;
  if (column == kName) {
    // Whether the name opens a choice list, a text editor or nothing is decided by NameEditorFor,
    // which also takes into account whether look-ups have stopped.
    switch (NameEditorFor(*r, page_.LookupsStopped())) {
      case NameEditor::Choices: {
        QStringList choices;
        for (const std::string& c : NameChoices(*r)) choices << Q(c);
        OpenListEditor(row, column, choices, choices.indexOf(Q(r->Name)));
        break;
      }
      case NameEditor::Text:
        // When the name must be typed, the editor opens empty instead of showing the current name.
        OpenTextEditor(row, column, r->LookupStatus == lookup::kTypeName ? QString() : Q(r->Name));
        break;
      case NameEditor::None:
        break;
    }
  } else if (column == kRole && page_.Governed()) {
    const auto* blueprint = dynamic_cast<const CBlueprint*>(page_.Data().Chosen);
    if (blueprint && blueprint->SendMode == CBlueprint::kModeBroadcast) return;  // its one role is everybody's
    QStringList names;
    for (const CRole& role : *page_.Data().Roles()) {
      // A common recipient of a broadcast does not play the broadcast role.
      if (page_.Broadcasting() && r->BroadcastFixed && Q(role.RoleName) == Q(page_.Data().BroadcastRole)) continue;
      names << Q(role.RoleName);
    }
    // The current role is preselected; it gets -1 when it is not in the list.
    OpenListEditor(row, column, names, names.indexOf(Q(r->RoleName)));
  }
}

void wiz::CRecipList::OnEndEdit(int row, int column, const std::optional<QString>& text) {
  // A cancelled edit reaches neither handler.
  if (!text) return;
  if (column == kName) page_.NameEdited(row, *text);
  if (column == kRole) page_.RoleChosen(row, *text);
}

CPgRecips::CPgRecips(CWizSheet& sheet)
    : CWizPage(sheet, "Attestra Recipients", "Who signs, under which name, in which role.") {
  setObjectName("pgRecips");
  auto* layout = new QVBoxLayout(this);
  prompt_ = new QLabel;
  prompt_->setObjectName("recipsPrompt");
  prompt_->setWordWrap(true);
  layout->addWidget(prompt_);
  grid_ = new wiz::CRecipList(*this);
  layout->addWidget(grid_, 1);
  auto* castRow = new QHBoxLayout;
  broadcast_ = new QCheckBox;
  broadcast_->setObjectName("broadcast");
  role_ = new QComboBox;
  role_->setObjectName("broadcastRole");
  hint_ = new QLabel("(check common recipients)");
  hint_->setObjectName("commonHint");
  castRow->addWidget(broadcast_);
  castRow->addWidget(role_, 1);
  castRow->addWidget(hint_);
  layout->addLayout(castRow);
  auto* form = new QFormLayout;
  subject_ = new QLineEdit;
  subject_->setObjectName("receiptSubject");
  tags_ = new QLineEdit;
  tags_->setObjectName("receiptTags");
  form->addRow("Receipt Subject Line:", subject_);
  form->addRow("Receipt Category Tag(s):", tags_);
  layout->addLayout(form);
  // The role list and the receipt fields wait until a broadcast is set up or switched on.
  role_->hide();
  role_->setEnabled(false);
  hint_->hide();
  subject_->setEnabled(false);
  tags_->setEnabled(false);
  tags_->setText(LoadResString(ids::kReceiptTags));
  connect(subject_, &QLineEdit::textChanged, this, [this](const QString& t) { Data().ReceiptSubject = t.toStdString(); });
  connect(tags_, &QLineEdit::textChanged, this, [this](const QString& t) { Data().ReceiptTags = t.toStdString(); });
  // clicked is emitted only by the user, not by setChecked, so SetBroadcast's own setChecked does
  // not call it again.
  connect(broadcast_, &QCheckBox::clicked, this, [this](bool on) { SetBroadcast(on); });
  connect(role_, &QComboBox::activated, this, [this](int i) { ApplyBroadcastRole(role_->itemText(i)); });
  // The default tags were set before the textChanged connection existed, so they are copied into
  // the data here.
  Data().ReceiptTags = tags_->text().toStdString();
}

void CPgRecips::OnSetActive(bool first) {
  // Rebuilds on the first visit, after the governing definition changes, or after the send mode
  // changes.
  if (!built_ || shownFor_ != Data().Chosen || shownMode_ != Data().SendMode) Rebuild();
  // The first look-up (each finished one asks for the next); rows made anew since (another
  // blueprint or template) are looked up again.
  const bool unchecked = Data().Recipients().FindIf([](const CRecip& r) { return r.LookupStatus == lookup::kNotLooked; });
  // A chain starts only when some row is still unlooked and look-ups have not failed. It also
  // needs either the first visit or a sheet with no request running. Setting lookupRow_ to -1
  // makes AcceptOp begin at row 0.
  if (unchecked && !lookupsStopped_ && (first || !Sheet().Busy())) {
    lookupRow_ = -1;
    Sheet().SubmitOp(*this);
  }
  CWizPage::OnSetActive(first);
}

// The rows again from the working copy: orders given, roles paired where that is plain.
void CPgRecips::Rebuild() {
  built_ = true;
  shownFor_ = Data().Chosen;
  shownMode_ = Data().SendMode;
  CWizData& data = Data();
  prompt_->setText(LoadResString(Governed() ? ids::kRecipsPromptRoles : ids::kRecipsPrompt));
  // The subject comes from the typed receipt subject, then the definition's subject, then the
  // mail's. With an empty receipt subject, no definition and a mail subject "Lease", the field
  // shows "[Signer] Attestra Receipt: Lease". Setting the text writes it back into ReceiptSubject
  // through textChanged.
  const std::string subject = data.ReceiptSubject.empty() ? (data.Chosen ? data.Chosen->Subject : data.MailSubject)
                                                          : data.ReceiptSubject;
  subject_->setText(subject.empty() ? LoadResString(ids::kDefaultReceiptSubject)
                                    : QString("[Signer] Attestra Receipt: %1").arg(Q(subject)));
  // An earlier broadcast is switched off first, which clears every row's role and broadcast marks
  // before roles are paired again.
  if (data.Broadcast) SetBroadcast(false);
  NumberUnordered(data.Recipients());
  if (const CRoleList* roles = data.Roles()) {
    const auto* blueprint = dynamic_cast<const CBlueprint*>(data.Chosen);
    // A broadcasting blueprint with one role gives that role to everybody as broadcast. Otherwise
    // rows keep the roles their names still match, and a lone recipient with a lone role gets that
    // role.
    if (blueprint && blueprint->SendMode == CBlueprint::kModeBroadcast && roles->size() == 1) {
      for (CRecip& r : data.Recipients()) AssignRole(data.Recipients(), r, *roles->First(), *roles, true);
    } else {
      for (CRecip& r : data.Recipients())
        if (const CRole* named = RoleNamed(*roles, r.RoleName)) AssignRole(data.Recipients(), r, *named, *roles, false);
      if (roles->size() == 1 && data.Recipients().size() == 1) {
        CRecip& only = *data.Recipients().First();
        AssignRole(data.Recipients(), only, *roles->First(), *roles, false);
      }
    }
  }
  ConfigureBroadcast();
  grid_->Rebuild();
  Sheet().UpdateButtons();
}

// Handles three cases: no definition, a blueprint that broadcasts, and any other definition, which
// offers its roles for a broadcast. In every case the role list is emptied first.
void CPgRecips::ConfigureBroadcast() {
  CWizData& data = Data();
  const auto* blueprint = dynamic_cast<const CBlueprint*>(data.Chosen);
  role_->clear();
  if (!data.Chosen) {
    broadcast_->setText(LoadResString(ids::kBroadcastCopy));
    // Tabs placed in the browser go on one envelope: no broadcast then.
    broadcast_->setEnabled(data.SendMode != CWizData::kModeBrowser);
    role_->hide();
  } else if (blueprint && blueprint->SendMode == CBlueprint::kModeBroadcast) {
    broadcast_->setText(LoadResString(ids::kBroadcastCopy));
    // setChecked does not emit clicked, so SetBroadcast is not run; the data flag and receipt
    // fields are set here directly.
    broadcast_->setChecked(true);
    broadcast_->setEnabled(false);
    role_->hide();
    data.Broadcast = true;
    subject_->setEnabled(true);
    tags_->setEnabled(true);
  } else {
    broadcast_->setText("Broadcast a copy to each recipient as:");
    broadcast_->setEnabled(data.SendMode != CWizData::kModeBrowser);
    for (const CRole& role : *data.Roles()) role_->addItem(Q(role.RoleName));
    // The last role is preselected, but the list stays disabled until a broadcast is switched on.
    role_->setCurrentIndex(role_->count() - 1);
    role_->show();
    PairLastRole(data.Recipients(), *data.Roles());
  }
}

void CPgRecips::SetBroadcast(bool on) {
  CWizData& data = Data();
  data.Broadcast = on;
  broadcast_->setChecked(on);
  subject_->setEnabled(on);
  tags_->setEnabled(on);
  hint_->setVisible(on);
  if (on) {
    // Switching on picks the first role and gives it to every row, and only while a definition
    // governs and has roles. The tip dialog is modal and stays away once the user declines it.
    if (Governed() && role_->count() > 0) {
      role_->setEnabled(true);
      role_->setCurrentIndex(0);
      ApplyBroadcastRole(role_->itemText(0));
    }
    CConfig config;
    if (config.GetShowCommonTip()) {
      CDlgTipCommon tip(this);
      tip.exec();
      if (tip.DontShowAgain()) config.SetShowCommonTip(false);
    }
  } else {
    role_->setEnabled(false);
    data.BroadcastRole.clear();
    // Switching off takes every row's role away, so each row needs a role again.
    for (CRecip& r : data.Recipients()) {
      ClearRole(r);
      r.BroadcastOrder = 0;
      r.BroadcastFixed = 0;
    }
  }
  grid_->Rebuild();
  Sheet().UpdateButtons();
}

void CPgRecips::ApplyBroadcastRole(const QString& roleName) {
  CWizData& data = Data();
  const CRoleList* roles = data.Roles();
  const CRole* role = roles ? RoleNamed(*roles, roleName.toStdString()) : nullptr;
  // An unknown role name changes nothing.
  if (!role) return;
  data.BroadcastRole = role->RoleName;
  for (CRecip& r : data.Recipients()) AssignRole(data.Recipients(), r, *role, *roles, true);
  grid_->Rebuild();
  Sheet().UpdateButtons();
}

void CPgRecips::CommonToggled(int row, bool common) {
  CRecip* r = grid_->Recipient(row);
  // Outside a broadcast the check box is ignored.
  if (!r || !Broadcasting()) return;
  r->BroadcastFixed = common ? 1 : 0;
  r->RoleName.clear();  // a role again before Next
  r->Role.reset();
  grid_->Redraw(row);
  Sheet().UpdateButtons();
}

void CPgRecips::NameEdited(int row, const QString& text) {
  CRecip* r = grid_->Recipient(row);
  if (!r) return;
  const NameEdit outcome = EndNameEdit(*r, text.toStdString());
  grid_->Redraw(row);
  // Column 1 is the name column; this outcome reopens it empty so that a new name can be typed.
  if (outcome == NameEdit::TypeNew) grid_->OpenTextEditor(row, 1, QString());
  Sheet().UpdateButtons();
}

void CPgRecips::RoleChosen(int row, const QString& roleName) {
  CRecip* r = grid_->Recipient(row);
  const CRoleList* roles = Data().Roles();
  const CRole* role = roles ? RoleNamed(*roles, roleName.toStdString()) : nullptr;
  // A row or role name that cannot be found changes nothing.
  if (!r || !role) return;
  AssignRole(Data().Recipients(), *r, *role, *roles, Broadcasting());
  // AssignRole is given the whole recipient list, so the whole grid is redrawn rather than this
  // row alone.
  grid_->Rebuild();
  Sheet().UpdateButtons();
}

std::unique_ptr<CWebSvrOp> CPgRecips::MakeOp() {
  return std::make_unique<OpGetRecipList>(Sheet().Api()->Endpoint(), Sheet().Credentials());
}

// Each look-up is for the next row; none is left, or the row is gone: no request.
bool CPgRecips::AcceptOp(CWebSvrOp& op) {
  auto* names = dynamic_cast<OpGetRecipList*>(&op);
  if (!names) return true;
  const int next = lookupRow_ + 1;
  CRecip* r = grid_->Recipient(next);
  // Returning false means the request is not sent, which ends the chain.
  if (!r || next >= static_cast<int>(Data().Recipients().size())) return false;
  lookupRow_ = next;
  // Earlier candidates are cleared so that the request fills in fresh ones.
  r->Candidates.clear();
  r->Reserved = 0;
  names->SetRecipient(r);
  return true;
}

void CPgRecips::OnOpComplete(CWebSvrOp& op) {
  if (!dynamic_cast<OpGetRecipList*>(&op)) return;
  CRecip* r = grid_->Recipient(lookupRow_);
  if (r && r->LookupStatus == lookup::kNotLooked) AbsorbLookup(*r);  // a template's own recipient is settled
  grid_->Redraw(lookupRow_);
  // Submits again while rows remain. With three recipients, row 0 and row 1 each submit once more,
  // and row 2 ends the chain.
  if (lookupRow_ + 1 < static_cast<int>(Data().Recipients().size())) Sheet().SubmitOp(*this);
  Sheet().UpdateButtons();
}

// The rows from here on stay unchecked; they may now take a typed name.
void CPgRecips::OnOpFailed(CWebSvrOp& op) {
  // Only a failed look-up stops the chain; AcceptOp and OnOpComplete do not check this flag.
  if (dynamic_cast<OpGetRecipList*>(&op)) lookupsStopped_ = true;
}

bool CPgRecips::IsPageComplete() const {
  // The governed test here comes from the send mode, not from a chosen definition as in
  // Governed().
  const bool governed = Data().SendMode == CWizData::kModeGoverned;
  for (const CRecip& r : Data().WorkingBlueprint.Recipients)
    if (!RowComplete(r, governed, Data().Broadcast, Data().BroadcastRole)) return false;
  // Every row must pass RowComplete, and an empty recipient list never completes the page.
  return !Data().WorkingBlueprint.Recipients.empty();
}
