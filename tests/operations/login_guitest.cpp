// The login dialog and the interactive login on the offscreen platform, against the real
// attestra-sim.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "operations/ui/dlglogin.h"
#include "operations/ui/protocolui.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/standin.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/testenv.h"
#include "tests/support/guitest.h"
#include "transport/ui/dlgerror.h"
#include "transport/ui/proxydialog.h"
#include "platform/ui/qtmsgwindow.h"
#include "wire/servicenames.h"
#include "foundation/ui/resstring.h"
#include "transport/userprompts.h"
#include "transport/webapi.h"

namespace {

using vlrtest::kAnn;
// The detail the error dialog must carry after a failed login. The injected 404 test below expects
// this same text, so it is shown for that failure too.
const QString kRejected =
    "Your user credentials were rejected by Attestra.  Please check these values to ensure they are correct.";

// The login dialog, noting the status pane and the progress bar after every stage it shows.
class WatchedLogin : public CDlgLogin {
 public:
  using CDlgLogin::CDlgLogin;
  // One snapshot of the status text and progress value, taken after a stage ran.
  struct Shown {
    QString text;
    int progress;
  };
  // Appended in order and never cleared, so it spans every attempt in one exec; the retry test
  // uses its size as a marker.
  std::vector<Shown> shown;

 protected:
  // Only events that CWinMsgEvent::From recognises add a snapshot. The base handler runs first, so
  // the snapshot shows what that stage set.
  bool event(QEvent* e) override {
    const bool isRun = CWinMsgEvent::From(e) != nullptr;
    const bool handled = CDlgLogin::event(e);
    if (isRun) shown.push_back({StatusText(), ProgressValue()});
    return handled;
  }
};

// The texts shown, each once (a stage that waits for the network shows its text again).
std::vector<QString> Texts(const std::vector<WatchedLogin::Shown>& shown) {
  // Drops only consecutive repeats: {A, A, B, A} gives {A, B, A}, so a stage that comes back after
  // another still shows up twice.
  std::vector<QString> texts;
  for (const auto& s : shown)
    if (texts.empty() || texts.back() != s.text) texts.push_back(s.text);
  return texts;
}

void Type(QWidget* dialog, const char* field, const QString& text) {
  // Does nothing when no line edit has that object name, so a renamed field surfaces as a failed
  // later expectation.
  if (auto* edit = vlrtest::Child<QLineEdit>(dialog, field)) edit->setText(text);
}

void Click(QWidget* dialog, const char* button) {
  // QAbstractButton covers both the push buttons and the check boxes in these dialogs.
  if (auto* b = vlrtest::Child<QAbstractButton>(dialog, button)) b->click();
}

class LoginDialogTest : public vlrtest::SimHomeTest {
 protected:
  // Prompts are cleared on both sides of each test, and a CProtocolUI is installed as the global
  // protocol so that Login may show dialogs; TearDown removes it for later tests.
  void SetUp() override {
    SetTransportPrompts(nullptr);
    StartSim({kAnn});
    SetTheProtocol(std::make_unique<CProtocolUI>());
  }
  void TearDown() override {
    SetTheProtocol(nullptr);
    SetTransportPrompts(nullptr);
  }

  // Tests that build a dialog directly connect first, because the dialog is given TheApi().
  void ConnectCredential() { ASSERT_EQ(TheProtocol()->Connect(sim_->CredentialUrl()), S_OK); }

  // Only email and password are set; the account fields start empty, so the tests can check that a
  // login filled them.
  static CCredentials Record(std::string email, std::string password) {
    CCredentials c;
    c.email = std::move(email);
    c.password = std::move(password);
    return c;
  }

};

// The dialog is built from TheApi() and run with exec(); the modal callback clicks id1, and exec()
// returns Accepted once the six stages have run.
TEST_F(LoginDialogTest, ASuccessfulLoginShowsTheSixStagesAndCloses) {
  ConnectCredential();
  WatchedLogin dialog(TheApi());
  EXPECT_EQ(dialog.windowTitle(), "Attestra Login");
  dialog.SetCredentials(Record("ann@example.com", kAnn.password));
  vlrtest::WhenModal<WatchedLogin>([](WatchedLogin* d) {
    // id10026 is hidden before any run starts.
    EXPECT_TRUE(vlrtest::Child<QWidget>(d, "id10026")->isHidden());
    Click(d, "id1");
  });
  ASSERT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(Texts(dialog.shown), (std::vector<QString>{"Preparing Data", "Connecting to Attestra", "Requesting Login",
                                                        "Receiving Response", "Confirming Result", "User Logged In"}));
  // Collapsed in the same way as Texts: one progress step per stage, from 1 to 6.
  std::vector<int> progress;
  for (const auto& s : dialog.shown)
    if (progress.empty() || progress.back() != s.progress) progress.push_back(s.progress);
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(dialog.Credentials().accountId, "1001");
  EXPECT_EQ(dialog.Credentials().userId, "u-ann");
}

TEST_F(LoginDialogTest, AFailedStatusShowsTheFallbackTextAndLeavesTheDialogOpen) {
  ConnectCredential();
  // The sim answers with HTTP 404; the detail shown is still kRejected.
  sim_->InjectStatus(404);
  WatchedLogin dialog(TheApi());
  dialog.SetCredentials(Record("ann@example.com", kAnn.password));
  QString detail;
  vlrtest::WhenModal<WatchedLogin>([](WatchedLogin* d) { Click(d, "id1"); });
  vlrtest::WhenModal<CDlgError>([&](CDlgError* e) {
    EXPECT_EQ(e->windowTitle(), "Attestra Error");
    EXPECT_EQ(vlrtest::Child<QLabel>(e, "id10048")->text(),
              "The current Attestra operation could not be performed successfully.");
    EXPECT_TRUE(vlrtest::Child<QPlainTextEdit>(e, "id1000")->isReadOnly());
    detail = e->Detail();
    Click(e, "id1");
    // Waits until the error dialog is gone and the login dialog is the active modal again with
    // Stage -1, meaning no run is under way. It then checks the dialog was reset (progress 0,
    // empty status, still visible, not normal) and rejects it to end exec.
    vlrtest::WhenTrue([&] { return QApplication::activeModalWidget() == &dialog && dialog.Stage() == -1; },
                      [&] {
                        EXPECT_EQ(dialog.ProgressValue(), 0);
                        EXPECT_EQ(dialog.StatusText(), "");
                        EXPECT_TRUE(dialog.isVisible());
                        EXPECT_FALSE(dialog.IsNormal());
                        dialog.reject();
                      });
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_EQ(detail, kRejected);
  // A failed login leaves the account unfilled.
  EXPECT_EQ(dialog.Credentials().accountId, "");
}

// A failed attempt leaves the dialog open; the next attempt is a fresh run: its stages show
// their own texts, and when it succeeds the dialog closes at once (one OK, one login).
TEST_F(LoginDialogTest, AfterAFailedAttemptTheNextRunIsAFreshOne) {
  ConnectCredential();
  WatchedLogin dialog(TheApi());
  // The empty password makes the first attempt fail before anything is sent.
  dialog.SetCredentials(Record("ann@example.com", ""));
  QString detail;
  size_t secondRunStart = 0;
  vlrtest::WhenModal<WatchedLogin>([](WatchedLogin* d) { Click(d, "id1"); });
  vlrtest::WhenModal<CDlgError>([&](CDlgError* e) {
    detail = e->Detail();
    e->accept();
    vlrtest::WhenTrue([&] { return QApplication::activeModalWidget() == &dialog && dialog.Stage() == -1; },
                      [&] {
                        EXPECT_FALSE(dialog.IsNormal());
                        // Marks where the second run's snapshots begin in shown.
                        secondRunStart = dialog.shown.size();
                        Type(&dialog, "id1001", QString::fromStdString(kAnn.password));
                        Click(&dialog, "id1");
                      });
  });
  ASSERT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(detail, kRejected);
  EXPECT_EQ(dialog.Credentials().accountId, "1001");
  ASSERT_GT(dialog.shown.size(), secondRunStart);
  // The offset is cast to a signed type for the iterator arithmetic.
  const std::vector<WatchedLogin::Shown> second(dialog.shown.begin() + static_cast<long>(secondRunStart),
                                                dialog.shown.end());
  // No failure text carried over from the first run appears in the second.
  for (const auto& shown : second) EXPECT_NE(shown.text, "Operation Failed!");
  EXPECT_EQ(second.back().text, "User Logged In");
  // One login went out: the empty attempt failed before sending, the second sent once.
  EXPECT_NE(sim_->Request().body.find(kAnn.password), std::string::npos);
  // Requests(2) throws because the sim received only one request.
  EXPECT_THROW(sim_->Requests(2), std::runtime_error);
}

TEST_F(LoginDialogTest, StoredCredentialsThatWorkShowNoDialog) {
  // The stored credentials that Login finds without asking.
  CConfig().SetCredentials(Record("ann@example.com", kAnn.password));
  // A watcher that closes any dialog that shows up, until the login has returned.
  auto done = std::make_shared<bool>(false);
  // Shared pointers let the callbacks own the flags, so nothing they read goes out of scope if
  // they run after the test body.
  auto shown = std::make_shared<bool>(false);
  vlrtest::WhenTrue([done] { return *done || QApplication::activeModalWidget() != nullptr; },
                    [done, shown] {
                      // Once the login has returned the watcher does nothing, even if a dialog is
                      // modal.
                      if (*done) return;
                      *shown = true;
                      // Rejecting would make Login fail, so any dialog shows both here and in
                      // shown.
                      qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject();
                    });
  CCredentials record;
  // The record starts empty and is filled from the stored credentials.
  EXPECT_EQ(TheProtocol()->Login(record), S_OK);
  *done = true;
  EXPECT_FALSE(*shown);
  EXPECT_EQ(record.email, "ann@example.com");
  EXPECT_EQ(record.accountId, "1001");
  EXPECT_EQ(record.accountName, "Acme Legal");
}

// Rejected stored credentials prefill the dialog; Cancel makes Login return 1223 and empties the
// caller's record.
TEST_F(LoginDialogTest, RejectedStoredCredentialsFillTheDialogAndCancelGives1223) {
  CConfig().SetCredentials(Record("ann@example.com", "outdated"));
  QString email, password;
  // Starts true so that reading false proves the box was shown unchecked, even though credentials
  // were stored.
  bool remember = true;
  vlrtest::WhenModal<CDlgLogin>([&](CDlgLogin* d) {
    email = vlrtest::Child<QLineEdit>(d, "id1000")->text();
    password = vlrtest::Child<QLineEdit>(d, "id1001")->text();
    remember = vlrtest::Child<QCheckBox>(d, "id1002")->isChecked();
    EXPECT_EQ(vlrtest::Child<QLineEdit>(d, "id1001")->echoMode(), QLineEdit::Password);
    Click(d, "id2");
  });
  // The caller's own values check that a cancelled login clears them rather than leaving them.
  CCredentials record = Record("caller@example.com", "caller");
  record.accountId = "old";
  EXPECT_EQ(TheProtocol()->Login(record), 1223);
  EXPECT_EQ(email, "ann@example.com");
  EXPECT_EQ(password, "outdated");
  EXPECT_FALSE(remember);
  EXPECT_EQ(record.email, "");
  EXPECT_EQ(record.password, "");
  EXPECT_EQ(record.accountId, "");
}

TEST_F(LoginDialogTest, AFirstLoginStartsFromTheProfileAddressAndCanBeRemembered) {
  // The mail profile's user is an Exchange user whose SMTP address is Ann's.
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  {
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
    // The store is opened in an inner scope, so it is closed before Login reads the profile.
    outlook::Directory dir(*store);
    dir.EnableExchange("Vellora");
    // The user's only proxy is an "SMTP:" address, and that address is what the dialog offers as
    // the email.
    dir.SetCurrentUser(dir.AddUser({0, "Ann Archer", "aarcher", "", 0, "", "", {"SMTP:ann@example.com"}}).id);
  }
  vlrtest::WhenModal<CDlgLogin>([](CDlgLogin* d) {
    EXPECT_EQ(vlrtest::Child<QLineEdit>(d, "id1000")->text(), "ann@example.com");
    EXPECT_EQ(vlrtest::Child<QLineEdit>(d, "id1001")->text(), "");
    Type(d, "id1001", QString::fromStdString(kAnn.password));
    // Ticking id1002 is what makes the login save the credentials read back below.
    vlrtest::Child<QCheckBox>(d, "id1002")->setChecked(true);
    Click(d, "id1");
  });
  CCredentials record;
  ASSERT_EQ(TheProtocol()->Login(record), S_OK);
  EXPECT_EQ(record.accountId, "1001");
  CCredentials stored;
  ASSERT_EQ(CConfig().GetCredentials(stored), S_OK);
  EXPECT_EQ(stored.email, "ann@example.com");
  EXPECT_EQ(stored.password, kAnn.password);
}

// There is no profile here, so the email starts empty and is typed in.
TEST_F(LoginDialogTest, AWrongPasswordThenTheRightOneLogsIn) {
  QString detail;
  vlrtest::WhenModal<CDlgLogin>([](CDlgLogin* d) {
    EXPECT_EQ(vlrtest::Child<QLineEdit>(d, "id1000")->text(), "");  // no mail profile to ask
    Type(d, "id1000", "ann@example.com");
    Type(d, "id1001", "wrong");
    Click(d, "id1");
  });
  vlrtest::WhenModal<CDlgError>([&](CDlgError* e) {
    detail = e->Detail();
    e->accept();
    // The dialog is not held by the test, so both callbacks look up the active modal each time;
    // dynamic_cast gives null for any other widget.
    vlrtest::WhenTrue(
        [] {
          auto* d = dynamic_cast<CDlgLogin*>(QApplication::activeModalWidget());
          return d && d->Stage() == -1;
        },
        [] {
          auto* d = dynamic_cast<CDlgLogin*>(QApplication::activeModalWidget());
          Type(d, "id1001", QString::fromStdString(kAnn.password));
          Click(d, "id1");
        });
  });
  CCredentials record;
  ASSERT_EQ(TheProtocol()->Login(record), S_OK);
  EXPECT_EQ(detail, kRejected);
  EXPECT_EQ(record.accountId, "1001");
  CCredentials stored;
  // The remember box was never ticked, so nothing was stored.
  EXPECT_NE(CConfig().GetCredentials(stored), S_OK);  // not asked to remember
}

TEST_F(LoginDialogTest, AProxyChallengeAsksInADialogAndSendsAgain) {
  // The sim first answers with a 407 proxy challenge.
  sim_->InjectStatus(407);
  vlrtest::WhenModal<CDlgLogin>([](CDlgLogin* d) {
    Type(d, "id1000", "ann@example.com");
    Type(d, "id1001", QString::fromStdString(kAnn.password));
    Click(d, "id1");
  });
  bool asked = false;
  // The proxy dialog is filled and accepted; the login is then sent again and succeeds.
  vlrtest::WhenModal<CDlgProxyAuth>([&](CDlgProxyAuth* p) {
    asked = true;
    Type(p, "proxyUser", "proxyuser");
    Type(p, "proxyPassword", "proxy pass");
    p->accept();
  });
  CCredentials record;
  ASSERT_EQ(TheProtocol()->Login(record), S_OK);
  EXPECT_TRUE(asked);
  EXPECT_EQ(record.accountId, "1001");
}

}  // namespace
