// The sync dialog on the offscreen platform against the real simulator: every receipt of the
// folder brought up to date a row at a time, a refused envelope failing only its row, the full
// form staying open with "Close", the small one closing by itself, an empty folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "addin/sync/ui/dlgsync.h"
#include "addin/sync/ui/syncbtn.h"
#include "foundation/config.h"
#include "operations/protocol.h"
#include "platform/ui/qtwindows.h"
#include "tests/addin/sync/syncfixture.h"
#include "tests/platform/outlook/outlooktest.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/guitest.h"
#include "transport/ui/dlgerror.h"
#include "transport/webapi.h"

namespace {

using com::ComPtr;
using com::Variant;
using outlooktest::OutlookTest;
using vlrtest::Child;

using vlrtest::kAnn;

// Drives the sync dialog offscreen against the simulator. SetUp writes a small PDF into the home.
// Envelope sends that file through the command-line tool and returns the new envelope's id,
// Receipt creates an item in tasks_ tagged with that id, and Dialog builds a CDlgSync over the
// folder's items. Each test reads the widgets by object name inside a WhenTrue callback once the
// dialog is Finished, then closes it, so the assertions run on values captured before exec
// returns. SyncButtonTest wires a command-bar control to CSyncBtn and records every modal dialog
// that clicking it opens.
class SyncDialogTest : public synctest::SyncServiceTest {
 protected:
  void SetUp() override {
    SyncServiceTest::SetUp();
    // A fatal failure inside the base SetUp only returns from that function, so without this check
    // the folder lookup would run against an app_ or ns_ that was never made.
    ASSERT_FALSE(HasFatalFailure());
    tasks_ = OutlookTest::Call(ns_, "GetDefaultFolder", {Variant(13)});
    // Envelope sends this file; it lives under the home root, so it goes away with the home.
    pdf_ = home_.Root() + "/Lease.pdf";
    vlrtest::WriteFile(pdf_, "%PDF-1.4\n% the lease\n%%EOF\n");
  }
  void TearDown() override {
    // The folder reference is dropped before the base TearDown quits and resets app_.
    tasks_.Reset();
    SyncServiceTest::TearDown();
  }

  // An envelope to Bob, and a receipt of it in Tasks.
  std::string Envelope() {
    // The password and the path are single-quoted for the command line; on a non-zero exit code,
    // err_ is shown with the failure.
    EXPECT_EQ(Vlr("send --email ann@example.com --password '" + kAnn.password + "' --to 'Bob Baker <bob@example.com>' '" + pdf_ + "'"), 0)
        << err_;
    // Takes the first line of the output, skipping its first 12 characters; a first line of 12
    // characters followed by "abc" gives "abc".
    return out_.substr(12, out_.find('\n') - 12);
  }
  ComPtr<IDispatch> Receipt(const std::string& subject, const std::string& envelope) {
    ComPtr<IDispatch> task = OutlookTest::Call(app_, "CreateItem", {Variant(3)});
    // The prefixed subject is what the dialog's list shows, so the first test compares its rows
    // against "Attestra: ...".
    OutlookTest::Put(task, "Subject", Variant("Attestra: " + subject));
    // The envelope id travels as the "Attestra ID" user property; the sync finds the envelope
    // through it.
    EXPECT_EQ(CDispatcher::SetUserProp(task.Get(), "Attestra ID", envelope, true, true), S_OK);
    return task;
  }
  // Signs through the envelope's first signing link; the simulator answers an empty string on
  // success, and at(0) throws if there is no link.
  void Sign(const std::string& envelope) { ASSERT_EQ(sim_->Sign(sim_->SigningLinks(envelope).at(0).token), ""); }

  std::unique_ptr<CDlgSync> Dialog() {
    auto dialog = std::make_unique<CDlgSync>(nullptr, app_, credentials_, TheApi()->Endpoint());
    ComPtr<IDispatch> items = OutlookTest::Obj(tasks_, "Items");
    // The count is read at this moment, so receipts created after Dialog() are not part of it.
    dialog->SetItems(items, OutlookTest::Int(items, "Count"));
    return dialog;
  }

  ComPtr<IDispatch> tasks_;
  std::string pdf_;
};

TEST_F(SyncDialogTest, EveryReceiptIsUpdatedAndARefusedOneFailsAlone) {
  // The last assertion checks that the run leaves this setting as it was.
  CConfig().SetSyncSize(false);  // the full form, which stays open at the end
  // Each Envelope call overwrites out_, so each id is taken before the next send.
  const std::string signedId = Envelope(), openId = Envelope(), declinedId = Envelope();
  Sign(signedId);
  ASSERT_EQ(sim_->Decline(sim_->SigningLinks(declinedId).at(0).token, "Not this one."), "");
  // "no-such-envelope" was never made by the simulator, so that row must fail while the others
  // still succeed.
  ComPtr<IDispatch> done = Receipt("Signed", signedId), open = Receipt("Open", openId), gone = Receipt("Gone", "no-such-envelope");
  Receipt("Refused", declinedId);
  auto dialog = Dialog();
  EXPECT_EQ(dialog->windowTitle(), "Synchronizing with Attestra");
  // A QProgressBar whose maximum is 0 shows as a busy indicator rather than an empty bar.
  EXPECT_EQ(Child<QProgressBar>(dialog.get(), "id1017")->maximum(), 0) << "busy, not an empty box, before the run";
  QStringList actions;
  QString status, button;
  int bar = -1, barMax = -1;
  bool dueDateShown = true;
  // Everything is read inside the callback, before id2 is clicked; the full form would otherwise
  // wait in exec for a click that never comes.
  vlrtest::WhenTrue([&] { return dialog->Finished(); },
                    [&] {
                      auto* list = Child<QTreeWidget>(dialog.get(), "id1005");
                      for (int i = 0; i < list->topLevelItemCount(); ++i)
                        actions << list->topLevelItem(i)->text(1) + "=" + list->topLevelItem(i)->text(0);
                      status = Child<QLineEdit>(dialog.get(), "id10030")->text();
                      button = Child<QPushButton>(dialog.get(), "id2")->text();
                      bar = Child<QProgressBar>(dialog.get(), "id1017")->value();
                      barMax = Child<QProgressBar>(dialog.get(), "id1017")->maximum();
                      // Captures whether the due-date column is visible; no receipt here has a due
                      // date.
                      dueDateShown = !list->isColumnHidden(2);
                      QDir().mkpath(VLR_ARTIFACTS);
                      dialog->grab().save(QString(VLR_ARTIFACTS) + "/sync-dialog.png");
                      Child<QPushButton>(dialog.get(), "id2")->click();
                    });
  dialog->exec();
  // What became of each, in words; no due date on any, so no Due Date column.
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0].toStdString(), "Attestra: Signed=Completed, signed copy attached");
  EXPECT_EQ(actions[1].toStdString(), "Attestra: Open=In progress");
  EXPECT_TRUE(actions[2].startsWith("Attestra: Gone=Failed: ")) << actions[2].toStdString();
  EXPECT_TRUE(actions[2].contains("no-such-envelope")) << actions[2].toStdString();
  EXPECT_EQ(actions[3].toStdString(), "Attestra: Refused=Declined");
  EXPECT_FALSE(dueDateShown);
  EXPECT_EQ(status, "Synchronization is Complete");
  EXPECT_EQ(button, "Close");
  // One step per receipt: four receipts, so the bar reads 4 of 4.
  EXPECT_EQ(bar, 4);
  EXPECT_EQ(barMax, 4);
  EXPECT_TRUE(OutlookTest::Get(done, "Complete").AsBool());
  EXPECT_EQ(OutlookTest::Int(OutlookTest::Obj(done, "Attachments"), "Count"), 1);
  // The open envelope's receipt ends with Status 1, the value the button test reads as brought up
  // to date.
  EXPECT_EQ(OutlookTest::Int(open, "Status"), 1);
  EXPECT_FALSE(CConfig().GetSyncSize());  // the form as it was left
}

TEST_F(SyncDialogTest, TheSmallFormClosesByItselfAndDetailsSwitchTheForm) {
  // Selects the small form, which is expected to end without a click.
  CConfig().SetSyncSize(true);
  Receipt("Open", Envelope());
  auto dialog = Dialog();
  // There is no WhenTrue here, so exec can only return because the dialog closes itself.
  EXPECT_EQ(dialog->exec(), QDialog::Accepted);  // nobody clicks: it ends by itself
  EXPECT_FALSE(dialog->DetailsShown());
  EXPECT_EQ(Child<QPushButton>(dialog.get(), "id1000")->text(), "Details >>");
  // The same button toggles the details, and its text flips between "Details >>" and "<< Details".
  Child<QPushButton>(dialog.get(), "id1000")->click();
  EXPECT_TRUE(dialog->DetailsShown());
  EXPECT_EQ(Child<QPushButton>(dialog.get(), "id1000")->text(), "<< Details");
}

TEST_F(SyncDialogTest, AFolderWithoutReceiptsFillsTheBarAndStaysOpen) {
  CConfig().SetSyncSize(true);
  // The item has no "Attestra ID", so the folder holds nothing to sync.
  ComPtr<IDispatch> task = OutlookTest::Call(app_, "CreateItem", {Variant(3)});
  OutlookTest::Put(task, "Subject", Variant("Buy milk"));
  ASSERT_EQ(CDispatcher::CallMethod(task.Get(), "Save"), S_OK);
  auto dialog = Dialog();
  // barMax starts at -1, so if the callback never runs, the equality below fails.
  int bar = 0, barMax = -1;
  QString status;
  vlrtest::WhenTrue([&] { return dialog->Finished(); },
                    [&] {
                      bar = Child<QProgressBar>(dialog.get(), "id1017")->value();
                      barMax = Child<QProgressBar>(dialog.get(), "id1017")->maximum();
                      status = Child<QLineEdit>(dialog.get(), "id10030")->text();
                      Child<QPushButton>(dialog.get(), "id2")->click();
                    });
  dialog->exec();
  // With nothing to do, the bar must still read full rather than empty.
  EXPECT_EQ(bar, barMax);
  EXPECT_EQ(status, "Synchronization is Complete");
  EXPECT_EQ(Child<QTreeWidget>(dialog.get(), "id1005")->topLevelItemCount(), 0);
}

// The sync button on the explorer's bar: the selected receipts of the task folder on screen,
// logged in with the remembered credentials.
class SyncButtonTest : public SyncDialogTest {
 protected:
  void SetUp() override {
    SyncDialogTest::SetUp();
    // Drops the fixture's protocol so that only the one the button makes is used; the button finds
    // its login in the credentials stored in the config.
    SetTheProtocol(nullptr);  // the button makes the add-in's own
    CConfig().SetCredentials(credentials_);
    explorer_ = OutlookTest::Obj(app_, "ActiveExplorer");
    // The button acts on the explorer's current folder, which here is tasks_.
    OutlookTest::Put(explorer_, "CurrentFolder", Variant(tasks_));
    button_ = com::Make<CSyncBtn>(app_);
    ComPtr<IDispatch> bar = OutlookTest::Call(OutlookTest::Obj(explorer_, "CommandBars"), "Add",
                                              {Variant("Attestra"), Variant(1), Variant(false), Variant(true)});
    control_ = OutlookTest::Call(OutlookTest::Obj(bar, "Controls"), "Add", {Variant(1)});
    // The control is dressed first and then connected; TearDown disconnects it before releasing
    // the button.
    ASSERT_EQ(button_->DressControl(control_.Get(), false), S_OK);
    ASSERT_EQ(button_->Connect(control_.Get()), S_OK);
  }
  void TearDown() override {
    button_->Disconnect();
    button_.Reset();
    control_.Reset();
    explorer_.Reset();
    SyncDialogTest::TearDown();
  }
  // Clicks the button; the titles of the dialogs that showed (each closed as it showed).
  QStringList Click() {
    // The watch re-arms itself after each modal it handles, so every dialog that Execute opens is
    // caught in turn.
    QStringList shown;
    // Shared by the callbacks so they can tell, even after Click returns, that watching has
    // stopped; then the predicate holds at once and the callback does nothing.
    auto watching = std::make_shared<bool>(true);
    std::function<void()> watch = [this, &shown, watching, &watch] {
      vlrtest::WhenTrue([watching] { return !*watching || QApplication::activeModalWidget() != nullptr; },
                        [this, &shown, watching, &watch] {
                          if (!*watching) return;
                          QWidget* modal = QApplication::activeModalWidget();
                          // A sync dialog still working is left open, and the watch waits again,
                          // so its run completes before it is counted.
                          if (auto* sync = dynamic_cast<CDlgSync*>(modal); sync && !sync->Finished()) {
                            watch();  // let it work first
                            return;
                          }
                          shown << modal->windowTitle();
                          parents_.push_back(modal->parentWidget());
                          // An error dialog adds its detail text as a second entry after its
                          // title, but it records only one parent.
                          if (auto* error = dynamic_cast<CDlgError*>(modal)) shown << error->Detail();
                          // Rejecting closes each dialog as soon as it has been recorded, letting
                          // Execute go on.
                          qobject_cast<QDialog*>(modal)->reject();
                          watch();
                        });
    };
    watch();
    // Execute runs the button synchronously and the dialogs open inside it, which is why the watch
    // must be armed before this call.
    OutlookTest::Do(control_, "Execute");
    *watching = false;
    return shown;
  }

  ComPtr<IDispatch> explorer_, control_;
  ComPtr<CSyncBtn> button_;
  std::vector<QWidget*> parents_;  // of the dialogs that showed
};

TEST_F(SyncButtonTest, TheSelectedReceiptsAreSynchronisedAndWithoutASelectionAll) {
  CConfig().SetSyncSize(false);
  ComPtr<IDispatch> first = Receipt("First", Envelope()), second = Receipt("Second", Envelope());
  // Only the second receipt is selected, so only it should change.
  OutlookTest::Do(explorer_, "AddToSelection", {Variant(second)});
  EXPECT_EQ(Click(), QStringList{"Synchronizing with Attestra"});
  EXPECT_EQ(OutlookTest::Int(second, "Status"), 1);  // in progress: brought up to date
  EXPECT_EQ(OutlookTest::Int(first, "Status"), 0);   // not selected: as it was
  // With the selection cleared, the button syncs the whole folder.
  OutlookTest::Do(explorer_, "ClearSelection");
  EXPECT_EQ(Click(), QStringList{"Synchronizing with Attestra"});
  EXPECT_EQ(OutlookTest::Int(first, "Status"), 1);
}

// The explorer's window, when a widget shows it, is the dialogs' parent.
TEST_F(SyncButtonTest, TheDialogsParentIsTheExplorersWindow) {
  QWidget host;
  // The explorer window is found by class name and caption so that a widget can be bound to it.
  const win::HWND window = win::FindWindow("rctrl_renwnd32", OutlookTest::Text(explorer_, "Caption"));
  ASSERT_NE(window, 0u);
  // Once bound, host must be the parent of every dialog the button shows.
  BindWindowWidget(window, &host);
  CConfig().SetSyncSize(false);  // the full form, which waits to be closed
  Receipt("Parented", Envelope());
  EXPECT_EQ(Click(), QStringList{"Synchronizing with Attestra"});
  OutlookTest::Put(ns_, "Offline", Variant(true));
  // Offline, the second click shows an error dialog: two entries, title and detail, but one
  // parent, so parents_ ends with two entries in total.
  EXPECT_EQ(Click().size(), 2);
  EXPECT_EQ(parents_, (std::vector<QWidget*>{&host, &host}));
}

TEST_F(SyncButtonTest, OfflineItSaysSoAndSendsNothing) {
  ComPtr<IDispatch> receipt = Receipt("Offline", Envelope());
  OutlookTest::Put(ns_, "Offline", Variant(true));
  // Resets the simulator's request log; Request(0) below then throws because nothing was asked of
  // it.
  sim_->Reset();
  EXPECT_EQ(Click(), (QStringList{"Attestra Error", "This Attestra capability is not available when Outlook is in offline mode."}));
  EXPECT_THROW(sim_->Request(0), std::exception);  // nothing reached the service
  EXPECT_EQ(OutlookTest::Int(receipt, "Status"), 0);
}

TEST_F(SyncButtonTest, AFolderOtherThanTasksIsLeftAlone) {
  Receipt("Elsewhere", Envelope());
  // Switches the explorer to a different default folder; the button then opens no dialog at all.
  OutlookTest::Put(explorer_, "CurrentFolder", Variant(OutlookTest::Call(ns_, "GetDefaultFolder", {Variant(6)})));
  EXPECT_EQ(Click(), QStringList{});
}

}  // namespace
