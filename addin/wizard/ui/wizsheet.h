#pragma once
// The send wizard: a dialog of pages with Back, Next, Finish and Cancel, and a status bar that
// shows the service request a page is waiting for. The sheet holds what the pages edit (the
// chosen blueprint or template, the recipients lent by the send command, the envelope options)
// and runs the pages' requests one at a time: a request asked for while another runs waits its
// turn, and Finish or Cancel stops a running one first.
#include <QDialog>
#include <QPointer>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "model/parameterrows.h"
#include "foundation/credentials.h"
#include "model/bluepers.h"
#include "model/blueprint.h"
#include "model/recipient.h"
#include "model/template.h"
#include "operations/opgasl.h"
#include "transport/ui/pumpop.h"

class CWizSheet;
class QLabel;
class QPushButton;
class QStackedWidget;

// What the wizard decides (the pages edit it; the send command takes it over after Finish).
struct CWizData {
  static constexpr int kModeFree = 0, kModeBrowser = 1, kModeGoverned = 2;
  int SendMode = kModeFree;
  bool SequenceSignatures = false;
  // The governing definition: the working blueprint or the downloaded template; none in modes
  // 0 and 1.
  CTransaction* Chosen = nullptr;
  // The mail's recipients as the send command read them, and the working copy the pages edit:
  // a chosen blueprint is applied to it, a template adds its fixed recipients to it.
  CBlueprint Mail;
  CBlueprint WorkingBlueprint;
  std::unique_ptr<CTemplate> Template;  // the downloaded template, owned here
  CParameterRows Parameters;            // the template's parameters
  CBluepers Library;
  int ExpireDays = 0, WarnDays = 0, RemindDays = 0, ResendDays = 0;  // the warning: days before expiry
  CAcctSets AccountSettings;
  bool AccountSettingsRead = false;
  bool Broadcast = false;
  std::string BroadcastRole;
  std::string ReceiptTags, ReceiptSubject;
  std::string MailSubject;  // the mail's, for the receipt subject line

  // The working copy again as the mail has it (no blueprint applied, no template's recipients).
  void ResetWorking();
  // The library's blueprint of that name applied to the mail's recipients becomes the working
  // copy and the governing definition, its attribute rows built; false (nothing changes) when
  // it is not there or does not apply.
  bool ApplyBlueprint(const std::string& name);
  CRecipList& Recipients() { return WorkingBlueprint.Recipients; }
  // The roles of the governing definition; none without one.
  const CRoleList* Roles() const { return Chosen ? &Chosen->Roles : nullptr; }
};

// A page of the wizard. Its position (first, middle, last) decides the buttons.
class CWizPage : public QWidget {
 public:
  explicit CWizPage(CWizSheet& sheet, QString title, QString subtitle = {});

  CWizSheet& Sheet() const { return sheet_; }
  CWizData& Data() const;
  const QString& Title() const { return title_; }
  const QString& Subtitle() const { return subtitle_; }

  // The page is shown: `first` the first time.
  virtual void OnSetActive(bool first);
  // The page is left by Next or Back; false keeps it.
  virtual bool OnKillActive() { return true; }
  // Finish was pressed on this page (after OnKillActive); false keeps the wizard open.
  virtual bool OnWizardFinish() { return true; }
  // Next (or Finish) may be pressed.
  virtual bool IsPageComplete() const { return true; }

  // The request this page waits for (made when the page asks the sheet for one); none: nothing.
  virtual std::unique_ptr<CWebSvrOp> MakeOp() { return nullptr; }
  // The request is about to run for this page: false drops it.
  virtual bool AcceptOp(CWebSvrOp&) { return true; }
  // The request finished well: the page takes what it needs.
  virtual void OnOpComplete(CWebSvrOp&) {}
  // The request failed (the error was shown).
  virtual void OnOpFailed(CWebSvrOp&) {}

 private:
  CWizSheet& sheet_;
  QString title_, subtitle_;
};

// An introduction page with its "Don't show me this explanation again." box.
class CPgIntro : public CWizPage {
 public:
  // `templates`: the page that comes before the template page (otherwise the mode page's).
  CPgIntro(CWizSheet& sheet, bool templates);
  bool DontShowAgain() const;

 private:
  class QCheckBox* dontShow_;
};

class CWizSheet : public QDialog, public CPumpOp {
 public:
  static constexpr int kFinish = 12325;  // what a finished wizard returns

  CWizSheet(CWebSvrAPI* api, CCredentials credentials, QWidget* parent = nullptr);
  ~CWizSheet() override;

  CWizData& Data() { return data_; }
  const CCredentials& Credentials() const { return credentials_; }
  // The pages in order; the sheet owns them.
  void AddPage(CWizPage* page);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  CWizPage* Page(int index) const { return pages_.at(index); }
  CWizPage* ActivePage() const;
  // 1 first, 2 middle, 3 last.
  int Position(const CWizPage& page) const;

  // Runs the wizard: kFinish, or 0 when the user left it.
  int Run();
  // Shows the first page (Run begins so); for a sheet shown without its own event loop.
  void Begin();
  // The buttons follow the active page's completeness.
  void UpdateButtons();

  // The page's request, run once the running one (if any) is done. The page declines it in
  // AcceptOp, or it is dropped when the page is gone by its turn.
  void SubmitOp(CWizPage& page);
  bool Busy() const { return Op() != nullptr || !queue_.empty(); }

  QPushButton* BackButton() const { return back_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* FinishButton() const { return finish_; }
  QPushButton* CancelButton() const { return cancel_; }

  bool IsOpDone(CWebSvrOp& op) override;
  void OnOpFailed(CWebSvrOp& op) override;

 protected:
  bool event(QEvent* event) override;
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Show(int index);
  void GoNext();
  void GoBack();
  void Finish();
  void StartNext();
  void StopRequests();

  CCredentials credentials_;
  CWizData data_;
  std::vector<CWizPage*> pages_;
  std::vector<bool> shown_;
  int active_ = -1;
  QStackedWidget* stack_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QPushButton *back_ = nullptr, *next_ = nullptr, *finish_ = nullptr, *cancel_ = nullptr;
  struct Waiting {
    QPointer<CWizPage> page;
    std::unique_ptr<CWebSvrOp> op;
  };
  std::deque<Waiting> queue_;
  QPointer<CWizPage> waiting_;  // the page of the running request
  bool finishing_ = false;
};
