// The Blueprint Editor end to end, as two people on one machine use it: Ann makes a blueprint
// from a PDF form, gives its fields to participants, saves it, sends a mail with it from her
// mail client (the fields reach the service as tabs of their owners), and mails it enciphered
// to Bob, whose mail client imports it after Yes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <filesystem>
#include <map>
#include <tuple>
#include <thread>

#include "blue/bluetexts.h"
#include "blue/ui/bluedlg.h"
#include "blue/ui/fieldlist.h"
#include "foundation/blowfish.h"
#include "foundation/config.h"
#include "mailclient/mailclient.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/ui/inspectorwindow.h"
#include "platform/pdfauto/pdfauto.h"
#include "tests/mailclient/openwindow.h"
#include "tests/mailclient/othermailclient.h"
#include "tests/mailclient/userhome.h"
#include "tests/mailclient/wizarddriver.h"
#include "tests/support/guitest.h"
#include "tests/support/pdfbuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace mailtest;

// Puts Ann on the default profile and Bob on profile "B" in one home, sharing a blueprint folder,
// with the add-in and the PDF viewer registered and the mail client running.
class BlueprintEditorTest : public UserHomeTest {
 protected:
  void SetUp() override {
    PrepareHome();
    ASSERT_FALSE(HasFatalFailure());
    // Turns the tip off so that no extra dialog interrupts the run.
    CConfig().SetShowCommonTip(false);
    ASSERT_EQ(outlook::CreateProfile("B"), S_OK);
    for (const auto& [profile, name, address] : {std::tuple{"", "Ann Archer", vlrtest::kAnn.email.c_str()},
                                                 std::tuple{"B", "Bob Baker", "bob@example.com"}}) {
      std::unique_ptr<outlook::ProfileStore> store;
      ASSERT_EQ(outlook::OpenProfileStore(profile, store), S_OK);
      outlook::Directory(*store).SetCurrentUser(name, "SMTP", address);
    }
    library_ = home_.Root() + "/library";
    fs::create_directories(library_);
    CConfig().SetBlueprintFolder(library_);
    // Registers the add-in and prints err_ if the command fails.
    ASSERT_EQ(Vlr(std::string("regsvr '") + VLR_ADDIN + "'"), 0) << err_;
    ASSERT_EQ(pdfauto::RegisterViewer(), S_OK);
    ASSERT_TRUE(client_.Start("")) << client_.Problem();
    client_.MainWindow()->show();
  }
  // Undoes the setup in reverse order: first the client, then the viewer registration.
  void TearDown() override {
    client_.Quit();
    pdfauto::RevokeViewer();
  }

  // An editor window whose dialogs the test's handlers answer.
  std::unique_ptr<CvlrBlueDlg> Editor() {
    // Every question is answered yes and logged to asked_, and every message is logged to told_. A
    // file prompt always returns form_. A dialog is shown, given 20 short rounds of events,
    // answered by the handler named after its objectName if it is still visible, and then awaited
    // until it hides.
    auto editor = std::make_unique<CvlrBlueDlg>();
    editor->SetPrompts({[this](const QString& q) {
                          asked_ << q;
                          return true;
                        },
                        [this](const QString& t) { told_ << t; },
                        [this](const QString&, const QString&) { return QString::fromStdString(form_); },
                        [this](QDialog& d) {
                          d.show();
                          for (int turn = 0; turn < 20; ++turn) QApplication::processEvents(QEventLoop::AllEvents, 5);
                          if (d.isVisible() && handlers_.count(d.objectName())) handlers_[d.objectName()](&d);
                          vlrtest::Settle([&] { return !d.isVisible(); });
                          return d.result();
                        }});
    editor->Start(library_);
    editor->show();
    return editor;
  }

  // Reads one column of the field table; each row must hold an item in that column.
  QStringList FieldColumn(CvlrBlueDlg& editor, int column) {
    QStringList out;
    auto* t = editor.findChild<QTableWidget*>("id1068");
    for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, column)->text();
    return out;
  }

  MailClient client_;
  std::string library_, form_;
  QStringList asked_, told_;
  // Handlers are keyed by a dialog's objectName; a dialog without an entry is left to close by
  // itself.
  std::map<QString, std::function<void(QDialog*)>> handlers_;
};

TEST_F(BlueprintEditorTest, AFormBecomesABlueprintSentWithAndMailedToAColleague) {
  form_ = home_.Root() + "/Sale.pdf";
  // "pay" has two widgets but is expected to appear only once in the field list.
  vlrtest::WriteFile(form_, vlrtest::PdfWithFields({"Sale of the boat"},
                                                   {{.name = "price", .value = "(9000)"},
                                                    {.name = "agree", .type = "/Btn"},
                                                    {.name = "pay", .type = "/Btn", .flags = 1 << 15, .widgets = 2},
                                                    {.name = "buyer.name"}}));
  // New Blueprint "Sale": the customer, and Ann signing as the seller.
  std::unique_ptr<CvlrBlueDlg> editor = Editor();
  QStringList listed;
  // Names the blueprint "Sale" and picks the first document entry, whose file prompt returns
  // form_. It then ticks the checkbox that adds a signer named "Seller".
  handlers_["dlg147"] = [](QDialog* d) {
    d->findChild<QLineEdit*>("id1030")->setText("Sale");
    auto* documents = d->findChild<QComboBox*>("id1001");
    emit documents->activated(0);  // <Browse...>: the form
    d->findChild<QCheckBox*>("id1033")->setChecked(true);
    d->findChild<QLineEdit*>("id1032")->setText("Seller");
    d->findChild<QPushButton*>("id1")->click();
  };
  handlers_["dlg163"] = [](QDialog* d) { d->findChild<QPushButton*>("id1")->click(); };  // Customer owns them
  editor->Command(blueids::kCmdNew)->trigger();
  EXPECT_EQ(FieldColumn(*editor, 0), (QStringList{"price", "agree", "pay", "buyer.name"}));  // each once
  // The seller agrees; the customer fills in the rest.
  auto* fields = editor->findChild<CFieldList*>("id1068");
  // Opens the owner editor on row 1 ("agree") with index 1, "Seller", preselected. Ending it
  // untouched writes that choice, which is why row 1 reads "Seller" below.
  ASSERT_TRUE(fields->OpenListEditor(1, 1, {"Customer", "Seller"}, 1));
  fields->EndEdit();
  editor->Command(blueids::kCmdSave)->trigger();
  const QStringList owners{"Customer", "Seller", "Customer", "Customer"};
  EXPECT_EQ(FieldColumn(*editor, 1), owners);
  // Destroying the editor means the next one must read the blueprint back from the library.
  editor.reset();

  // Opened again, it shows the same.
  editor = Editor();
  auto* list = editor->findChild<QComboBox*>("id1000");
  emit list->activated(list->findText("Sale"));
  EXPECT_EQ(FieldColumn(*editor, 0), (QStringList{"price", "agree", "pay", "buyer.name"}));
  EXPECT_EQ(FieldColumn(*editor, 1), owners);

  // A mail to Bob sent with it from the mail client: the fields go as tabs of their owners.
  client_.NewMail();
  auto* compose = OpenWindow<outlook::ui::InspectorWindow>([](auto* w) { return w->Composing(); });
  ASSERT_NE(compose, nullptr);
  compose->findChild<QLineEdit*>("to")->setText("Bob Baker <bob@example.com>");
  compose->findChild<QLineEdit*>("subject")->setText("The boat");
  // Each step either presses a button on a named page or, like the lambda, returns false until the
  // definitions list offers "Sale".
  Driver driver({
      PressOn("pgIntroTemp", "next"),
      [](QWidget* modal) {
        auto* combo = PageOf(modal) == "pgTemp" ? modal->findChild<QComboBox*>("definitions") : nullptr;
        if (!combo || combo->findText("Sale") < 0) return false;
        combo->setCurrentIndex(combo->findText("Sale"));
        emit combo->activated(combo->currentIndex());
        return true;
      },
      PressOn("pgTemp", "next"),
      PressOn("pgRecips", "next"),
      PressOn("pgOptions", "finish"),
  });
  compose->Ribbon()->Button("vlrSend")->click();
  QApplication::processEvents();
  EXPECT_TRUE(driver.Done()) << "the wizard went as planned";
  // The streamed message is built only when the expectation fails, so front() is called only on a
  // non-empty list.
  EXPECT_TRUE(driver.said.empty()) << driver.said.front();
  const std::vector<std::string> ids = sim_->EnvelopeIds();
  ASSERT_EQ(ids.size(), 1u);
  const vlrtest::SimEnvelope e = sim_->Envelope(ids.front());
  std::map<std::string, std::string> roleOf;  // recipient id -> address
  for (const auto& r : e.recipients) roleOf[r.id] = r.email;
  std::map<std::string, std::string> tabs;  // field -> its owner's address, or "locked"
  // Maps each labelled tab to its owner's address, or to "locked"; Customer fields go to Bob, the
  // Seller field to Ann, and none is locked.
  for (const auto& tab : e.tabs)
    if (tab.fields.count("TabLabel"))
      tabs[tab.fields.at("TabLabel")] = tab.fields.count("TemplateLocked") ? "locked" : roleOf[tab.recipientId];
  EXPECT_EQ(tabs, (std::map<std::string, std::string>{{"price", "bob@example.com"},
                                                      {"agree", vlrtest::kAnn.email},
                                                      {"pay", "bob@example.com"},
                                                      {"buyer.name", "bob@example.com"}}));

  // Mailed to Bob with a key: his mail client imports it after Yes.
  CConfig().SetCryptoKey("boat key");
  // Keeps the saved file's bytes to compare against both the deciphered attachment and Bob's
  // import.
  const std::string saved = vlrtest::ReadFile(library_ + "/Sale.xml");
  OtherMailClient bob({"--profile", "B", "--headless", "--answer", "blueprintImport=Yes", "--quit-after", "40"});
  ASSERT_TRUE(bob.WaitFor("vlrMail: ready")) << bob.Seen();
  editor->Command(blueids::kCmdSend)->trigger();
  auto* mail = OpenWindow<outlook::ui::InspectorWindow>(
      [](outlook::ui::InspectorWindow* w) {
        return w->Composing() && w->findChild<QLineEdit*>("subject")->text() == "Vellora Blueprint";
      });
  ASSERT_NE(mail, nullptr) << told_.join("\n").toStdString();
  com::ComPtr<IDispatch> attachment;
  {
    com::Variant item, attachments, first;
    ASSERT_EQ(com::GetProperty(mail->Inspector(), "CurrentItem", item), S_OK);
    ASSERT_EQ(com::GetProperty(item.Dispatch(), "Attachments", attachments), S_OK);
    // The attachment collection counts from 1, so Item(1) is the first attachment.
    ASSERT_EQ(com::CallMethod(attachments.Dispatch(), "Item", {com::Variant(1)}, &first), S_OK);
    attachment = first.AsDispatch();
  }
  const std::string attached = home_.Root() + "/attached.vlr";
  ASSERT_EQ(com::CallMethod(attachment.Get(), "SaveAsFile", {com::Variant(attached)}), S_OK);
  CBlowfish cipher;
  // 8 is the length of "boat key", the same key set in the configuration above.
  cipher.SetKey("boat key", 8);
  std::string plain;
  ASSERT_EQ(cipher.DecryptFile(attached, ".xml", plain), S_OK);
  EXPECT_EQ(vlrtest::ReadFile(plain), saved) << "the attachment deciphers to the saved file";
  RemoveTempFile(plain);
  // Bob's library is this one: the copy he imports lands where Ann's was.
  fs::remove(library_ + "/Sale.xml");
  mail->findChild<QLineEdit*>("to")->setText("Bob Baker <bob@example.com>");
  ASSERT_TRUE(mail->Send());
  ASSERT_TRUE(bob.WaitFor("answered blueprintImport with Yes")) << bob.Seen();
  // Waits up to 100 × 50 ms = 5 seconds for the import to land.
  for (int i = 0; i < 100 && !fs::exists(library_ + "/Sale.xml"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(vlrtest::ReadFile(library_ + "/Sale.xml"), saved);
  editor.reset();
  // Skips the simulator's own folders; anywhere else in the temporary folder, a regular file means
  // something was left behind.
  for (auto entry = fs::recursive_directory_iterator(home_.Tmp()); entry != fs::recursive_directory_iterator(); ++entry)
    if (entry->path().filename().string().rfind("attestra-sim-", 0) == 0)
      entry.disable_recursion_pending();  // the simulator's own
    else
      EXPECT_FALSE(entry->is_regular_file()) << "left behind: " << entry->path();
  // Any message the editor showed during the run is treated as a failure.
  EXPECT_TRUE(told_.empty()) << told_.join("\n").toStdString();
}

}  // namespace
