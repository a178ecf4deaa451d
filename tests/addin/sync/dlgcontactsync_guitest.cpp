// The contacts' sync dialog on the offscreen platform against the real simulator: the people
// listed as they are decided and worked, Close at the end; an address book that cannot be read
// fails every row with the service's reason, and the dialog says so instead of "Computing...".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "addin/sync/ui/dlgcontactsync.h"
#include "operations/protocol.h"
#include "tests/addin/sync/syncfixture.h"
#include "tests/platform/outlook/outlooktest.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/guitest.h"
#include "transport/webapi.h"

namespace {

using com::ComPtr;
using com::Variant;
using outlooktest::OutlookTest;
using vlrtest::kAnn;

class ContactSyncDialogTest : public synctest::SyncServiceTest {
 protected:
  void SetUp() override {
    SyncServiceTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    contacts_ = OutlookTest::Call(ns_, "GetDefaultFolder", {Variant(10)});
    for (const auto& [name, email] : {std::pair{"Bo Berg", "bo@example.com"}, std::pair{"Fay Fox", "fay@example.com"}}) {
      ComPtr<IDispatch> contact = OutlookTest::Call(app_, "CreateItem", {Variant(2)});
      OutlookTest::Put(contact, "FullName", Variant(name));
      OutlookTest::Put(contact, "Email1Address", Variant(email));
      OutlookTest::Do(contact, "Save");
    }
  }
  void TearDown() override {
    contacts_.Reset();
    SyncServiceTest::TearDown();
  }

  // Runs the dialog until it offers Close; its rows (action, name) and status line.
  void Run(QStringList& rows, QString& status) {
    CDlgContactSync dialog(nullptr, app_, credentials_, TheApi()->Endpoint());
    dialog.SetContacts(contacts_, nullptr);
    vlrtest::WhenTrue([&] { return dialog.isVisible() && dialog.findChild<QPushButton*>("close")->text() == "Close"; },
                      [&] {
                        auto* list = dialog.findChild<QTreeWidget*>("rows");
                        for (int i = 0; i < list->topLevelItemCount(); ++i)
                          rows << list->topLevelItem(i)->text(0) + " " + list->topLevelItem(i)->text(1);
                        status = dialog.findChild<QLabel*>("status")->text();
                        QDir().mkpath(VLR_ARTIFACTS);
                        dialog.grab().save(QString(VLR_ARTIFACTS) + "/contact-sync.png");
                        dialog.findChild<QPushButton*>("close")->click();
                      });
    dialog.exec();
  }

  ComPtr<IDispatch> contacts_;
};

TEST_F(ContactSyncDialogTest, ThePeopleAreWorkedAndTheEndSaysWhatHappened) {
  sim_->PutAddressEntry(kAnn.accountId, {.email = "cy@example.com", .userName = "Cy Cole"});
  QStringList rows;
  QString status;
  Run(rows, status);
  EXPECT_EQ(rows, (QStringList{"Contact Updated Bo Berg", "Contact Updated Fay Fox", "Contact Updated Cy Cole"}));
  EXPECT_TRUE(status.contains("created 1")) << status.toStdString();
  EXPECT_TRUE(status.contains("pushed 2")) << status.toStdString();
}

TEST_F(ContactSyncDialogTest, AnAddressBookThatCannotBeReadFailsTheRowsWithItsReason) {
  sim_->InjectFault("soap:Server", "The address book is being rebuilt");
  QStringList rows;
  QString status;
  Run(rows, status);
  EXPECT_EQ(rows, (QStringList{"Action Failed Bo Berg", "Action Failed Fay Fox"}));
  EXPECT_TRUE(status.contains("The address book is being rebuilt")) << status.toStdString();
}

}  // namespace
