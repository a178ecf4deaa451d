// The whole loop through the mail client, as a person does it: a mail with two PDFs written in
// a compose window, "Attestra-It" on its ribbon, one envelope at the service, the receipt in
// Tasks, the mail flagged in Deleted Items; the envelope signed, "AttestraSync-It" on Tasks, the
// receipt complete with the signed copy attached.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "foundation/config.h"
#include "foundation/credentials.h"
#include "mailclient/mailclient.h"
#include "tests/mailclient/openwindow.h"
#include "tests/mailclient/userhome.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/ui/inspectorwindow.h"
#include "platform/win/registry.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/guitest.h"
#include "tests/support/pdfbuilder.h"

namespace {

using mailtest::OpenWindow;

using vlrtest::kAnn;

class SendLoopTest : public mailtest::UserHomeTest {
 protected:
  void SetUp() override {
    PrepareHome();
    ASSERT_FALSE(HasFatalFailure());
    CConfig().SetSyncSize(true);  // the sync's small form closes by itself
    // Before the add-in: the mail client installed (its first start registers its classes) and
    // the user logged in with vlr (which writes the settings' defaults).
    ASSERT_EQ(Vlr("login"), 0) << err_;
    ASSERT_EQ(Vlr("account-settings"), 0) << err_;
    {
      MailClient installed;
      ASSERT_TRUE(installed.Start("")) << installed.Problem();
    }
    beforeRegistration_ = vlrtest::RegistryText();
    ASSERT_EQ(Vlr(std::string("regsvr '") + VLR_ADDIN + "'"), 0) << err_;
    for (const char* name : {"lease.pdf", "annex.pdf"}) {
      pdfs_.push_back(home_.Root() + "/" + name);
      vlrtest::WriteFile(pdfs_.back(), vlrtest::OnePagePdf("the " + std::string(name)));
    }
    // Whatever dialog the click shows is noted and closed: a test must not wait on one.
    watchdog_.setInterval(200);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
      // The wizard: page by page as it comes, Finish on the last.
      if (auto* modal = QApplication::activeModalWidget(); modal && modal->objectName() == "wizSheet") {
        if (auto* stack = modal->findChild<QStackedWidget*>(); stack && stack->currentWidget())
          if (pages_.empty() || pages_.back() != stack->currentWidget()->objectName().toStdString())
            pages_.push_back(stack->currentWidget()->objectName().toStdString());
        for (const char* name : {"finish", "next"})
          if (auto* b = modal->findChild<QPushButton*>(name); b && b->isVisibleTo(modal) && b->isEnabled()) {
            b->click();
            return;
          }
      }
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          modal && modal->objectName() == "sendError") {
        dialogs_.push_back(modal->findChild<QPlainTextEdit*>() ? modal->findChild<QPlainTextEdit*>()->toPlainText().toStdString()
                                                               : modal->objectName().toStdString());
        modal->reject();
      }
    });
    watchdog_.start();
  }

  std::vector<std::string> pdfs_;
  std::vector<std::string> dialogs_;
  std::vector<std::string> pages_;  // the wizard's pages as they came
  std::string beforeRegistration_;
  QTimer watchdog_;
};

TEST_F(SendLoopTest, WriteAttestraItSignSyncComplete) {
  MailClient client;
  ASSERT_TRUE(client.Start("")) << client.Problem();
  client.MainWindow()->show();

  client.NewMail();
  auto* compose = OpenWindow<outlook::ui::InspectorWindow>();
  ASSERT_NE(compose, nullptr);
  compose->findChild<QLineEdit*>("to")->setText("Bob Baker <bob@example.com>");
  compose->findChild<QLineEdit*>("subject")->setText("Lease for unit 4");
  compose->findChild<QPlainTextEdit*>("body")->setPlainText("Dear Bob, the lease and its annex.");
  for (const std::string& pdf : pdfs_) ASSERT_TRUE(compose->AttachFile(QString::fromStdString(pdf)));
  compose->Ribbon()->Button("vlrSend")->click();  // returns when the send is over
  QApplication::processEvents();

  EXPECT_TRUE(dialogs_.empty()) << dialogs_.front();
  EXPECT_EQ(pages_, (std::vector<std::string>{"pgIntroTabs", "pgMode", "pgRecips", "pgOptions"}))
      << "the wizard, between the click and the send";
  const std::vector<std::string> envelopes = sim_->EnvelopeIds();
  ASSERT_EQ(envelopes.size(), 1u) << "one envelope";
  EXPECT_EQ(OpenWindow<outlook::ui::InspectorWindow>([](auto* w) { return w->Composing(); }), nullptr)
      << "the compose window closed with its item";

  outlook::ProfileStore& store = client.MainWindow()->Explorer()->GetSession().Store();
  const auto tasks = store.DefaultFolder(outlook::olFolderTasks);
  const auto deleted = store.DefaultFolder(outlook::olFolderDeletedItems);
  ASSERT_EQ(store.ItemIds(tasks->id).size(), 1u) << "the receipt";
  ASSERT_EQ(store.ItemIds(deleted->id).size(), 1u) << "the mail";
  const auto mail = store.LoadItem(store.ItemIds(deleted->id).front());
  bool flagged = false;
  for (const auto& p : mail->userProps) flagged |= p->name == "Attestra" && p->value.AsBool();
  EXPECT_TRUE(flagged);

  // The receipt's window: its envelope's link is a fresh one-time sign-in (not saved), asked of
  // the service when it opens, through the add-in's one protocol object.
  store.PublishFormPage("IPM.Task.Attestra", "Attestra");
  client.OpenItem(store.ItemIds(tasks->id).front());
  auto* receiptWindow = OpenWindow<outlook::ui::InspectorWindow>([](auto* w) { return !w->Composing(); });
  ASSERT_NE(receiptWindow, nullptr);
  std::string link;
  for (const auto& p : receiptWindow->Inspector()->Item()->Record().userProps)
    if (p->name == "Attestra URL") link = p->value.AsText();
  EXPECT_NE(link.find("/auth/"), std::string::npos) << link;
  receiptWindow->close();
  QApplication::processEvents();

  // Bob signs; the sync on Tasks completes the receipt and attaches the signed copy.
  for (const auto& link : sim_->SigningLinks(envelopes.front())) ASSERT_EQ(sim_->Sign(link.token), "");
  client.MainWindow()->ShowFolder(tasks->id);
  client.MainWindow()->ItemList()->selectRow(0);
  client.MainWindow()->Ribbon()->Button("vlrSyncTasks")->click();
  const auto receipt = store.LoadItem(store.ItemIds(tasks->id).front());
  EXPECT_EQ(receipt->props.at("Status").AsInt(), outlook::olTaskComplete);
  bool signedCopy = false;
  for (const auto& a : receipt->attachments) signedCopy |= a->displayName.find("Signed") != std::string::npos;
  EXPECT_TRUE(signedCopy);
  client.Quit();

  // Unregistered, the add-in leaves the registry as it was before its registration: the mail
  // client's own keys, the user's settings and stored credentials kept.
  ASSERT_EQ(Vlr(std::string("regsvr -u '") + VLR_ADDIN + "'"), 0) << err_;
  const std::string after = vlrtest::RegistryText();
  EXPECT_EQ(after, beforeRegistration_);
  for (const std::string& line : {std::string("\"Host\"="), std::string("\"Credentials\"=")})
    EXPECT_NE(after.find(line), std::string::npos) << "the user's " << line << " stays";
  CCredentials kept;
  EXPECT_EQ(CConfig().GetCredentials(kept), S_OK);
  EXPECT_EQ(kept.email, kAnn.email);
}

}  // namespace
