// The pump, its status bar and the error dialog on the offscreen platform, with operations
// against the real attestra-sim.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <memory>

#include "foundation/config.h"
#include "operations/oplogin.h"
#include "operations/protocol.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/testenv.h"
#include "tests/support/guitest.h"
#include "transport/ui/dlgerror.h"
#include "transport/ui/pumpop.h"
#include "foundation/ui/resstring.h"
#include "transport/webapi.h"

namespace {

using vlrtest::kAnn;

// A dialog that pumps one operation and can keep it after stage 5 (as the synchronisation
// dialog does) or take its result and end.
class PumpHost : public QDialog, public CPumpOp {
 public:
  // The layout exists before Attach, so the pump's status bar can be added after the label, as the
  // status-bar test checks.
  explicit PumpHost(CWebSvrAPI* api) : CPumpOp(api) {
    new QVBoxLayout(this);
    layout()->addWidget(new QLabel("working", this));
    resize(400, 120);
    fallbackErrorId_ = ids::kCredentialsRejected;
  }
  // Counts the calls. When done is false, the pump keeps the operation after stage 5.
  bool IsOpDone(CWebSvrOp&) override {
    ++asked;
    return done;
  }
  bool event(QEvent* e) override {
    // Each WMU_RUN_OP stage is recorded from wParam before HandleRunMessage takes the message.
    // Every other event goes to QDialog.
    if (const CWinMsgEvent* m = CWinMsgEvent::From(e); m && m->message == WMU_RUN_OP) stages.push_back(int(m->wParam));
    if (HandleRunMessage(e)) return true;
    return QDialog::event(e);
  }
  void CloseAtEnd() { closeAtEnd_ = true; }
  bool done = true;
  int asked = 0;
  std::vector<int> stages;
};

class PumpTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    SetTheProtocol(std::make_unique<CProtocol>());
    ASSERT_EQ(TheProtocol()->Connect(sim_->CredentialUrl()), S_OK);
  }
  void TearDown() override { SetTheProtocol(nullptr); }

  std::unique_ptr<OpLogin> Login() {
    auto op = std::make_unique<OpLogin>(TheApi()->Endpoint());
    op->Credentials().email = kAnn.email;
    op->Credentials().password = kAnn.password;
    return op;
  }

};

TEST(ErrorDialog, ShowsItsTextAndTheDetail) {
  CDlgError dialog(nullptr);
  dialog.SetDetail("Envelope not found.");
  EXPECT_EQ(dialog.windowTitle(), "Attestra Error");
  EXPECT_EQ(vlrtest::Child<QLabel>(&dialog, "id10048")->text(),
            "The current Attestra operation could not be performed successfully.");
  auto* detail = vlrtest::Child<QPlainTextEdit>(&dialog, "id1000");
  EXPECT_EQ(detail->toPlainText(), "Envelope not found.");
  EXPECT_TRUE(detail->isReadOnly());
  QWidget* focused = nullptr;
  // The callback runs once exec shows the dialog modal. Clicking "id1" makes exec return Accepted,
  // and the focus is read while the dialog is still up.
  vlrtest::WhenModal<CDlgError>([&](CDlgError* d) {
    focused = d->focusWidget();
    QDir().mkpath(VLR_ARTIFACTS);
    d->grab().save(QString(VLR_ARTIFACTS) + "/error-dialog.png");
    vlrtest::Child<QPushButton>(d, "id1")->click();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(focused, vlrtest::Child<QPushButton>(&dialog, "id1")) << "the detail is read, not typed into";
}

TEST(StringTable, HoldsTheTextsOfThePump) {
  EXPECT_EQ(LoadResString(9015), "Operation Failed!");
  EXPECT_EQ(LoadResString(9020),
            "Your user credentials were rejected by Attestra.  Please check these values to ensure they are correct.");
  // Id 9013 is a single space, and an unknown id such as 1 gives an empty string.
  EXPECT_EQ(LoadResString(9013), " ");
  EXPECT_EQ(LoadResString(1), "");
}

TEST_F(PumpTest, TheStatusBarSitsAtTheBottomWithTheProgressInHalfTheWidth) {
  PumpHost host(TheApi());
  host.show();
  host.Attach(&host);
  auto* bar = vlrtest::Child<QStatusBar>(&host, "pumpStatusBar");
  auto* progress = vlrtest::Child<QProgressBar>(&host, "pumpProgress");
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 6);
  EXPECT_EQ(progress->value(), 0);
  // The progress bar takes half the width minus 8. At 600 pixels that is 292, applied only after
  // processEvents lets the layout run.
  EXPECT_EQ(progress->width(), host.width() / 2 - 8);
  host.resize(600, 160);
  QApplication::processEvents();
  EXPECT_EQ(progress->width(), 600 / 2 - 8);
  EXPECT_EQ(host.layout()->itemAt(host.layout()->count() - 1)->widget(), bar);
}

TEST_F(PumpTest, AnOwnerThatIsNotDoneKeepsTheOperationAfterStageFive) {
  PumpHost host(TheApi());
  host.done = false;
  host.show();
  host.Attach(&host);
  host.SetOp(Login());
  host.PostRun(0);
  // The dialog ends only after stage 5 has asked IsOpDone. The operation is still held afterwards,
  // with the account filled in by the simulator.
  vlrtest::WhenTrue([&] { return host.Stage() == 5 && host.asked > 0; },
                    [&] { host.reject(); });
  host.exec();
  ASSERT_NE(host.Op(), nullptr);
  EXPECT_EQ(host.Op()->ResultCode(), S_OK);
  EXPECT_EQ(static_cast<OpLogin*>(host.Op())->Credentials().accountId, "1001");
  EXPECT_EQ(host.stages.back(), 5);
}

TEST_F(PumpTest, AWaitingStageGivesTheEventLoopBack) {
  // With a 500 ms delay, stage 3 posts itself more than once. The 5 ms ticker still firing shows
  // the event loop ran in between.
  sim_->InjectDelay(500);
  PumpHost host(TheApi());
  // With CloseAtEnd the pump accepts the dialog when the operation finishes, so exec returns
  // Accepted.
  host.CloseAtEnd();
  host.show();
  host.Attach(&host);
  host.SetOp(Login());
  host.PostRun(0);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  EXPECT_EQ(host.exec(), QDialog::Accepted);
  int stageThree = 0;
  for (int s : host.stages) stageThree += s == 3;
  EXPECT_GT(stageThree, 1);
  EXPECT_GT(ticks, 0);
}

}  // namespace
