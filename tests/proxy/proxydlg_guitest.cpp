// The agent's window on the offscreen platform, against the real simulator: one step per target,
// a refused target marked while the others go out, the final texts, and a window that ends
// before the work is done leaving everything for the next run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "foundation/config.h"
#include "foundation/tempfile.h"
#include "operations/opsenddoc.h"
#include "operations/protocol.h"
#include "proxy/agenttexts.h"
#include "proxy/broadcast.h"
#include "proxy/proxydlg.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/guitest.h"
#include "transport/webapi.h"

namespace {

using vlrtest::Child;

// The regular files under `folder`, at any depth, but for those in `apart`.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& apart) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (fs::equivalent(it->path(), apart)) it.disable_recursion_pending();
    else if (it->is_regular_file()) files.push_back(it->path().string());
  }
  return files;
}

using vlrtest::kAnn;

class ProxyDialogTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    setenv("VLR_EMAIL", kAnn.email.c_str(), 1);
    setenv("VLR_PASSWORD", kAnn.password.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VLR_EMAIL");
    unsetenv("VLR_PASSWORD");
  }

  // A broadcast prepared as the send command prepares it: three targets and a common one.
  std::string Directive() {
    SetTheProtocol(std::make_unique<CProtocol>());
    CCredentials ann;
    ann.email = kAnn.email;
    ann.password = kAnn.password;
    EXPECT_EQ(TheProtocol()->Login(ann), S_OK);
    const std::string file = home_.Root() + "/doc.pdf";
    vlrtest::WriteFile(file, "%PDF-1.4\n%%EOF\n");
    OpSendDoc op("https://unused.example/api/3.0/api.asmx", ann);
    CBodyPart& part = op.AddBodyPart(nullptr, "doc.pdf", "file:" + file);
    part.SourcePath = file;
    const char* const people[][2] = {{"Tia One", "t1@x.test"}, {"Tom Two", "t2@x.test"}, {"Ted Three", "t3@x.test"},
                                     {"Cora Common", "c@x.test"}};
    for (const auto& [name, email] : people) {
      auto r = std::make_unique<CRecip>();
      r->Name = name;
      r->Email = email;
      r->BroadcastFixed = std::string(email) == "c@x.test";
      op.Recipients.Append(std::move(r));
    }
    op.Subject = "Broadcast";
    op.Options.Broadcast = 1;
    op.Options.ReceiptType = 3;
    EXPECT_TRUE(op.PrepareData());
    std::string directive;
    EXPECT_EQ(op.WriteBroadcastDirective("00AB", "", directive), S_OK);
    for (const auto& piece : op.Pieces())
      if (!piece->IsMarker()) KeepTempFile(piece->Path());
    KeepTempFile(directive);
    SetTheProtocol(nullptr);
    return directive;
  }

  // The service refuses the second target's envelope (Tom's).
  void RefuseTom() {
    sim_->InjectDelay(0, 2);  // the agent's login and the first envelope
    sim_->InjectFault("soap:Server", "Tom is on holiday.");
  }

  // Clicks Retry in a finished run whose Retry is refused: `said` gets the error dialog's text,
  // and the window is closed after it.
  static void RetryRefused(CvlrProxyDlg& dialog, QString& said) {
    vlrtest::WhenModal<QDialog>([&dialog, &said](QDialog* error) {
      if (auto* text = error->findChild<QPlainTextEdit*>("id1000")) said = text->toPlainText();
      error->accept();
      Child<QPushButton>(&dialog, "id2")->click();
    });
    Child<QPushButton>(&dialog, "retryFailed")->click();
  }
};

TEST_F(ProxyDialogTest, ARefusedTargetIsMarkedAndTheOthersGoOut) {
  const std::string directive = Directive();
  RefuseTom();
  CvlrProxyDlg dialog(directive);
  ASSERT_TRUE(dialog.Prepare());
  EXPECT_EQ(dialog.windowTitle(), "Vellora Proxy Agent");
  auto* list = Child<QTreeWidget>(&dialog, "id10043");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Create and Send eSignature Request to Tia One.");
  QString finalText, secondText, secondTip, details;
  vlrtest::WhenTrue([&] { return dialog.CurrentPhase() == CDlgSteps::Phase::Finished; },
                    [&] {
                      finalText = Child<QLineEdit>(&dialog, "id1000")->text();
                      secondText = list->topLevelItem(1)->text(0);
                      secondTip = list->topLevelItem(1)->toolTip(0);
                      details = Child<QLabel>(&dialog, "details")->text();
                      QDir().mkpath(VLR_ARTIFACTS);
                      dialog.grab().save(QString(VLR_ARTIFACTS) + "/agent-refused-target.png");
                      Child<QPushButton>(&dialog, "id2")->click();  // "Done"
                    });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(finalText.toStdString(), agenttext::kNotCompleted);
  EXPECT_TRUE(secondText.contains("not sent: Tom is on holiday.")) << secondText.toStdString() << " / " << list->topLevelItem(2)->text(0).toStdString();
  EXPECT_EQ(secondTip, secondText);
  EXPECT_EQ(details, secondText) << "the refused target's whole reason below the list";
  EXPECT_EQ(dialog.Unsent(), 1u) << list->topLevelItem(0)->text(0).toStdString() << " / " << list->topLevelItem(2)->text(0).toStdString();
  EXPECT_EQ(sim_->EnvelopeIds().size(), 2u);
  struct stat st {};
  EXPECT_EQ(::stat(directive.c_str(), &st), 0);  // kept for the run that sends Tom's

  // The next run shows the two sent ones done and sends Tom's; then everything goes.
  CvlrProxyDlg again(directive);
  ASSERT_TRUE(again.Prepare());
  bool goneBeforeClose = false;
  std::vector<std::string> leftFiles{"not looked at"};
  vlrtest::WhenTrue([&] { return again.CurrentPhase() == CDlgSteps::Phase::Finished; },
                    [&] {
                      finalText = Child<QLineEdit>(&again, "id1000")->text();
                      // All sent: nothing waits for the window to be closed, not even an
                      // answer of the service.
                      goneBeforeClose = ::stat(directive.c_str(), &st) != 0;
                      leftFiles = FilesIn(std::getenv("TMPDIR"), sim_->DataDir());
                      Child<QPushButton>(&again, "id2")->click();
                    });
  EXPECT_EQ(again.exec(), QDialog::Accepted);
  EXPECT_EQ(finalText.toStdString(), agenttext::kSubmitted);
  EXPECT_EQ(sim_->EnvelopeIds().size(), 3u);
  EXPECT_TRUE(goneBeforeClose);
  EXPECT_TRUE(leftFiles.empty()) << leftFiles.front();
  EXPECT_NE(::stat(directive.c_str(), &st), 0);
}

// "Retry failed" sends the refused target again in the same window; nothing sent is sent
// twice, and once all are sent the button goes and the broadcast's files with it.
TEST_F(ProxyDialogTest, RetryFailedSendsTheRefusedTargetAgainInTheSameWindow) {
  const std::string directive = Directive();
  RefuseTom();
  CvlrProxyDlg dialog(directive);
  ASSERT_TRUE(dialog.Prepare());
  auto* list = Child<QTreeWidget>(&dialog, "id10043");
  auto* retry = Child<QPushButton>(&dialog, "retryFailed");
  auto* details = Child<QLabel>(&dialog, "details");
  const auto finished = [&] { return dialog.CurrentPhase() == CDlgSteps::Phase::Finished; };
  bool offeredAfterRefusal = false, offeredAtEnd = true, detailsAtEnd = true;
  std::size_t sentBeforeRetry = 0;
  QString retryText, tomAtEnd, finalText;
  vlrtest::WhenTrue(finished, [&] {
    offeredAfterRefusal = retry->isVisible();
    retryText = retry->text();
    sentBeforeRetry = sim_->EnvelopeIds().size();
    dialog.grab().save(QString(VLR_ARTIFACTS) + "/agent-retry-failed.png");
    retry->click();
    vlrtest::WhenTrue(finished, [&] {
      offeredAtEnd = retry->isVisible();
      detailsAtEnd = details->isVisible();
      tomAtEnd = list->topLevelItem(1)->text(0);
      finalText = Child<QLineEdit>(&dialog, "id1000")->text();
      Child<QPushButton>(&dialog, "id2")->click();
    });
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(offeredAfterRefusal);
  EXPECT_EQ(retryText, "&Retry failed");
  EXPECT_EQ(sentBeforeRetry, 2u);
  EXPECT_EQ(sim_->EnvelopeIds().size(), 3u) << "Tom's envelope, and only his, went out on Retry";
  EXPECT_FALSE(offeredAtEnd);
  EXPECT_FALSE(detailsAtEnd);
  EXPECT_EQ(tomAtEnd.toStdString(), agenttext::SendingTo("Tom Two"));
  EXPECT_EQ(finalText.toStdString(), agenttext::kSubmitted);
  EXPECT_EQ(dialog.Unsent(), 0u);
  struct stat st {};
  EXPECT_NE(::stat(directive.c_str(), &st), 0);
}

// Retry after another agent finished the broadcast meanwhile says so and sends nothing.
TEST_F(ProxyDialogTest, RetryAfterAnotherRunFinishedTheBroadcastSendsNothing) {
  const std::string directive = Directive();
  RefuseTom();
  CvlrProxyDlg dialog(directive);
  ASSERT_TRUE(dialog.Prepare());
  QString said;
  std::size_t sentByOther = 0;
  vlrtest::WhenTrue([&] { return dialog.CurrentPhase() == CDlgSteps::Phase::Finished; }, [&] {
    {
      CvlrProxyDlg other(directive);  // the next run, started meanwhile, sends Tom's
      if (other.Prepare()) {
        vlrtest::WhenTrue([&] { return other.CurrentPhase() == CDlgSteps::Phase::Finished; },
                          [&] { Child<QPushButton>(&other, "id2")->click(); });
        other.exec();
      }
      sentByOther = sim_->EnvelopeIds().size();
    }
    RetryRefused(dialog, said);
  });
  dialog.exec();
  EXPECT_EQ(sentByOther, 3u);
  EXPECT_EQ(sim_->EnvelopeIds().size(), 3u);
  EXPECT_TRUE(said.contains("another run finished it")) << said.toStdString();
}

// Retry while another agent holds the broadcast: said, and nothing is sent from this window.
TEST_F(ProxyDialogTest, RetryWhileAnotherAgentHoldsTheBroadcastSendsNothing) {
  const std::string directive = Directive();
  RefuseTom();
  CvlrProxyDlg dialog(directive);
  ASSERT_TRUE(dialog.Prepare());
  QString said;
  CBroadcast other;
  HRESULT otherLoaded = E_FAIL;
  vlrtest::WhenTrue([&] { return dialog.CurrentPhase() == CDlgSteps::Phase::Finished; }, [&] {
    std::string problem;
    otherLoaded = other.Load(directive, problem);  // holds the journal's lock from now on
    RetryRefused(dialog, said);
  });
  dialog.exec();
  EXPECT_EQ(otherLoaded, S_OK);
  EXPECT_EQ(sim_->EnvelopeIds().size(), 2u);
  EXPECT_EQ(said.toStdString(), "Another vlrProxy is at work on this broadcast now; it sends what is left.");
}

TEST_F(ProxyDialogTest, WithoutADirectiveItSaysSo) {
  CvlrProxyDlg dialog("");
  QString said;
  vlrtest::WhenModal<QDialog>([&](QDialog* error) {
    said = error->findChild<QPlainTextEdit*>("id1000")->toPlainText();
    error->accept();
  });
  EXPECT_FALSE(dialog.Prepare());
  EXPECT_EQ(said.toStdString(), agenttext::kNoDirective);
}

// Cancel asks the agent's own question; Yes ends the run with the rest left for the next one.
TEST_F(ProxyDialogTest, CancelAsksAndKeepsWhatIsUnsent) {
  const std::string directive = Directive();
  sim_->InjectDelay(0, 2);
  sim_->InjectDelay(3000);  // the second envelope's answer takes its time
  CvlrProxyDlg dialog(directive);
  ASSERT_TRUE(dialog.Prepare());
  QString asked;
  vlrtest::WhenTrue([&] { return sim_->EnvelopeIds().size() >= 1 && dialog.isVisible(); },
                    [&] {
                      vlrtest::WhenModal<QMessageBox>([&](QMessageBox* box) {
                        asked = box->text();
                        box->button(QMessageBox::Yes)->click();
                      });
                      Child<QPushButton>(&dialog, "id2")->click();
                    });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_EQ(asked.toStdString(), agenttext::kCancelQuestion);
  EXPECT_GE(dialog.Unsent(), 1u);
  struct stat st {};
  EXPECT_EQ(::stat(directive.c_str(), &st), 0);
}

// A login that fails does not leave the window waiting: every target fails with the reason, the
// run ends, and everything stays for a run with good credentials.
TEST_F(ProxyDialogTest, AFailedLoginEndsTheRunWithItsReason) {
  const std::string directive = Directive();
  setenv("VLR_PASSWORD", "wrong", 1);
  CvlrProxyDlg dialog(directive);
  ASSERT_TRUE(dialog.Prepare());
  auto* list = Child<QTreeWidget>(&dialog, "id10043");
  QString first;
  vlrtest::WhenTrue([&] { return dialog.CurrentPhase() == CDlgSteps::Phase::Finished; },
                    [&] {
                      first = list->topLevelItem(0)->text(0);
                      Child<QPushButton>(&dialog, "id2")->click();
                    });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(first.contains("not sent: ")) << first.toStdString();
  EXPECT_TRUE(first.contains("rejected")) << first.toStdString();
  EXPECT_EQ(dialog.Unsent(), 3u);
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
  struct stat st {};
  EXPECT_EQ(::stat(directive.c_str(), &st), 0);
}

}  // namespace
