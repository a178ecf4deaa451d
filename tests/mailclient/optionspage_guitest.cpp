// The add-in's options page inside the mail client's Options dialog, offscreen: the settings
// shown, edits that make it dirty (the dialog's Apply follows), the credential test telling a
// wrong password from a service it cannot reach, Apply storing every value (and keeping a gateway
// it cannot list now), a write the registry refuses reported with the dialog kept open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <csignal>
#include <sys/resource.h>

#include "foundation/config.h"
#include "mailclient/mailclient.h"
#include "tests/mailclient/userhome.h"
#include "tests/support/guitest.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::kAnn;
// Stored in SetUp as the only entry of Gateways; the page lists one gateway, not this one, and the
// Apply test expects this id still stored afterwards, followed by a tab like every entry it
// checks.
constexpr const char* kUnknownGateway = "{0B5D7C11-2222-4333-8444-955566677788}";

// Each test starts from a prepared home with the three modules registered, the starting settings
// below written through the vlr command and a running client whose main window is shown; TearDown
// quits that client whatever the outcome.
class OptionsPageTest : public mailtest::UserHomeTest {
 protected:
  void SetUp() override {
    PrepareHome();
    // PrepareHome asserts inside a helper, where a fatal failure only returns from the helper, so
    // SetUp checks for one and stops here.
    ASSERT_FALSE(HasFatalFailure());
    for (const char* module : {VLR_ADDIN, VLR_OPTS, VLR_LINELOG})
      ASSERT_EQ(Vlr(std::string("regsvr '") + module + "'"), 0) << err_;
    // A value outside the combo's choices; the first test checks how the page shows it.
    ASSERT_EQ(Vlr("config set SyncDirection 9"), 0);
    ASSERT_EQ(Vlr("config set CryptoKey 'old key'"), 0);
    ASSERT_EQ(Vlr(std::string("config set Gateways '") + kUnknownGateway + "\t'"), 0);
    ASSERT_TRUE(client_.Start("")) << client_.Problem();
    client_.MainWindow()->show();
  }
  void TearDown() override { client_.Quit(); }

  // Opens the Options dialog and runs `act` on the page and the dialog.
  void WithPage(const std::function<void(QWidget* page, QDialog* dialog)>& act) {
    // Set only when the watcher found the page, so a dialog without it fails the test instead of
    // silently skipping `act`.
    bool reached = false;
    // The watcher is set up before ShowOptions so that it is already waiting when the modal dialog
    // becomes the active modal widget.
    vlrtest::WhenTrue([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr; },
                      [&] {
                        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                        QWidget* page = dialog->findChild<QWidget*>("dlg6003");
                        reached = page != nullptr;
                        if (page) act(page, dialog);
                        // Closes the dialog the way Cancel would, unless `act` already closed it
                        // (the Apply test presses OK).
                        if (dialog->isVisible()) dialog->reject();
                      });
    client_.ShowOptions();
    EXPECT_TRUE(reached) << "the options page in the Options dialog";
  }

  // EXPECT rather than ASSERT: a function returning a value cannot use ASSERT, so a widget not
  // found is reported by its id and the null is returned.
  template <class W>
  static W* On(QWidget* page, const char* id) {
    W* w = page->findChild<W*>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }

  // Presses "Test Credentials" with these values; the status it shows.
  static std::string Test(QWidget* page, const std::string& password) {
    On<QLineEdit>(page, "id6001")->setText(QString::fromStdString(password));
    On<QPushButton>(page, "id6002")->click();
    // Read right after the click, so the status must be written before click() returns.
    return On<QLineEdit>(page, "id6004")->text().toStdString();
  }

  MailClient client_;
};

TEST_F(OptionsPageTest, ShowsTheSettingsAndTellsAWrongPasswordFromADeadService) {
  WithPage([&](QWidget* page, QDialog* dialog) {
    EXPECT_EQ(On<QLineEdit>(page, "id6000")->text().toStdString(), kAnn.email);
    EXPECT_EQ(On<QComboBox>(page, "id6005")->currentIndex(), 2);  // 9 is out of range: both ways
    EXPECT_EQ(On<QLineEdit>(page, "id6015")->text(), "old key");
    auto* gateways = On<QListWidget>(page, "id9003");
    // The stored Gateways names only kUnknownGateway, which the page does not list, so the one
    // listed gateway starts unchecked.
    ASSERT_EQ(gateways->count(), 1);
    EXPECT_EQ(gateways->item(0)->checkState(), Qt::Unchecked);
    QPushButton* apply = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply);
    EXPECT_FALSE(apply->isEnabled());
    On<QCheckBox>(page, "id6009")->click();
    EXPECT_TRUE(apply->isEnabled()) << "an edit makes the page dirty";

    EXPECT_EQ(Test(page, kAnn.password), "Credentials are valid!");
    EXPECT_EQ(Test(page, "wrong"), "Credentials are invalid!");
    // The stored Host is changed with the page open, so the expected failure shows the check reads
    // Host from the settings at each press.
    CConfig().SetKey("Host", "127.0.0.1:1");  // nobody listens there
    const std::string dead = Test(page, kAnn.password);
    // rfind at position 0 returns 0 only when the status starts with the text.
    EXPECT_EQ(dead.rfind("Connection failed!", 0), 0u) << dead;
    EXPECT_GT(dead.size(), std::string("Connection failed!").size()) << "with its reason";
    CConfig().SetKey("Host", "127.0.0.1:" + std::to_string(sim_->Port()));
    CConfig().SetKey("SSL", 1L);  // TLS to a plain HTTP service: refused
    const std::string tls = Test(page, kAnn.password);
    EXPECT_EQ(tls.rfind("Connection failed!", 0), 0u) << tls;
    CConfig().SetKey("SSL", 0L);
    QDir().mkpath(VLR_ARTIFACTS);
    auto* tabs = dialog->findChild<QTabWidget*>();
    tabs->setCurrentWidget(page);
    dialog->grab().save(QString(VLR_ARTIFACTS) + "/options-page.png");
  });
  CCredentials stored;
  ASSERT_EQ(CConfig().GetCredentials(stored), S_OK);
  EXPECT_EQ(stored.password, kAnn.password) << "testing stores nothing";
}

TEST_F(OptionsPageTest, ApplyStoresEveryValueAndKeepsAGatewayItCannotList) {
  const std::string before = vlrtest::RegistryText();
  WithPage([&](QWidget* page, QDialog* dialog) {
    On<QLineEdit>(page, "id6000")->setText("zoe@example.com");
    On<QLineEdit>(page, "id6001")->setText("new pass");
    On<QCheckBox>(page, "id9000")->click();  // no receipts: "Show after sending" goes with them
    EXPECT_FALSE(On<QCheckBox>(page, "id9002")->isChecked());
    EXPECT_FALSE(On<QCheckBox>(page, "id9002")->isEnabled());
    On<QListWidget>(page, "id9003")->item(0)->setCheckState(Qt::Checked);
    On<QLineEdit>(page, "id6007")->setText(QString::fromStdString(home_.Root() + "/blueprints"));
    On<QLineEdit>(page, "id6015")->setText("new key");
    On<QCheckBox>(page, "id6016")->click();
    On<QComboBox>(page, "id6005")->setCurrentIndex(0);
    // OK applies the edits and closes the dialog, so WithPage's reject is skipped.
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(dialog->isVisible());
  });
  CConfig config;
  CCredentials stored;
  ASSERT_EQ(config.GetCredentials(stored), S_OK);
  EXPECT_EQ(stored.email, "zoe@example.com");
  EXPECT_EQ(stored.password, "new pass");
  EXPECT_FALSE(config.GetMakeReceipt());
  EXPECT_FALSE(config.GetShowReceipt());
  EXPECT_TRUE(config.GetExpedite());
  EXPECT_EQ(config.GetCryptoKey(), "new key");
  EXPECT_EQ(config.GetSyncDirection(), 0);
  std::string folder;
  ASSERT_EQ(config.GetBlueprintFolder(folder), S_OK);
  EXPECT_EQ(folder, home_.Root() + "/blueprints");
  const std::string gateways = config.GetGateways();
  // The listed gateway, now checked, is stored as its id followed by a tab.
  EXPECT_NE(gateways.find("{5B1C7E2A-8F34-4C61-9D2E-3A7B0C4E9F12}\t"), std::string::npos) << gateways;
  EXPECT_NE(gateways.find(std::string(kUnknownGateway) + "\t"), std::string::npos) << "kept, though not listed";
  const std::string after = vlrtest::RegistryText();
  // The same values checked in the registry's own text, each written as a dword.
  for (const char* value : {"\"SyncDirection\"=dword:00000000", "\"Expedite\"=dword:00000001",
                            "\"MakeReceipt\"=dword:00000000", "\"ShowReceipt\"=dword:00000000"})
    EXPECT_NE(after.find(value), std::string::npos) << value;
  EXPECT_NE(before, after);
}

TEST_F(OptionsPageTest, AWriteTheRegistryRefusesIsSaidAndTheDialogStays) {
  ASSERT_EQ(Vlr("config set LockBlueprints 1"), 0);
  WithPage([&](QWidget* page, QDialog* dialog) {
    EXPECT_FALSE(On<QLineEdit>(page, "id6007")->isEnabled());
    EXPECT_FALSE(On<QPushButton>(page, "id6013")->isEnabled()) << "a locked folder is not browsed for either";
    // A change for Apply to write, and the value the end of the test expects to find still old.
    On<QLineEdit>(page, "id6015")->setText("another key");
    // Files may grow no more: every write of the hive fails, whoever runs the test.
    std::signal(SIGXFSZ, SIG_IGN);
    // The current limits are kept so they can be restored right after the click.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    // Only the soft limit drops to 16 bytes; with SIGXFSZ ignored, a write beyond it fails with an
    // error instead of ending the process.
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    QString said;
    // Set up before OK is clicked, since the message box it waits for is modal and shows while the
    // click is still running.
    vlrtest::WhenTrue([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                      [&] {
                        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                        said = box->text();
                        box->accept();
                      });
    // The file size limit is restored on the next line, before any expectation, so nothing after
    // this click runs with it.
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(said.contains("could not be stored")) << said.toStdString();
    EXPECT_TRUE(said.contains("the blueprint key")) << said.toStdString();
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays: nothing is taken for stored";
    // Apply stays enabled: the page is still dirty after the refused write.
    EXPECT_TRUE(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply)->isEnabled());
  });
  // Read after WithPage rejected the dialog: neither OK nor Cancel stored the new key.
  EXPECT_EQ(CConfig().GetCryptoKey(), "old key");
}

}  // namespace
