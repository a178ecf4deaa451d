// The progress dialog and the step runner on the offscreen platform, running real operations
// against attestra-sim: the direct road, the browser road's four steps (the browser is a script
// that notes the address), failures, Cancel and its question.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <sstream>

#include "addin/steps/stepop.h"
#include "addin/steps/ui/dlgasktabs.h"
#include "addin/steps/ui/dlgprogress.h"
#include "addin/steps/ui/dlgsteps.h"
#include "addin/steps/ui/stepimages.h"
#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "operations/opreqstat.h"
#include "operations/opsenddoc.h"
#include "operations/protocol.h"
#include "tests/service-sim/apisession.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/guitest.h"
#include "tests/support/pdfbuilder.h"
#include "transport/ui/dlgerror.h"
#include "transport/webapi.h"

namespace {

using vlrtest::Child;

using vlrtest::kAnn;

// QIcon has no content equality, so both icons are drawn at 16 by 16 and their pixels compared. A
// row is judged by what it shows.
bool SameImage(const QIcon& a, const QIcon& b) { return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage(); }

class StepsTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    ann_ = vlrtest::ConnectApi(kAnn, &api_);
    // A fatal assertion inside ConnectApi does not stop SetUp, so SetUp checks for one here before
    // it writes the script.
    ASSERT_FALSE(HasFatalFailure());
    // The "browser": notes each address it is asked to open.
    urls_ = home_.Root() + "/opened.txt";
    // The script appends its first argument on its own line to opened.txt. OpenedUrls() therefore
    // lists every address handed over, one per line.
    const std::string browser = home_.Root() + "/browser.sh";
    vlrtest::WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + urls_ + "'\n");
    ::chmod(browser.c_str(), 0700);
    // The last argument, 1, replaces any BROWSER already set.
    setenv("BROWSER", browser.c_str(), 1);
  }
  void TearDown() override {
    // Undoes the global settings SetUp made and clears the protocol, so the next test starts
    // without them.
    unsetenv("BROWSER");
    SetTheProtocol(nullptr);
  }

  // A transaction with one document of `bytes` (a PDF when 0) for Bob.
  std::unique_ptr<OpSendDoc> Transaction(std::size_t bytes = 0) {
    const std::string file = home_.Root() + "/Lease.pdf";
    std::string content = vlrtest::OnePagePdf("The lease");
    // A nonzero size pads or cuts the PDF text to exactly that many bytes with 'x'. For example, 3
    // * 1024 * 1024 gives a 3145728-byte body.
    if (bytes) content.resize(bytes, 'x');
    vlrtest::WriteFile(file, content);
    auto txn = std::make_unique<OpSendDoc>(api_, ann_);
    CBodyPart& part = txn->AddBodyPart(nullptr, "Lease.pdf", "file:" + file);
    part.SourcePath = file;
    auto bob = std::make_unique<CRecip>();
    bob->Name = "Bob Baker";
    bob->Email = "bob@example.com";
    // ID 1 is the recipient that PlaceTabAndSend names in its add_tab request.
    bob->ID = 1;
    txn->Recipients.Append(std::move(bob));
    txn->Subject = "Lease";
    return txn;
  }

  std::string OpenedUrls() { return vlrtest::ReadFile(urls_); }

  CCredentials ann_;
  std::string api_, urls_;
};

TEST_F(StepsTest, TheProgressDialogSendsAndShowsTheBytesGoingOut) {
  // Three mebibytes keep the send going long enough for the 5 ms watcher to see values part way.
  auto txn = Transaction(3 * 1024 * 1024);
  CDlgProgress dialog(nullptr);
  dialog.SetOp(txn.get());
  std::vector<std::pair<int, QString>> seen;
  bool busyBeforeTheFirstStage = false;
  // A zero-delay timer fires on the first turn of exec()'s loop, before any stage. A QProgressBar
  // with maximum 0 shows as busy.
  QTimer::singleShot(0, [&] { busyBeforeTheFirstStage = Child<QProgressBar>(&dialog, "id1017")->maximum() == 0; });
  // Re-arms itself every 5 ms while the dialog is visible, noting the bar value and status text.
  // Once the dialog hides it stops, because it returns without rescheduling.
  std::function<void()> watch = [&] {
    if (!dialog.isVisible()) return;
    seen.emplace_back(Child<QProgressBar>(&dialog, "id1017")->value(), Child<QLineEdit>(&dialog, "id1000")->text());
    QTimer::singleShot(5, watch);
  };
  QTimer::singleShot(0, watch);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(dialog.Success());
  EXPECT_FALSE(dialog.Cancelled());
  EXPECT_FALSE(txn->EnvelopeID.empty());
  EXPECT_EQ(sim_->Envelope(txn->EnvelopeID).status, "Sent");
  EXPECT_TRUE(busyBeforeTheFirstStage) << "a bar that has not started is busy, not an empty box";
  // Part way through the body the text counts its bytes and the bar follows them.
  bool partWay = false;
  // A sample counts only if the byte counts replaced the %lu placeholders and the bar stood
  // strictly between 0 and 100.
  for (const auto& [percent, text] : seen)
    if (text.startsWith("Sending Document(s): ") && !text.contains("%lu") && percent > 0 && percent < 100)
      partWay = true;
  EXPECT_TRUE(partWay);
}

TEST_F(StepsTest, TheProgressDialogEndsWithOkOnAFailureAndWithCancelWhenCancelled) {
  auto failing = Transaction();
  // The injected fault ends the run through OK, not Cancel. Success() is false and the fault text
  // is kept on the transaction.
  sim_->InjectFault("soap:Server", "The service is down for maintenance.");
  CDlgProgress failed(nullptr);
  failed.SetOp(failing.get());
  EXPECT_EQ(failed.exec(), QDialog::Accepted);
  EXPECT_FALSE(failed.Success());
  EXPECT_NE(failing->FaultString().find("down for maintenance"), std::string::npos);

  auto txn = Transaction(2 * 1024 * 1024);
  // The injected delay and the 2 MiB body keep the send in flight, so the id2 click lands before
  // it ends.
  sim_->InjectDelay(3000);
  CDlgProgress cancelled(nullptr);
  cancelled.SetOp(txn.get());
  vlrtest::WhenModal<CDlgProgress>([](CDlgProgress* d) { Child<QPushButton>(d, "id2")->click(); });
  EXPECT_EQ(cancelled.exec(), QDialog::Rejected);
  EXPECT_TRUE(cancelled.Cancelled());
  EXPECT_FALSE(cancelled.Success());
}

class BrowserRoadTest : public StepsTest {
 protected:
  // runner_ owns the dialog so it outlives this helper. The steps come from a fresh transaction
  // and are appended in the order they are built.
  CDlgSteps* MakeRunner() {
    runner_ = std::make_unique<CDlgSteps>(nullptr);
    for (auto& step : BuildBrowserSteps(Transaction(), api_, ann_)) runner_->AppendStep(std::move(step));
    return runner_.get();
  }
  // The tree holds one top-level row per step, in step order.
  QTreeWidget* List() { return Child<QTreeWidget>(runner_.get(), "id10043"); }
  bool Shows(int step, CStepOp::Image image) { return SameImage(List()->topLevelItem(step)->icon(0), StepImages()[image]); }
  void ClickStep(int step, bool onIcon) {
    const QRect row = List()->visualItemRect(List()->topLevelItem(step));
    // Clicking on the icon means 8 pixels in from the row's left edge; otherwise the click goes 60
    // pixels right of the row's centre, on the text.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, onIcon ? QPoint(row.left() + 8, row.center().y()) : row.center() + QPoint(60, 0));
  }
  // Step 2 is "Position Tabs and Send", the step that waits for the user.
  bool Waiting() { return runner_->Steps()[2]->State == CStepOp::kWaiting; }
  // What the user does in the browser: place a tab on the page the address led to, and send.
  void PlaceTabAndSend() {
    // Only the first address noted is used. The first curl follows redirects, keeping cookies in
    // the jar, and prints the final address; the add_tab and send requests are posted there.
    std::istringstream lines(OpenedUrls());
    std::string url;
    std::getline(lines, url);
    std::string out;
    vlrtest::RunCommand("curl -s -L -c '" + home_.Root() + "/jar' -o /dev/null -w '%{url_effective}' '" + url + "'", &out);
    vlrtest::RunCommand("curl -s -o /dev/null --data 'action=add_tab&recipient=1&document=0&page=1&x=90&y=600' '" + out + "'");
    vlrtest::RunCommand("curl -s -o /dev/null --data 'action=send' '" + out + "'");
  }

  std::unique_ptr<CDlgSteps> runner_;
};

TEST_F(BrowserRoadTest, WithoutTheQuestionTheBrowserOpensAndTheBoxIsClickedToGoOn) {
  // With the question off, the browser step opens the address straight away.
  CConfig().SetAskTabs(false);
  CDlgSteps* runner = MakeRunner();
  bool checkedWhileWaiting = false;
  vlrtest::WhenTrue([&] { return runner->isVisible() && Waiting() && !OpenedUrls().empty(); },
                    [&] {
                      // While waiting, the first two steps are done, the browser step shows an
                      // empty box and the last step still shows the pending image.
                      checkedWhileWaiting = Shows(0, CStepOp::kCheckMark) && Shows(1, CStepOp::kCheckMark) &&
                                            Shows(2, CStepOp::kEmptyBox) && Shows(3, CStepOp::kLightning);
                      EXPECT_EQ(Child<QLineEdit>(runner, "id1000")->text(),
                                "Check the \"Position Tabs and Send\" step to resume.");
                      EXPECT_EQ(Child<QPushButton>(runner, "id2")->text(), "Cancel");
                      PlaceTabAndSend();
                      ClickStep(2, false);  // the text: nothing happens
                      ClickStep(3, true);   // a step that does not wait: nothing happens
                      // Gives any queued handling of the two ignored clicks time to run before the
                      // step is checked as still waiting.
                      QTest::qWait(100);
                      EXPECT_TRUE(Waiting());
                      // Only a click on the waiting step's icon resumes the run.
                      ClickStep(2, true);
                    });
  vlrtest::WhenTrue([&] { return runner->CurrentPhase() == CDlgSteps::Phase::Finished; },
                    [&] {
                      EXPECT_TRUE(Shows(3, CStepOp::kCheckMark));
                      EXPECT_EQ(Child<QLineEdit>(runner, "id1000")->text(), "Your Attestra e-signature request has been submitted!");
                      // Finished: a full bar, a status line that is no input box, and Done.
                      auto* bar = Child<QProgressBar>(runner, "id1017");
                      EXPECT_EQ(bar->maximum(), 100);
                      EXPECT_EQ(bar->value(), 100);
                      EXPECT_FALSE(Child<QLineEdit>(runner, "id1000")->hasFrame());
                      EXPECT_EQ(Child<QPushButton>(runner, "id2")->text(), "Done");
                      QDir().mkpath(VLR_ARTIFACTS);
                      runner->grab().save(QString(VLR_ARTIFACTS) + "/send-steps-finished.png");
                      Child<QPushButton>(runner, "id2")->click();  // "Done"
                    });
  EXPECT_EQ(runner->exec(), QDialog::Accepted);
  EXPECT_TRUE(checkedWhileWaiting);
  EXPECT_TRUE(runner->Success());
  const OpSendDoc& txn = TransactionOf(runner->Steps());
  // rfind(prefix, 0) == 0 is a starts-with test: the noted address begins with the simulator's
  // /auth/ path.
  EXPECT_EQ(OpenedUrls().rfind(sim_->BaseUrl() + "/auth/", 0), 0u) << OpenedUrls();
  const vlrtest::SimEnvelope env = sim_->Envelope(txn.EnvelopeID);
  EXPECT_EQ(env.status, "Sent");
  // The one tab placed by PlaceTabAndSend.
  ASSERT_EQ(env.tabs.size(), 1u);
  EXPECT_EQ(static_cast<OpReqStat&>(*runner->Steps()[3]->Op).Status().Status, "Sent");
}

TEST_F(BrowserRoadTest, NoAtTheQuestionPassesTheStepOverAndVerifies) {
  // AskTabs keeps its default here, so the question opens.
  CDlgSteps* runner = MakeRunner();
  QString prompt;
  vlrtest::WhenModal<CDlgAskTabs>([&](CDlgAskTabs* ask) {
    prompt = ask->findChild<QPlainTextEdit*>("id10055")->toPlainText();
    QDir().mkpath(VLR_ARTIFACTS);
    ask->grab().save(QString(VLR_ARTIFACTS) + "/ask-tabs.png");
    // id2 is No: the browser step is passed over (arrow) and the status step still runs. Nothing
    // is opened, and the envelope is never sent, so it stays "Created".
    Child<QPushButton>(ask, "id2")->click();
  });
  vlrtest::WhenTrue([&] { return runner->CurrentPhase() == CDlgSteps::Phase::Finished; },
                    [&] {
                      EXPECT_TRUE(Shows(2, CStepOp::kArrow));
                      EXPECT_TRUE(Shows(3, CStepOp::kCheckMark));
                      EXPECT_EQ(Child<QPushButton>(runner, "id2")->text(), "Done");
                      Child<QPushButton>(runner, "id2")->click();
                    });
  EXPECT_EQ(runner->exec(), QDialog::Accepted);
  EXPECT_EQ(prompt.toStdString(), ResText(ids::kAskTabs));
  EXPECT_EQ(OpenedUrls(), "");
  EXPECT_EQ(sim_->Envelope(TransactionOf(runner->Steps()).EnvelopeID).status, "Created");
  // Answering No does not turn the question off.
  EXPECT_TRUE(CConfig().GetAskTabs());
}

TEST_F(BrowserRoadTest, AFailedStepStopsTheRunAndCloseAsksBeforeItEnds) {
  sim_->InjectDelay(0);  // the envelope is created; the address request then fails
  sim_->InjectFault("soap:Client", "No address for you.");
  CDlgSteps* runner = MakeRunner();
  QString shown;
  vlrtest::WhenModal<CDlgError>([&](CDlgError* error) {
    shown = error->Detail();
    error->accept();
  });
  // Waits until the run has failed and the error dialog has closed. Clicking Close while the error
  // is still up would race it.
  vlrtest::WhenTrue([&] { return runner->CurrentPhase() == CDlgSteps::Phase::Failed && !QApplication::activeModalWidget()->inherits("CDlgError"); },
                    [&] {
                      EXPECT_TRUE(Shows(0, CStepOp::kCheckMark));
                      EXPECT_TRUE(Shows(1, CStepOp::kLightning));
                      // After a failure the button reads Close, and clicking it still asks the
                      // cancel question. Yes ends the run rejected, with CancelPressed() set.
                      EXPECT_EQ(Child<QPushButton>(runner, "id2")->text(), "Close");
                      vlrtest::WhenModal<QMessageBox>([](QMessageBox* box) {
                        EXPECT_EQ(box->text().toStdString(), ResText(ids::kCancelRequest));
                        box->button(QMessageBox::Yes)->click();
                      });
                      Child<QPushButton>(runner, "id2")->click();
                    });
  EXPECT_EQ(runner->exec(), QDialog::Rejected);
  EXPECT_EQ(shown, "No address for you.");
  EXPECT_FALSE(runner->Success());
  EXPECT_TRUE(runner->CancelPressed());
}

// The Cancel question holds the run: a step the user finished meanwhile waits for the answer;
// "No" lets it go on to the end. Escape asks the same question.
TEST_F(BrowserRoadTest, TheRunHoldsWhileTheCancelQuestionIsOpen) {
  CConfig().SetAskTabs(false);
  CDlgSteps* runner = MakeRunner();
  // Overwritten only inside the question's callback.
  int stageWhileAsking = -2;
  vlrtest::WhenTrue([&] { return runner->isVisible() && Waiting(); },
                    [&] {
                      vlrtest::WhenModal<QMessageBox>([&](QMessageBox* box) {
                        // The wait gives the earlier icon click's posted message time to be
                        // handled, were it not held. Step 3 still pending afterwards shows the run
                        // held.
                        QTest::qWait(200);  // the click's message has long been posted
                        stageWhileAsking = runner->Steps()[3]->State;
                        EXPECT_TRUE(Waiting());
                        box->button(QMessageBox::No)->click();
                      });
                      // The icon click is queued first and the Escape question opens before it is
                      // handled. No then lets the run finish with Success().
                      ClickStep(2, true);                      // posts "done" for the browser step...
                      QTest::keyClick(runner, Qt::Key_Escape);  // ...and the question comes first
                    });
  vlrtest::WhenTrue([&] { return runner->CurrentPhase() == CDlgSteps::Phase::Finished; },
                    [&] { Child<QPushButton>(runner, "id2")->click(); });
  EXPECT_EQ(runner->exec(), QDialog::Accepted);
  EXPECT_EQ(stageWhileAsking, CStepOp::kPending);
  EXPECT_TRUE(runner->Success());
}

// An address that is not a plain http(s) one is not handed to the browser.
TEST_F(BrowserRoadTest, OnlyAPlainHttpAddressGoesToTheBrowser) {
  struct Case {
    const char* url;
    bool ssl;
    bool ok;
  };
  const Case cases[] = {{"https://sign.example/auth/abc", true, true},   {"http://127.0.0.1:8/auth/x", false, true},
                        {"http://sign.example/auth/abc", true, false},   {"file:///etc/passwd", false, false},
                        {"https://x/a b", true, false},                 {"https://x/\"--flag", true, false},
                        {"https://x/a\nb", true, false},                {"javascript:alert(1)", false, false},
                        {"https://", true, false},                      {"", true, false}};
  for (const Case& c : cases) {
    CConfig().SetKey("SSL", c.ssl ? 1L : 0L);
    std::string problem;
    EXPECT_EQ(CheckBrowserUrl(c.url, problem), c.ok) << c.url;
    // The problem text is filled exactly when the address is refused.
    EXPECT_EQ(problem.empty(), c.ok) << c.url;
  }
}

}  // namespace
