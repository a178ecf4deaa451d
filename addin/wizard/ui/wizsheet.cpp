/*
 * Holds the wizard's shared data, the page base class, the intro page and the sheet dialog. The
 * sheet shows one page at a time in a stack, puts its title and subtitle on the band, and lets the
 * active page's completeness drive the Back, Next and Finish buttons. Page requests go into a
 * queue. `StartNext` hands the head of the queue to the pump (`SetOp`, `PostRun`) once the page
 * accepts it. `IsOpDone` and `OnOpFailed` report back to the waiting page, then on a later
 * event-loop turn clear the request and start the next one.
 */
#include "addin/wizard/ui/wizsheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/diaglog.h"
#include "foundation/ui/resstring.h"
#include "transport/webop.h"

namespace {

// `CPgIntro` picks this text or the template one below, depending on its `templates` flag.
const char* const kIntroText =
    "Sending your Attestra documents is an easy 3 step process...\n\n"
    "1.  Choose how the signatures are placed: signers place them where they see fit, you "
    "place 'sign here' tabs in your browser, or a blueprint places them.\n"
    "2.  Check the name of each recipient, and the role each one plays.\n"
    "3.  Set the signing order, expiry, warning and reminders, then press Finish.";

const char* const kIntroTemplateText =
    "Sending your Attestra documents is an easy 3 step process...\n\n"
    "1.  Choose a blueprint or a template of your account: it brings the documents, and asks "
    "for the values its fields need.\n"
    "2.  Check the name of each recipient, and the role each one plays.\n"
    "3.  Set the signing order, expiry, warning and reminders, then press Finish.";

}  // namespace

void CWizData::ResetWorking() {
  WorkingBlueprint.Clear();
  WorkingBlueprint.Assign(Mail);
}

// The blueprint is applied to a local copy of the mail. A failed lookup, assign or apply therefore
// leaves `WorkingBlueprint` and `Chosen` as they were.
bool CWizData::ApplyBlueprint(const std::string& name) {
  CBlueprint* entry = Library.Find(name);
  CBlueprint working;
  if (!entry || FAILED(working.Assign(Mail)) || FAILED(entry->ApplyTo(working))) return false;
  WorkingBlueprint.Clear();
  WorkingBlueprint.Assign(working);
  WorkingBlueprint.Name = entry->Name;
  WorkingBlueprint.BuildSummaryRows();
  // `Chosen` points into this struct, so it is valid only while this `CWizData` lives.
  Chosen = &WorkingBlueprint;
  return true;
}

CWizPage::CWizPage(CWizSheet& sheet, QString title, QString subtitle)
    : sheet_(sheet), title_(std::move(title)), subtitle_(std::move(subtitle)) {}

CWizData& CWizPage::Data() const { return sheet_.Data(); }

// Pages that override this call it last, so the buttons reflect the state they just set up.
void CWizPage::OnSetActive(bool) { sheet_.UpdateButtons(); }

CPgIntro::CPgIntro(CWizSheet& sheet, bool templates)
    : CWizPage(sheet, "Welcome", "How an Attestra-It send goes") {
  // The object name tells the two intro variants apart.
  setObjectName(templates ? "pgIntroTemp" : "pgIntroTabs");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(templates ? kIntroTemplateText : kIntroText);
  text->setWordWrap(true);
  text->setObjectName("introText");
  layout->addWidget(text);
  layout->addStretch(1);
  dontShow_ = new QCheckBox("Don't show me this explanation again.");
  dontShow_->setObjectName("dontShowAgain");
  layout->addWidget(dontShow_);
}

bool CPgIntro::DontShowAgain() const { return dontShow_->isChecked(); }

CWizSheet::CWizSheet(CWebSvrAPI* api, CCredentials credentials, QWidget* parent)
    : QDialog(parent), CPumpOp(api), credentials_(std::move(credentials)) {
  setObjectName("wizSheet");
  setWindowTitle(LoadResString(ids::kWizardCaption));
  auto* layout = new QVBoxLayout(this);
  // With no outer margins or spacing, the band and the rule span the full width; the body and
  // buttons set their own margins.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The page's title and what it asks, on a light band as wizards have it.
  auto* band = new QFrame;
  band->setObjectName("wizBand");
  band->setAutoFillBackground(true);
  band->setBackgroundRole(QPalette::Base);
  auto* bandLayout = new QVBoxLayout(band);
  bandLayout->setContentsMargins(18, 12, 18, 12);
  title_ = new QLabel;
  title_->setObjectName("wizTitle");
  QFont bold = title_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  title_->setFont(bold);
  subtitle_ = new QLabel;
  subtitle_->setObjectName("wizSubtitle");
  subtitle_->setWordWrap(true);
  bandLayout->addWidget(title_);
  bandLayout->addWidget(subtitle_);
  layout->addWidget(band);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  layout->addWidget(rule);

  stack_ = new QStackedWidget;
  auto* body = new QVBoxLayout;
  body->setContentsMargins(18, 12, 18, 12);
  body->addWidget(stack_, 1);
  layout->addLayout(body, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(18, 6, 18, 10);
  buttons->addStretch(1);
  back_ = new QPushButton("< Back");
  back_->setObjectName("back");
  next_ = new QPushButton("Next >");
  next_->setObjectName("next");
  finish_ = new QPushButton("Finish");
  finish_->setObjectName("finish");
  cancel_ = new QPushButton("Cancel");
  cancel_->setObjectName("cancel");
  for (QPushButton* b : {back_, next_, finish_, cancel_}) {
    // With auto-default off, a focused button does not take Enter, so `keyPressEvent` alone
    // decides what Enter does.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  // Index 0 is the stretch, so spacing at 3 puts 12 pixels between Next and Finish.
  buttons->insertSpacing(3, 12);
  layout->addLayout(buttons);
  connect(back_, &QPushButton::clicked, this, [this] { GoBack(); });
  connect(next_, &QPushButton::clicked, this, [this] { GoNext(); });
  connect(finish_, &QPushButton::clicked, this, [this] { Finish(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

  Attach(this);
  // The pages' requests are part of opening them: a stage runs on the next turn of the event
  // loop, which draws the window and takes the user's input between stages all the same.
  stageDelayMs_ = 1;
  resize(640, 500);
}

// Queued requests are dropped and any running one is stopped before the pages and data go away.
CWizSheet::~CWizSheet() { StopRequests(); }

void CWizSheet::AddPage(CWizPage* page) {
  pages_.push_back(page);
  // `shown_` runs parallel to `pages_` by index and records whether `OnSetActive` has had its
  // first call.
  shown_.push_back(false);
  stack_->addWidget(page);
}

// `active_` is -1 until `Begin` shows a page.
CWizPage* CWizSheet::ActivePage() const { return active_ >= 0 ? pages_[active_] : nullptr; }

int CWizSheet::Position(const CWizPage& page) const {
  // The front is checked first, so a single-page wizard counts as first: it gets Next and never
  // Finish. With two pages they are 1 and 3.
  if (!pages_.empty() && &page == pages_.front()) return 1;
  if (!pages_.empty() && &page == pages_.back()) return 3;
  return 2;
}

void CWizSheet::Begin() {
  if (!pages_.empty()) Show(0);
}

int CWizSheet::Run() {
  // With no pages the dialog is never shown and the result is 0.
  if (pages_.empty()) return 0;
  Begin();
  return exec() == QDialog::Accepted ? kFinish : 0;
}

void CWizSheet::Show(int index) {
  active_ = index;
  stack_->setCurrentIndex(index);
  CWizPage* page = pages_[index];
  title_->setText(page->Title());
  subtitle_->setText(page->Subtitle());
  // The title is set before `OnSetActive`, and the buttons are updated again after it, in case the
  // page changed its state.
  const bool first = !shown_[index];
  shown_[index] = true;
  page->OnSetActive(first);
  UpdateButtons();
}

// First page: Next; middle pages: Back and Next; the last: Back and Finish. Next and Finish
// are pressed only when the page is complete.
void CWizSheet::UpdateButtons() {
  CWizPage* page = ActivePage();
  if (!page) return;
  const int position = Position(*page);
  const bool complete = page->IsPageComplete();
  back_->setVisible(position != 1);
  next_->setVisible(position != 3);
  finish_->setVisible(position == 3);
  next_->setEnabled(complete);
  finish_->setEnabled(complete);
  QPushButton* forward = position == 3 ? finish_ : next_;
  // The forward button is the default only while it is enabled.
  forward->setDefault(complete);
}

void CWizSheet::GoNext() {
  CWizPage* page = ActivePage();
  // `OnKillActive` is asked last, so a page hears it is being left only when the move will really
  // happen.
  if (!page || !page->IsPageComplete() || active_ + 1 >= PageCount() || !page->OnKillActive()) return;
  Show(active_ + 1);
}

void CWizSheet::GoBack() {
  CWizPage* page = ActivePage();
  if (!page || active_ == 0 || !page->OnKillActive()) return;
  Show(active_ - 1);
}

void CWizSheet::Finish() {
  CWizPage* page = ActivePage();
  // Finish checks completeness, then lets the page refuse in `OnKillActive` and `OnWizardFinish`,
  // before the dialog is accepted.
  if (!page || !page->IsPageComplete() || !page->OnKillActive() || !page->OnWizardFinish()) return;
  DiagLog().Comment("Send Wizard returned IDOK");
  accept();
}

// Enter presses the forward button only when it may be pressed; Escape is Cancel.
void CWizSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    CWizPage* page = ActivePage();
    // Enter is swallowed even when the page is incomplete, so `QDialog` cannot act on it. Escape
    // falls through to `QDialog`, which rejects.
    if (page && page->IsPageComplete()) Position(*page) == 3 ? Finish() : GoNext();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CWizSheet::done(int result) {
  StopRequests();  // a request still running ends with the wizard
  QDialog::done(result);
}

bool CWizSheet::event(QEvent* event) {
  // `HandleRunMessage` gets the first look at each event; true means it took the event.
  if (HandleRunMessage(event)) return true;
  return QDialog::event(event);
}

void CWizSheet::SubmitOp(CWizPage& page) {
  // `MakeOp` runs at submit time, so the page's state at that moment (for example `wanted_`) goes
  // into the request. `AcceptOp` is asked only when the request's turn comes.
  std::unique_ptr<CWebSvrOp> op = page.MakeOp();
  if (!op) return;
  queue_.push_back({&page, std::move(op)});
  if (!Op()) StartNext();
}

void CWizSheet::StartNext() {
  // The loop skips dropped requests and stops once one is running, because `Op()` is then set.
  while (!queue_.empty() && !Op()) {
    Waiting next = std::move(queue_.front());
    queue_.pop_front();
    if (!next.page || !next.page->AcceptOp(*next.op)) continue;  // gone, or declined
    waiting_ = next.page;
    SetOp(std::move(next.op));
    DiagLog().Comment("CWizSheet::SubmitOp: Posting WMU_RUN_OP...");
    PostRun(0);
  }
}

bool CWizSheet::IsOpDone(CWebSvrOp& op) {
  // The copy into a `QPointer` makes sure the page still exists before it is called. `waiting_` is
  // cleared first, so a request the page submits in its callback is queued and starts after the
  // deferred clear.
  if (QPointer<CWizPage> page = waiting_) {
    waiting_ = nullptr;
    page->OnOpComplete(op);
  }
  // The pump closes this request once it hears back; the next starts on the next turn.
  QTimer::singleShot(0, this, [this] {
    SetOp(nullptr);
    ClearStatus();
    StartNext();
  });
  UpdateButtons();
  return true;
}

void CWizSheet::OnOpFailed(CWebSvrOp& op) {
  // Same hand-off as `IsOpDone`: the page hears of the failure, then the next request starts on a
  // later turn.
  if (QPointer<CWizPage> page = waiting_) {
    waiting_ = nullptr;
    page->OnOpFailed(op);
  }
  QTimer::singleShot(0, this, [this] {
    SetOp(nullptr);
    StartNext();
  });
  UpdateButtons();
}

// Clears the queue and forgets the waiting page before stopping, so nothing queued starts and no
// page is called back.
void CWizSheet::StopRequests() {
  queue_.clear();
  waiting_ = nullptr;
  if (Op()) StopOp();
}
