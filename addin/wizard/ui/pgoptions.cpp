/*
 * Runs the last wizard page: a grid of recipients whose signing order, action, access code and ID
 * check are edited in place, plus pickers for expiry, warning, first reminder and resend interval.
 * COptsList draws its rows from the recipients held in the wizard data and writes each finished
 * edit straight back into the matching CRecip. CPgOptions fills its controls from the chosen
 * transaction whenever that choice changes, and keeps the grid current on later visits. On the
 * first visit it asks the sheet for the account's settings; an account without expiry then
 * disables the expiry picker. Finish turns the pickers into day counts, checks them and stores
 * them in the wizard data.
 */
#include "addin/wizard/ui/pgoptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include "addin/wizard/envelopeoptions.h"
#include "addin/wizard/recipientrows.h"
#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "foundation/ui/resstring.h"
#include "operations/opgasl.h"
#include "transport/webapi.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
// Expiry in days used when nothing is chosen or the chosen transaction's ExpiresIn is not
// positive.
constexpr int kDefaultExpiry = 120;

// Each picker opens on today with a calendar popup and refuses dates more than a year back.
QDateEdit* Picker(const char* name) {
  auto* picker = new QDateEdit(QDate::currentDate());
  picker->setObjectName(name);
  picker->setCalendarPopup(true);
  picker->setMinimumDate(QDate::currentDate().addYears(-1));
  return picker;
}

const CBlueprint* AsBlueprint(const CTransaction* t) { return dynamic_cast<const CBlueprint*>(t); }

}  // namespace

COptsList::COptsList(CPgOptions& page) : page_(page) { setObjectName("options"); }

// Rows are counted in the order built by the last Rebuild, not in the data's own order; any index
// outside that snapshot yields null.
CRecip* COptsList::Recipient(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row] : nullptr; }

// Returns the first column whose header matches, or -1 when there is none; for example "Order"
// gives -1 while signatures are not sequenced.
int COptsList::Column(const QString& header) const {
  for (int c = 0; c < columnCount(); ++c)
    if (horizontalHeaderItem(c)->text() == header) return c;
  return -1;
}

// Columns depend on SequenceSignatures: with it, "Order" comes first and five columns are shown,
// otherwise four. Rows follow OrderRows, which is told whether the envelope is a broadcast.
void COptsList::Rebuild() {
  CWizData& data = page_.Data();
  const bool ordered = data.SequenceSignatures;
  const QStringList headers = ordered ? QStringList{"Order", "Recipient", "Action", "Access Code", "ID Check"}
                                      : QStringList{"Recipient", "Action", "Access Code", "ID Check"};
  // clear() drops the header labels along with the items, so they are set again below.
  clear();
  setColumnCount(headers.size());
  setHorizontalHeaderLabels(headers);
  rows_ = OrderRows(data.Recipients(), data.Broadcast);
  setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < rowCount(); ++r) {
    const CRecip& recip = *rows_[r];
    QStringList cells;
    if (ordered) cells << Q(recip.RoutingOrder);
    // A recipient without a name is shown by its address.
    cells << Q(recip.Name.empty() ? recip.Email : recip.Name) << Q(ShownRecipientType(recip.Type)) << Q(recip.AccessCode)
          << Q(recip.IDCheck);
    for (int c = 0; c < cells.size(); ++c) setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  FitColumns();
}

void COptsList::resizeEvent(QResizeEvent* event) {
  CDynamicListCtrl::resizeEvent(event);
  FitColumns();
}

void COptsList::FitColumns() {
  // Shares are fractions of the viewport width that add up to one whole. With w = 512 and five
  // columns the widths are 52, 128, 128, 128 and 76; with w = 700 and four they are 200, 200, 200
  // and 100. Any other column count leaves the widths alone.
  int w = viewport()->width() - 4;
  if (columnCount() == 5) {
    const int widths[] = {w * 13 / 128, w / 4, w / 4, w / 4, w * 19 / 128};
    for (int c = 0; c < 5; ++c) setColumnWidth(c, widths[c]);
  } else if (columnCount() == 4) {
    const int widths[] = {w * 2 / 7, w * 2 / 7, w * 2 / 7, w / 7};
    for (int c = 0; c < 4; ++c) setColumnWidth(c, widths[c]);
  }
}

void COptsList::OnCellClicked(int row, int column) {
  const CRecip* r = Recipient(row);
  // While a blueprint governs, no cell opens an editor.
  if (!r || page_.Locked()) return;
  const QString header = horizontalHeaderItem(column)->text();
  const auto* blueprint = AsBlueprint(page_.Data().Chosen);
  const bool fixedOrder = blueprint && blueprint->SequenceSignatures;
  if (header == "Order" && !fixedOrder) {
    QStringList numbers;
    // The choices run from 1 up to the highest order any recipient holds, and the recipient's
    // current order is preselected.
    for (int n = 1; n <= HighestOrder(page_.Data().Recipients(), page_.Data().Broadcast); ++n) numbers << QString::number(n);
    OpenListEditor(row, column, numbers, numbers.indexOf(Q(r->RoutingOrder)));
  } else if (header == "Action" && !fixedOrder) {
    const QStringList actions{LoadResString(ids::kSigner), LoadResString(ids::kCarbonCopy),
                              LoadResString(ids::kCertifiedDelivery)};
    // A type matching neither the signer text nor the carbon-copy text preselects the third entry,
    // certified delivery.
    const int current = Q(r->Type) == actions[0] ? 0 : Q(r->Type) == actions[1] ? 1 : 2;
    OpenListEditor(row, column, actions, current);
  } else if (header == "Access Code") {
    OpenTextEditor(row, column, Q(r->AccessCode));
  } else if (header == "ID Check") {
    const QStringList answers{LoadResString(ids::kYes), LoadResString(ids::kNo)};
    // Anything other than the "Yes" text preselects "No".
    OpenListEditor(row, column, answers, Q(r->IDCheck) == answers[0] ? 0 : 1);
  }
}

void COptsList::OnEndEdit(int row, int column, const std::optional<QString>& text) {
  CRecip* r = Recipient(row);
  // A cancelled edit is ignored. Empty text is dropped in every column except Access Code, where
  // it clears the code.
  if (!r || !text || (text->isEmpty() && horizontalHeaderItem(column)->text() != "Access Code")) return;
  const QString header = horizontalHeaderItem(column)->text();
  const std::string value = text->toStdString();
  if (header == "Order") {
    r->RoutingOrder = value;
    // In a broadcast the targets sign together: they share the order.
    if (page_.Data().Broadcast && !r->BroadcastFixed)
      for (CRecip& other : page_.Data().Recipients())
        if (!other.BroadcastFixed) other.RoutingOrder = value;
  } else if (header == "Action") {
    r->Type = value;
  } else if (header == "Access Code") {
    r->AccessCode = value;
  } else if (header == "ID Check") {
    r->IDCheck = value;
  }
  // The Order cell of this row is refreshed as well, because a broadcast edit can change it.
  for (int c = 0; c < columnCount(); ++c)
    if (horizontalHeaderItem(c)->text() == "Order") item(row, c)->setText(Q(r->RoutingOrder));
  item(row, column)->setText(*text);
  // A new order can move the row, so the grid is rebuilt and sorted again once the edited cell has
  // its text.
  if (header == "Order") Rebuild();
}

// Enter in the access code goes on to the ID check of the same row.
void COptsList::OnEditorKey(int row, int key) {
  // Opening the ID check through OnCellClicked applies the same lock and current-value rules as a
  // click would.
  if (key == Qt::Key_Return) OnCellClicked(row, Column("ID Check"));
}

CPgOptions::CPgOptions(CWizSheet& sheet)
    : CWizPage(sheet, "Options",
               "Various options can be applied to individual recipients by clicking on the corresponding cells of the grid below.") {
  setObjectName("pgOptions");
  auto* layout = new QVBoxLayout(this);
  sequence_ = new QCheckBox("Sequence Signatures");
  sequence_->setObjectName("sequence");
  layout->addWidget(sequence_);
  grid_ = new COptsList(*this);
  layout->addWidget(grid_, 1);
  auto* dates = new QGridLayout;
  expires_ = Picker("expires");
  warnBox_ = new QCheckBox("Send Expiration Warning:");
  warnBox_->setObjectName("warnBox");
  warn_ = Picker("warn");
  remindBox_ = new QCheckBox("Send First Reminder:");
  remindBox_->setObjectName("remindBox");
  remind_ = Picker("remind");
  resendBox_ = new QCheckBox("Resend every");
  resendBox_->setObjectName("resendBox");
  resend_ = new QSpinBox;
  resend_->setObjectName("resend");
  resend_->setRange(0, 999);
  dates->addWidget(new QLabel("Expires:"), 0, 0);
  dates->addWidget(expires_, 0, 1);
  dates->addWidget(warnBox_, 1, 0);
  dates->addWidget(warn_, 1, 1);
  dates->addWidget(remindBox_, 2, 0);
  dates->addWidget(remind_, 2, 1);
  dates->addWidget(resendBox_, 3, 0);
  dates->addWidget(resend_, 3, 1);
  dates->addWidget(new QLabel("Days until complete"), 3, 2);
  dates->setColumnStretch(3, 1);
  layout->addLayout(dates);
  // The data follows the box, and the grid is rebuilt so that the Order column appears or
  // disappears with it.
  connect(sequence_, &QCheckBox::toggled, this, [this](bool on) {
    Data().SequenceSignatures = on;
    grid_->Rebuild();
  });
  connect(warnBox_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(remindBox_, &QCheckBox::toggled, this, [this](bool on) {
    // A resend needs a first reminder, so clearing the reminder also clears the resend.
    if (!on) resendBox_->setChecked(false);
    UpdateEnabled();
  });
  connect(resendBox_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
}

bool CPgOptions::Locked() const { return AsBlueprint(Data().Chosen) != nullptr; }

void CPgOptions::UpdateEnabled() {
  // Expiry stays editable when nothing is chosen, when overrides are allowed, or when the chosen
  // transaction sets no expiry, and never when the account lacks expiry. Each picker is enabled
  // only while its own box is both enabled and checked, and the resend chain also depends on the
  // reminder box.
  const bool open = !Locked();
  const bool allowed = open && (!Data().Chosen || overrides_ || Data().Chosen->ExpiresIn == 0);
  expires_->setEnabled(expiryAllowed_ && allowed);
  sequence_->setEnabled(open);
  warnBox_->setEnabled(open && (overrides_ || !Data().Chosen));
  warn_->setEnabled(warnBox_->isEnabled() && warnBox_->isChecked());
  remindBox_->setEnabled(open && (overrides_ || !Data().Chosen));
  remind_->setEnabled(remindBox_->isEnabled() && remindBox_->isChecked());
  resendBox_->setEnabled(remindBox_->isEnabled() && remindBox_->isChecked());
  resend_->setEnabled(resendBox_->isEnabled() && resendBox_->isChecked());
}

void CPgOptions::OnSetActive(bool first) {
  // Controls are filled again only on the first visit or after the chosen transaction changes.
  // Otherwise only the grid is rebuilt, so dates the user picked survive and recipient edits made
  // on earlier pages still appear.
  if (!initialised_ || shownFor_ != Data().Chosen) Initialise();
  else grid_->Rebuild();
  if (first) Sheet().SubmitOp(*this);  // the account's settings
  CWizPage::OnSetActive(first);
}

void CPgOptions::Initialise() {
  initialised_ = true;
  // The chosen transaction is remembered so that OnSetActive can tell when it changes.
  shownFor_ = Data().Chosen;
  overrides_ = CConfig().GetAllowOverrides();
  const QDate today = QDate::currentDate();
  const CTransaction* chosen = Data().Chosen;
  // Example: with ExpiresIn = 30 and WarnIn = 5, expiry falls on today + 30 and the warning on
  // today + 25. A WarnIn that is not below ExpiresIn leaves the warning off.
  const int expiresIn = chosen && chosen->ExpiresIn > 0 ? chosen->ExpiresIn : kDefaultExpiry;
  expires_->setDate(today.addDays(expiresIn));
  warnBox_->setChecked(false);
  remindBox_->setChecked(false);
  resendBox_->setChecked(false);
  if (chosen) {
    if (chosen->WarnIn > 0 && chosen->WarnIn < chosen->ExpiresIn) {
      warnBox_->setChecked(true);
      warn_->setDate(expires_->date().addDays(-chosen->WarnIn));
    }
    if (chosen->RemindIn > 0) {
      remindBox_->setChecked(true);
      remind_->setDate(today.addDays(chosen->RemindIn));
      // A resend interval is taken only when it is shorter than the first reminder. RemindIn = 3
      // with RemindFreq = 2 sets resend to 2; RemindFreq = 3 leaves it off.
      if (chosen->RemindFreq > 0 && chosen->RemindFreq < chosen->RemindIn) {
        resendBox_->setChecked(true);
        resend_->setValue(chosen->RemindFreq);
      }
    }
    if (const CBlueprint* blueprint = AsBlueprint(chosen); blueprint && blueprint->SequenceSignatures)
      sequence_->setChecked(true);
  }
  // setChecked emits toggled only when the state changes, so the data is set directly as well.
  Data().SequenceSignatures = sequence_->isChecked();
  grid_->Rebuild();
  UpdateEnabled();
}

std::unique_ptr<CWebSvrOp> CPgOptions::MakeOp() {
  return std::make_unique<OpGASL>(Sheet().Api()->Endpoint(), Sheet().Credentials());
}

bool CPgOptions::AcceptOp(CWebSvrOp& op) {
  // Only the settings request is given a target, the wizard data's AccountSettings; any other
  // operation is accepted as it is.
  if (auto* settings = dynamic_cast<OpGASL*>(&op)) settings->SetSettings(&Data().AccountSettings);
  return true;
}

// An account without expiry: the envelope gets none.
void CPgOptions::OnOpComplete(CWebSvrOp& op) {
  if (!dynamic_cast<OpGASL*>(&op)) return;
  Data().AccountSettingsRead = true;
  if (!Data().AccountSettings.Expirations) {
    expiryAllowed_ = false;
    UpdateEnabled();
  }
}

int CPgOptions::Days(const QDateEdit* picker) const {
  const QDateTime now = QDateTime::currentDateTime();
  // Pairing the picked date with the current time of day means the difference from now counts
  // whole days.
  const QDateTime picked(picker->date(), now.time());
  return DaysFromNow(picked.toSecsSinceEpoch(), now.toSecsSinceEpoch());
}

bool CPgOptions::OnWizardFinish() {
  // A blueprint's expiry stands though nobody may change it; only an account without expiry
  // sends none.
  const bool expiryCounts = expiryAllowed_ && (expires_->isEnabled() || Locked() || Data().Chosen);
  // When expiry does not count, zero days are sent.
  const int expires = expiryCounts ? Days(expires_) : 0;
  const int warning = warnBox_->isChecked() ? Days(warn_) : 0;
  const int reminder = remindBox_->isChecked() ? Days(remind_) : 0;
  // Any problem sounds a beep, moves focus to the picker concerned and keeps the wizard on this
  // page.
  switch (CheckOptionDays(expiryCounts, expires, warning, reminder)) {
    case OptionsProblem::Expiry:
      QApplication::beep();
      expires_->setFocus();
      return false;
    case OptionsProblem::Warning:
      QApplication::beep();
      warn_->setFocus();
      return false;
    case OptionsProblem::Reminder:
      QApplication::beep();
      remind_->setFocus();
      return false;
    case OptionsProblem::None:
      break;
  }
  CWizData& data = Data();
  data.ExpireDays = expires;
  // The stored warning is computed by WarningBeforeExpiry from the expiry and the picked warning
  // day counts.
  data.WarnDays = WarningBeforeExpiry(expires, warning);
  data.RemindDays = reminder;
  // The resend interval is stored only while its box is checked; otherwise it is zero.
  data.ResendDays = resendBox_->isChecked() ? resend_->value() : 0;
  return true;
}
