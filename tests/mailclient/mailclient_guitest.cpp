// The mail client with the add-in loaded as a person meets it: the main window with the
// add-in's ribbon, a compose window with its send button, a receipt's window. The windows are
// drawn offscreen and kept as pictures (tests/artifacts) to be looked at.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "mailclient/mailclient.h"
#include "tests/mailclient/openwindow.h"
#include "platform/outlook/events.h"
#include "platform/outlook/item.h"
#include "platform/outlook/ui/inspectorwindow.h"
#include "platform/ui/qtwindows.h"
#include "platform/win/windows.h"
#include "tests/platform/outlook/outlooktest.h"
#include "tests/support/guitest.h"

namespace {

using mailtest::OpenWindow;

using namespace outlooktest;

void Keep(QWidget* window, const char* name) {
  QDir().mkpath(VLR_ARTIFACTS);
  window->grab().save(QString(VLR_ARTIFACTS) + "/" + name + ".png");
}

template <int V>
class MailClientTestOf : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    std::string err;
    ASSERT_EQ(vlrtest::RunCommand(std::string(VLR_PROGRAM) + " regsvr '" + VLR_ADDIN + "'", nullptr, &err), 0) << err;
    // What a person's mailbox holds: a received mail, a receipt in Tasks.
    ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
    Put(mail, "Subject", Variant("Lease for unit 4"));
    Put(mail, "Body", Variant("Please find the lease attached."));
    ASSERT_EQ(outlook::DeliverToInbox(mail.Get(), "Carla Diaz", "carla@example.com"), S_OK);
    ComPtr<IDispatch> task = Call(app_, "CreateItem", {Variant(3)});
    Put(task, "Subject", Variant("Attestra Receipt: Lease for unit 4"));
    Put(task, "PercentComplete", Variant(50));
    Put(task, "Status", Variant(1));
    Do(task, "Save");
  }
  int Version() const override { return V; }
};

using MailClientTest = MailClientTestOf<16>;
using MailClient12Test = MailClientTestOf<12>;

TEST_F(MailClientTest, TheMainWindowShowsTheAddinsRibbonAndAComposeWindowItsSendButton) {
  MailClient client;
  ASSERT_TRUE(client.Start("")) << client.Problem();
  outlook::ui::ExplorerWindow* main = client.MainWindow();
  main->show();
  EXPECT_EQ(client.Host().LoadedAddins(), std::vector<std::string>{"Attestra.OutlookAddin"});
  EXPECT_EQ(main->Items()->rowCount(), 1) << "the Inbox's mail";

  outlook::ProfileStore& store = main->Explorer()->GetSession().Store();
  Keep(main, "main-inbox");

  // Tasks: the add-in's sync button on the Home tab, the receipt in the list.
  main->ShowFolder(store.DefaultFolder(outlook::olFolderTasks)->id);
  QToolButton* sync = main->Ribbon()->Button("vlrSyncTasks");
  ASSERT_NE(sync, nullptr);
  EXPECT_TRUE(sync->isVisibleTo(main));
  EXPECT_EQ(sync->text(), "AttestraSync-It");
  EXPECT_EQ(main->Items()->rowCount(), 1);
  EXPECT_EQ(main->Items()->data(main->Items()->index(0, 2), Qt::DisplayRole).toString(), "In Progress");
  EXPECT_FALSE(main->Ribbon()->Button("vlrSyncContacts")->isVisibleTo(main)) << "the Contacts tab is not shown";
  Keep(main, "main-tasks");

  // A new mail: its window carries the add-in's send button with the add-in's picture.
  client.NewMail();
  auto* compose = OpenWindow<outlook::ui::InspectorWindow>();
  ASSERT_NE(compose, nullptr);
  EXPECT_TRUE(compose->Composing());
  QToolButton* send = compose->Ribbon()->Button("vlrSend");
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->text(), "Attestra-It");
  EXPECT_FALSE(send->icon().isNull());
  compose->findChild<QLineEdit*>("to")->setText("Bob Baker");
  compose->findChild<QLineEdit*>("subject")->setText("Lease for unit 4");
  compose->findChild<QPlainTextEdit*>("body")->setPlainText("Dear Bob,\n\nthe lease, for your signature.");
  ASSERT_TRUE(compose->AttachFile(QString::fromStdString(MakeFile("lease.pdf", 2000))));
  compose->PushToItem();
  EXPECT_EQ(compose->Inspector()->Item()->RecipientText(outlook::olTo), "Bob Baker");
  Keep(compose, "compose");
  compose->Save();
  compose->close();
  QApplication::processEvents();
  EXPECT_EQ(OpenWindow<outlook::ui::InspectorWindow>(), nullptr);

  // A draft another program wrote, with an address of its own: opened and written back (as a
  // button of the ribbon does before it runs), its recipient keeps the address.
  ComPtr<IDispatch> draft = Call(app_, "CreateItem", {Variant(0)});
  Put(draft, "Subject", Variant("Offer"));
  {
    auto& recipients = static_cast<outlook::ItemObject*>(draft.Get())->Record().recipients;
    auto bob = std::make_shared<outlook::RecipientRecord>();
    bob->name = "Dora Diaz";
    bob->addressType = "SMTP";
    bob->address = "dora@elsewhere.example";
    bob->resolved = true;
    recipients.push_back(bob);
  }
  Do(draft, "Save");
  Do(draft, "Display");
  auto* reopened = OpenWindow<outlook::ui::InspectorWindow>();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->findChild<QLineEdit*>("to")->text(), "Dora Diaz <dora@elsewhere.example>");
  reopened->PushToItem();
  ASSERT_EQ(reopened->Inspector()->Item()->Record().recipients.size(), 1u);
  EXPECT_EQ(reopened->Inspector()->Item()->Record().recipients.front()->address, "dora@elsewhere.example");
  reopened->close();
  QApplication::processEvents();

  // The receipt's window.
  client.OpenItem(main->Items()->ItemIdAt(0));
  auto* receipt = OpenWindow<outlook::ui::InspectorWindow>();
  ASSERT_NE(receipt, nullptr);
  EXPECT_FALSE(receipt->Composing());
  Keep(receipt, "receipt");
  receipt->close();
  client.Quit();
}

// The options dialog has a tab for each page the add-ins add; a page whose module is not
// installed says so in its tab rather than leaving it out.
TEST_F(MailClientTest, TheOptionsDialogHasATabPerAddinPage) {
  MailClient client;
  ASSERT_TRUE(client.Start("")) << client.Problem();
  client.MainWindow()->show();
  QStringList tabs;
  QString pageText;
  vlrtest::WhenTrue([] { return QApplication::activeModalWidget() != nullptr; },
                    [&] {
                      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                      auto* tabWidget = dialog->findChild<QTabWidget*>();
                      for (int i = 0; i < tabWidget->count(); ++i) tabs << tabWidget->tabText(i);
                      if (auto* label = tabWidget->widget(tabWidget->count() - 1)->findChild<QLabel*>())
                        pageText = label->text();
                      else if (auto* label = qobject_cast<QLabel*>(tabWidget->widget(tabWidget->count() - 1)))
                        pageText = label->text();
                      Keep(dialog, "options");
                      dialog->reject();
                    });
  client.ShowOptions();
  EXPECT_EQ(tabs, (QStringList{"Mail", "Attestra"}));
  EXPECT_TRUE(pageText.contains("vlrOpts.PropPage")) << pageText.toStdString();
  client.Quit();
}

// A page a module adds shows its own window in the options dialog: OK applies it, Cancel does
// not, and the page's widget outlives the dialog (the page owns it).
class SettingsPage : public com::DispatchObject {
 public:
  SettingsPage() : window_("TestPage", [] { return std::string("Test page"); }) {
    BindWindowWidget(window_.Handle(), &widget_);
    widget_.setObjectName("testPage");
    Property("hWnd", [this] { return static_cast<double>(window_.Handle()); });
    Method("Apply", 0, 0, [this](const com::DispParams&) -> void { ++applied; });
  }
  int applied = 0;
  QWidget widget_;

 private:
  win::TopWindow window_;
};

TEST_F(MailClientTest, AModulesOptionsPageIsEmbeddedAndAppliedOnOk) {
  MailClient client;
  ASSERT_TRUE(client.Start("")) << client.Problem();
  auto page = com::Make<SettingsPage>();
  auto sink = com::Make<com::FunctionSink>(outlook::IID_ApplicationEvents, [&](DISPID id, const com::DispParams& a) {
    if (id == outlook::DISPID_OptionsPagesAdd)
      Do(a[0].AsDispatch(), "Add", {Variant(static_cast<IDispatch*>(page.Get())), Variant("Signing")});
  });
  ASSERT_EQ(sink->Connect(static_cast<IDispatch*>(outlook::ApplicationObject::Running().Get())), S_OK);

  for (const bool ok : {false, true}) {
    QStringList tabs;
    bool shown = false;
    vlrtest::WhenTrue([] { return QApplication::activeModalWidget() != nullptr; },
                      [&] {
                        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                        auto* tabWidget = dialog->findChild<QTabWidget*>();
                        for (int i = 0; i < tabWidget->count(); ++i) tabs << tabWidget->tabText(i);
                        shown = tabWidget->widget(tabWidget->count() - 1) == &page->widget_;
                        auto* buttons = dialog->findChild<QDialogButtonBox*>();
                        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
                      });
    client.ShowOptions();
    EXPECT_TRUE(tabs.contains("Signing")) << tabs.join(",").toStdString();
    EXPECT_TRUE(shown) << "the page's own widget in its tab";
    EXPECT_EQ(page->applied, ok ? 1 : 0) << (ok ? "OK applies" : "Cancel does not");
    EXPECT_EQ(page->widget_.parent(), nullptr) << "handed back when the dialog went";
  }
  sink->Disconnect();
  client.Quit();
}

// The Add-ins dialog lists the registered add-ins with their state; its button unloads a loaded
// one (the main window's ribbon loses its buttons) and loads it again.
TEST_F(MailClientTest, TheAddinsDialogUnloadsAndLoads) {
  MailClient client;
  ASSERT_TRUE(client.Start("")) << client.Problem();
  client.MainWindow()->show();
  client.MainWindow()->ShowFolder(
      client.MainWindow()->Explorer()->GetSession().Store().DefaultFolder(outlook::olFolderTasks)->id);
  QStringList states, buttons;
  bool syncAfterUnload = true;
  vlrtest::WhenTrue([] { return QApplication::activeModalWidget() != nullptr; },
                    [&] {
                      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                      auto* list = dialog->findChild<QListWidget*>("addinList");
                      auto* toggle = dialog->findChild<QPushButton*>("toggle");
                      states << list->item(0)->text();
                      list->setCurrentRow(0);
                      buttons << toggle->text();
                      toggle->click();
                      states << list->item(0)->text();
                      buttons << toggle->text();
                      syncAfterUnload = client.MainWindow()->Ribbon()->Button("vlrSyncTasks") != nullptr;
                      list->setCurrentRow(0);
                      toggle->click();
                      states << list->item(0)->text();
                      Keep(dialog, "addins");
                      dialog->reject();
                    });
  client.ShowAddins();
  EXPECT_EQ(states, (QStringList{"Attestra Add-in for Outlook   (loaded)", "Attestra Add-in for Outlook   (not loaded)",
                                 "Attestra Add-in for Outlook   (loaded)"}));
  EXPECT_EQ(buttons, (QStringList{"Unload", "Load"})) << "the button says what it will do";
  EXPECT_FALSE(syncAfterUnload) << "an unloaded add-in's buttons leave the ribbon";
  EXPECT_NE(client.MainWindow()->Ribbon()->Button("vlrSyncTasks"), nullptr) << "and come back with it";
  client.Quit();
}

// Each compose window the add-in decorated is let go when it closes: the add-in's sink leaves
// the window's item then, not at shut-down, and the other windows keep theirs.
TEST_F(MailClientTest, AClosedComposeWindowLosesTheAddinsSink) {
  MailClient client;
  ASSERT_TRUE(client.Start("")) << client.Problem();
  client.NewMail();
  auto* first = OpenWindow<outlook::ui::InspectorWindow>();
  ASSERT_NE(first, nullptr);
  ComPtr<outlook::ItemObject> firstItem(first->Inspector()->Item());
  client.NewMail();
  auto* second = OpenWindow<outlook::ui::InspectorWindow>([&](auto* w) { return w != first; });
  ASSERT_NE(second, nullptr);
  ComPtr<outlook::ItemObject> secondItem(second->Inspector()->Item());
  ASSERT_EQ(firstItem->SinkCount(outlook::IID_ItemEvents), 1u) << "the add-in follows the item";
  ASSERT_EQ(secondItem->SinkCount(outlook::IID_ItemEvents), 1u);

  first->close();
  QApplication::processEvents();
  EXPECT_EQ(firstItem->SinkCount(outlook::IID_ItemEvents), 0u) << "let go with its window";
  EXPECT_EQ(secondItem->SinkCount(outlook::IID_ItemEvents), 1u) << "the other window's stays";
  second->close();
  QApplication::processEvents();
  EXPECT_EQ(secondItem->SinkCount(outlook::IID_ItemEvents), 0u);
  client.Quit();
}

// The user unloads the add-in while a compose window is open: it lets go of the window (its item's
// sink), and neither a press of the window's stale button nor closing the window reaches it.
TEST_F(MailClientTest, AnAddinUnloadedWhileAComposeWindowIsOpenLeavesItBe) {
  MailClient client;
  ASSERT_TRUE(client.Start("")) << client.Problem();
  client.MainWindow()->show();
  client.NewMail();
  auto* compose = OpenWindow<outlook::ui::InspectorWindow>();
  ASSERT_NE(compose, nullptr);
  ASSERT_EQ(client.Host().Unload("Attestra.OutlookAddin"), S_OK);
  EXPECT_TRUE(client.Host().LoadedAddins().empty());
  compose->findChild<QLineEdit*>("subject")->setText("After the add-in went");
  compose->Ribbon()->Button("vlrSend")->click();  // the add-in is gone: nothing happens
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  compose->Save();
  compose->close();
  QApplication::processEvents();
  EXPECT_EQ(OpenWindow<outlook::ui::InspectorWindow>(), nullptr);
  client.Quit();
}

// Before the ribbon (version 12): the main window's sync bar shows in Tasks only; the first
// compose window (opened before the mail client asked for ribbons) gets the send bar, tagged
// for that window; once the ribbon was asked for, compose windows get none.
TEST_F(MailClient12Test, CommandBarsShowAsToolbars) {
  MailClient client;
  ASSERT_TRUE(client.Start("")) << client.Problem();
  outlook::ui::ExplorerWindow* main = client.MainWindow();
  main->show();
  auto* syncBar = main->findChild<QToolBar*>("bar:Attestra");
  ASSERT_NE(syncBar, nullptr);
  EXPECT_FALSE(syncBar->isVisibleTo(main)) << "not in the Inbox";
  outlook::ProfileStore& store = main->Explorer()->GetSession().Store();
  main->ShowFolder(store.DefaultFolder(outlook::olFolderTasks)->id);
  EXPECT_TRUE(syncBar->isVisibleTo(main));
  ASSERT_EQ(syncBar->actions().size(), 1);
  EXPECT_EQ(syncBar->actions().front()->text(), "AttestraSync-It");
  Keep(main, "main-tasks-version12");

  client.NewMail();
  auto* first = OpenWindow<outlook::ui::InspectorWindow>();
  ASSERT_NE(first, nullptr);
  QApplication::processEvents();
  auto* sendBar = first->findChild<QToolBar*>("bar:Attestra");
  ASSERT_NE(sendBar, nullptr);
  ASSERT_EQ(sendBar->actions().size(), 1);
  EXPECT_EQ(sendBar->actions().front()->text(), "Attestra-It");
  EXPECT_EQ(sendBar->actions().front()->objectName(), "at0l;");
  first->PushToItem();
  first->Save();
  first->close();
  QApplication::processEvents();

  client.NewMail();
  auto* second = OpenWindow<outlook::ui::InspectorWindow>();
  ASSERT_NE(second, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(second->findChild<QToolBar*>("bar:Attestra"), nullptr) << "the ribbon is in use now";
  EXPECT_NE(second->Ribbon()->Button("vlrSend"), nullptr);
  second->close();
  client.Quit();
}

}  // namespace
