// The Blueprint Editor's window and dialogs on the offscreen platform, driven by object name:
// what each command does to the working copy and the library, the dialogs' rules, the faults
// mended (work kept, files asked before they are replaced, failures said), and screenshots.
#include "blue/ui/bluedlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <deque>
#include <filesystem>

#include "blue/bluetexts.h"
#include "blue/ui/anchorlist.h"
#include "blue/ui/dlgeditanchors.h"
#include "blue/ui/dlgnewblue.h"
#include "blue/ui/dlgsigner.h"
#include "blue/ui/pageview.h"
#include "foundation/config.h"
#include "platform/pdfauto/pdfauto.h"
#include "tests/support/guitest.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using vlrtest::PdfField;

void Keep(QWidget* window, const char* name) {
  QDir().mkpath(VLR_ARTIFACTS);
  window->grab().save(QString(VLR_ARTIFACTS) + "/" + name + ".png");
}

template <class T = QWidget>
T* Child(QWidget* parent, const char* name) {
  T* w = parent->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

void Press(QWidget* dialog, const char* button) { Child<QPushButton>(dialog, button)->click(); }

class BlueDlgTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override {
    // The viewer is registered before the window is built, and TearDown revokes it only after the
    // window is destroyed.
    ASSERT_EQ(pdfauto::RegisterViewer(), S_OK);
    // Each test gets an empty library inside its own home, and the configuration points the editor
    // at it.
    folder_ = home_.Root() + "/library";
    fs::create_directories(folder_);
    CConfig().SetBlueprintFolder(folder_);
    form_ = home_.Root() + "/Sale.pdf";
    // Later tests expect this form to give exactly four fields in this order (price, agree, pay,
    // buyer.name) and one page text holding [CustomerSignHere].
    vlrtest::WriteFile(form_, vlrtest::PdfWithFields({"Sale of the boat. Buyer signs: [CustomerSignHere]"},
                                                     {{.name = "price", .value = "(9000)"},
                                                      {.name = "agree", .type = "/Btn"},
                                                      {.name = "pay", .type = "/Btn", .flags = 1 << 15, .widgets = 2},
                                                      {.name = "buyer.name"}}));
    window_ = std::make_unique<CvlrBlueDlg>();
    // The four prompts are, in order: a yes/no question, a message, a file choice and a dialog
    // runner. The question is recorded, then answered from the front of answers_, and an empty
    // queue answers no.
    window_->SetPrompts({[this](const QString& q) {
                           asked_.push_back(q);
                           if (answers_.empty()) return false;
                           const bool yes = answers_.front();
                           answers_.pop_front();
                           return yes;
                         },
                         [this](const QString& t) { told_.push_back(t); },
                         [this](const QString&, const QString&) {
                           // Hands out the queued paths one per request, then an empty QString
                           // once the queue is used up.
                           if (files_.empty()) return QString();
                           const QString f = files_.front();
                           files_.pop_front();
                           return f;
                         },
                         [this](QDialog& d) { return Run(d); }});
  }
  void TearDown() override {
    // The window is destroyed before the viewer is revoked, the reverse of the order in SetUp.
    window_.reset();
    pdfauto::RevokeViewer();
  }

  // A dialog of the editor: the test's handler for its object name acts on it, shown.
  int Run(QDialog& dialog) {
    // The name is recorded even when the dialog closes by itself, so seen_ lists every dialog the
    // command opened, in order.
    seen_.push_back(dialog.objectName());
    // Preset so that a dialog that hides without setting a result reads as Rejected.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    // Gives up to 20 rounds of at most 5 ms each, so the dialog is drawn and work it posted to
    // itself has run before the handler looks at it.
    for (int turn = 0; turn < 20; ++turn)  // drawn, and anything it posted itself has run
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    auto handler = handlers_.find(dialog.objectName());
    // The handler runs only if the dialog is still showing. A dialog that closed itself during
    // those rounds, such as the fields dialog for a PDF without fields, is never handled.
    if (dialog.isVisible() && handler != handlers_.end()) handler->second(&dialog);
    // Waits for the handler's accept or reject to hide the dialog. The result of the wait is not
    // checked.
    vlrtest::Settle([&] { return !dialog.isVisible(); });
    return dialog.result();
  }

  void Start() {
    // The library is read before the window is shown, so the list is filled when it first appears.
    window_->Start(folder_);
    window_->show();
  }

  // A saved blueprint with the form PDF and participants of these roles.
  void Stock(const std::string& name, std::initializer_list<const char*> roles, int warnIn = 0) {
    CBlueprint b;
    b.Name = name;
    b.WarnIn = warnIn;
    auto& d = b.Documents.Emplace();
    d.Name = "Sale.pdf";
    d.Key = d.FilePath = form_;
    d.Source = CeDoc::kSourceEmbedded;
    int n = 0;
    for (const char* role : roles) {
      auto& r = b.Recipients.Emplace("Signer");
      r.RoleName = role;
      r.Sequence = ++n;
      r.RoutingOrder = std::to_string(n);
    }
    // A failed save aborts only this helper; the calling test is marked failed and carries on.
    ASSERT_EQ(b.Save(), S_OK);
  }

  void Choose(const char* name) {
    auto* list = Child<QComboBox>(window_.get(), "id1000");
    // The match is on the exact, case-sensitive entry text, so a missing name stops the test here.
    const int row = list->findText(name);
    ASSERT_GE(row, 0) << name;
    list->setCurrentIndex(row);
    // setCurrentIndex does not emit activated, so the signal a user's pick would raise is emitted
    // by hand.
    emit list->activated(row);
  }
  void Trigger(int command) {
    QAction* a = window_->Command(command);
    // A disabled command fails the test instead of being triggered, since triggering it would
    // leave the test running on unchanged state.
    ASSERT_TRUE(a->isEnabled()) << command;
    a->trigger();
  }
  QStringList Column(const char* table, int column) {
    QStringList out;
    auto* t = Child<QTableWidget>(window_.get(), table);
    // Reads rows top to bottom. Every cell of the column must have an item.
    for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, column)->text();
    return out;
  }

  std::string folder_, form_;
  std::unique_ptr<CvlrBlueDlg> window_;
  // Answers for the question prompt and paths for the file prompt, consumed front first.
  std::deque<bool> answers_;
  std::deque<QString> files_;
  // Everything asked, told and every dialog name run, kept in order for the checks.
  QStringList asked_, told_, seen_;
  // Keyed by dialog object name. A dialog without an entry is left to close by itself.
  std::map<QString, std::function<void(QDialog*)>> handlers_;
};

TEST_F(BlueDlgTest, TheListOffersBlueprintsWithDocumentsAndShowsTheChosenOnesOptions) {
  Stock("Lease", {"Tenant", "Landlord"}, 0);
  Stock("Offer", {"Buyer"}, 3);
  // A blueprint without documents, saved next to the two with one.
  CBlueprint empty;
  empty.Name = "Empty";
  ASSERT_EQ(empty.Save(), S_OK);
  Start();
  auto* list = Child<QComboBox>(window_.get(), "id1000");
  // One placeholder plus Lease and Offer makes three, so Empty is not offered.
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(0), "<click to select blueprint>");
  // Before a choice there is nothing to save or edit.
  EXPECT_FALSE(window_->Command(blueids::kCmdSave)->isEnabled());
  EXPECT_FALSE(Child<QLineEdit>(window_.get(), "id1005")->isEnabled());
  Choose("Lease");
  EXPECT_EQ(list->count(), 2);  // the placeholder went once one was chosen
  // Lease has WarnIn 0: the box stays unchecked and id1028 is disabled. Offer below has 3: the box
  // is checked and id1028 shows "3".
  EXPECT_FALSE(Child<QCheckBox>(window_.get(), "id1014")->isChecked());
  EXPECT_FALSE(Child<QLineEdit>(window_.get(), "id1028")->isEnabled());
  // Each of the two Signer entries shows "Recipient" in the first column.
  EXPECT_EQ(Column("id1003", 0), (QStringList{"Recipient", "Recipient"}));
  Choose("Offer");
  EXPECT_TRUE(Child<QCheckBox>(window_.get(), "id1014")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(window_.get(), "id1028")->text(), "3");
  Keep(window_.get(), "blue-main-window");
}

TEST_F(BlueDlgTest, NewBlueprintReadsTheFieldsOnceAsksForTheirOwnerAndSavesAtOnce) {
  Start();
  // The Browse entry of dlg147 takes this path from the file prompt.
  files_ = {QString::fromStdString(form_)};
  handlers_["dlg147"] = [this](QDialog* d) {
    EXPECT_FALSE(Child<QPushButton>(d, "id1")->isEnabled());  // no name, no document yet
    Child<QLineEdit>(d, "id1030")->setText("Sale");
    auto* documents = Child<QComboBox>(d, "id1001");
    documents->setCurrentIndex(0);
    emit documents->activated(0);  // <Browse...>
    EXPECT_EQ(documents->currentText(), "Sale.pdf");
    Child<QCheckBox>(d, "id1033")->setChecked(true);
    Child<QLineEdit>(d, "id1032")->setText("Seller");
    Child<QCheckBox>(d, "id1041")->setChecked(true);
    auto* anchors = Child<CAnchorList>(d, "id1042");
    // The first anchor row is ticked; its text is the tag the form's page holds.
    anchors->item(0, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(anchors->item(0, 1)->text(), "[CustomerSignHere]");
    Keep(d, "blue-new-blueprint");
    Press(d, "id1");
  };
  handlers_["dlg163"] = [this](QDialog* d) {
    // Four fields are found in the form written by SetUp.
    EXPECT_EQ(Child<QLabel>(d, "id1074")->text(), "Number of fields detected: 4.");
    auto* owners = Child<QComboBox>(d, "id1072");
    // The owner starts as Customer and is changed to Seller.
    EXPECT_EQ(owners->currentText(), "Customer");
    owners->setCurrentText("Seller");  // chosen before Done: it counts
    Keep(d, "blue-form-fields");
    Press(d, "id1");
  };
  Trigger(blueids::kCmdNew);
  // The form is read once, by the fields dialog after dlg147, and no other dialog opens.
  EXPECT_EQ(seen_, (QStringList{"dlg147", "dlg163"}));
  EXPECT_EQ(Column("id1068", 0), (QStringList{"price", "agree", "pay", "buyer.name"}));
  // Every field takes the owner chosen in dlg163.
  EXPECT_EQ(Column("id1068", 1), (QStringList{"Seller", "Seller", "Seller", "Seller"}));
  EXPECT_EQ(Column("id1003", 1), (QStringList{"Customer", "Seller"}));
  // The blueprint is written as soon as it is created, so Save has nothing left to do. The file
  // takes the blueprint's name, Sale.xml.
  EXPECT_FALSE(window_->Command(blueids::kCmdSave)->isEnabled());
  CBlueprint saved;
  ASSERT_EQ(saved.Load(folder_ + "/Sale.xml"), S_OK);
  ASSERT_EQ(saved.Documents.First()->Fields.size(), 4u);
  EXPECT_EQ(saved.Documents.First()->Fields.First()->Value, "Seller");
  // The page view shows the customer's anchor where the document has it.
  EXPECT_EQ(window_->PageView()->Marks(), 1);
  // No message was shown on the way.
  EXPECT_TRUE(told_.empty()) << told_.join("\n").toStdString();
  Keep(window_.get(), "blue-main-window-new");
}

TEST_F(BlueDlgTest, ANameThatIsNoFileNameOrTakenKeepsOkDisabledAndSaysWhy) {
  Stock("Lease", {"Tenant"});
  Start();
  handlers_["dlg147"] = [](QDialog* d) {
    auto* documents = Child<QComboBox>(d, "id1001");
    documents->setCurrentIndex(1);
    // A document is chosen first, so only the name can keep OK disabled.
    emit documents->activated(1);  // <Outlook Attachment>
    // Tried in turn: a name holding a path separator, a parent-directory name, and an existing
    // blueprint's name in other letter case. Each one disables OK and fills nameProblem.
    for (const char* bad : {"a/b", "..", "lease"}) {
      Child<QLineEdit>(d, "id1030")->setText(bad);
      EXPECT_FALSE(Child<QPushButton>(d, "id1")->isEnabled()) << bad;
      EXPECT_FALSE(Child<QLabel>(d, "nameProblem")->text().isEmpty()) << bad;
    }
    Child<QLineEdit>(d, "id1030")->setText("Lease 2");
    EXPECT_TRUE(Child<QPushButton>(d, "id1")->isEnabled());
    // Rejected, so no fields dialog follows and nothing is created.
    d->reject();
  };
  Trigger(blueids::kCmdNew);
  EXPECT_EQ(seen_, QStringList{"dlg147"});
}

TEST_F(BlueDlgTest, NewParticipantsAreNumberedDesignatedAndNeverASecondSender) {
  CBlueprint b;
  b.Name = "Echo";
  b.Syntax = "EchoSign";
  b.Positioning = CBlueprint::kPositionByAnchors;
  auto& d = b.Documents.Emplace();
  d.Name = "Sale.pdf";
  d.Key = d.FilePath = form_;
  d.Source = CeDoc::kSourceEmbedded;
  for (int i = 0; i < 2; ++i) {
    auto& r = b.Recipients.Emplace("Signer");
    r.RoleName = i ? "Seller" : "Buyer";
    // Seller is the sender; Buyer is not.
    r.Sender = i;
    r.Sequence = i + 1;
  }
  ASSERT_EQ(b.Save(), S_OK);
  Start();
  Choose("Echo");
  handlers_["dlg149"] = [](QDialog* d) {
    auto* type = Child<QComboBox>(d, "id1060");
    EXPECT_EQ(type->count(), 1);  // "sender" is taken
    EXPECT_EQ(type->currentText(), "signer");
    Child<QLineEdit>(d, "id1032")->setText("Buyer");
    // A role name already in the blueprint is refused, so OK stays disabled.
    EXPECT_FALSE(Child<QPushButton>(d, "id1")->isEnabled());  // the role is there already
    Child<QLineEdit>(d, "id1032")->setText("Witness");
    auto* anchors = Child<CAnchorList>(d, "id1054");
    anchors->item(0, 0)->setCheckState(Qt::Checked);
    // The new participant is third, so its anchor text is built with the label "signer3" under the
    // EchoSign syntax.
    EXPECT_EQ(anchors->item(0, 1)->text().toStdString(), MakeAnchorText("EchoSign", {}, "signer3", 0));
    Keep(d, "blue-new-participant");
    Press(d, "id1");
  };
  Trigger(blueids::kCmdNewParticipant);
  const std::vector<CRecip*> people = window_->Editor().Participants();
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[2]->RoleName, "Witness");
  // The routing order is the new participant's position: the third of three gives "3".
  EXPECT_EQ(people[2]->RoutingOrder, "3");
  ASSERT_TRUE(people[2]->Role);
  EXPECT_EQ(people[2]->Role->AnchorLabel, "signer3");  // so that its tags are placed when sent
  // Adding a participant is an unsaved change.
  EXPECT_TRUE(window_->Command(blueids::kCmdSave)->isEnabled());
}

TEST_F(BlueDlgTest, EditAnchorsCancelledLeavesTheRoleAndOkTakesTheEdits) {
  CBlueprint b;
  b.Name = "Tabs";
  b.Positioning = CBlueprint::kPositionByAnchors;
  auto& d = b.Documents.Emplace();
  d.Name = "Sale.pdf";
  d.Key = d.FilePath = form_;
  d.Source = CeDoc::kSourceEmbedded;
  auto& r = b.Recipients.Emplace("Signer");
  r.RoleName = "Customer";
  r.Sequence = 1;
  r.Role = std::make_unique<CRole>();
  r.Role->RoleName = "Customer";
  // Gives the Customer role one anchor from the Custom syntax. The tree then shows it as
  // [CustomerSignHere].
  SwitchSlot(*r.Role, "Custom", 0, true);
  ASSERT_EQ(b.Save(), S_OK);
  Start();
  Choose("Tabs");
  auto* tree = Child<QTreeWidget>(window_.get(), "id1002");
  QTreeWidgetItem* person = tree->topLevelItem(0)->child(0);
  ASSERT_EQ(person->text(0), "Customer");
  EXPECT_EQ(person->child(0)->text(0), "[CustomerSignHere]");
  // The edit-anchors command acts on the participant selected in the tree.
  tree->setCurrentItem(person);
  auto edit = [](QDialog* dlg) {
    auto* list = Child<CAnchorList>(dlg, "id1002");
    EXPECT_EQ(Child<QLabel>(dlg, "id1065")->text(), "Customer anchors:");
    // Row 0 is unticked and row 2 ticked; both handlers below use the same edit.
    list->item(0, 0)->setCheckState(Qt::Unchecked);
    list->item(2, 0)->setCheckState(Qt::Checked);
  };
  handlers_["dlg158"] = [&](QDialog* dlg) {
    edit(dlg);
    dlg->reject();
  };
  Trigger(blueids::kCmdEditTabs);
  CRecip* customer = window_->Editor().Participants()[0];
  // After Cancel the role keeps its old anchors, and there is nothing to save.
  EXPECT_TRUE(customer->Role->Anchors[0].Present);
  EXPECT_FALSE(customer->Role->Anchors[2].Present);
  EXPECT_FALSE(window_->Command(blueids::kCmdSave)->isEnabled());
  handlers_["dlg158"] = [&](QDialog* dlg) {
    edit(dlg);
    Keep(dlg, "blue-edit-anchors");
    Press(dlg, "id1");
  };
  // Customer is selected again before the command runs a second time.
  tree->setCurrentItem(tree->topLevelItem(0)->child(0));
  Trigger(blueids::kCmdEditTabs);
  EXPECT_FALSE(customer->Role->Anchors[0].Present);
  // With OK the edits reach the role: row 0 is gone and row 2 holds [CustomerDateSigned]. The
  // change marks the blueprint unsaved.
  EXPECT_EQ(customer->Role->Anchors[2].Text, "[CustomerDateSigned]");
  EXPECT_TRUE(window_->Command(blueids::kCmdSave)->isEnabled());
}

TEST_F(BlueDlgTest, DeletingAParticipantAsksRenumbersAndMovingStopsAtTheTop) {
  Stock("Lease", {"Tenant", "Guarantor", "Landlord"});
  Start();
  Choose("Lease");
  Child<QCheckBox>(window_.get(), "id1066")->setChecked(true);  // Sequence: the number column
  auto* people = Child<QTableWidget>(window_.get(), "id1003");
  people->selectRow(0);
  EXPECT_FALSE(window_->Command(blueids::kCmdMoveUp)->isEnabled());
  // Called directly, bypassing the disabled command, the move still leaves row 0 first.
  window_->OnMove(-1);  // even when called: the first row stays first
  EXPECT_EQ(Column("id1003", 2), (QStringList{"Tenant", "Guarantor", "Landlord"}));
  // Guarantor, the middle one of three, is deleted after a confirmation.
  people->selectRow(1);
  handlers_["dlg148"] = [](QDialog* d) {
    EXPECT_EQ(Child<QLabel>(d, "id1034")->text(), "Are you sure you want to delete the selected signer?");
    Keep(d, "blue-confirm-delete");
    Press(d, "id1");
  };
  Trigger(blueids::kCmdDeleteParticipant);
  // Sequence numbers close the gap: 1, 2, 3 minus row 2 gives 1, 2.
  EXPECT_EQ(Column("id1003", 0), (QStringList{"1", "2"}));
  EXPECT_EQ(Column("id1003", 2), (QStringList{"Tenant", "Landlord"}));
  people->selectRow(1);
  Trigger(blueids::kCmdMoveUp);
  // Landlord at row 1 moves above Tenant.
  EXPECT_EQ(Column("id1003", 2), (QStringList{"Landlord", "Tenant"}));
  EXPECT_EQ(people->currentRow(), 0);  // the selection follows
}

TEST_F(BlueDlgTest, AddingADocumentIsWorkThatClosingAsksToSave) {
  Stock("Lease", {"Tenant"});
  Start();
  Choose("Lease");
  const std::string plain = home_.Root() + "/Annex.pdf";
  // A one-page PDF with no fields.
  vlrtest::WriteFile(plain, vlrtest::OnePagePdf("Annex"));
  files_ = {QString::fromStdString(plain)};
  Trigger(blueids::kCmdAddDocument);
  // dlg163 closed itself before any handler could run, and the added document still counts as
  // unsaved work.
  EXPECT_EQ(seen_, QStringList{"dlg163"});  // no fields: it closed by itself
  EXPECT_TRUE(window_->Command(blueids::kCmdSave)->isEnabled());
  // Closing asks; a save that fails is said and the window stays.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  fs::remove(folder_ + "/Lease.xml");
  fs::create_directory(folder_ + "/Lease.xml");  // no file can take its place, whoever runs this
  answers_ = {true};
  // Closing asks one question, saves on yes, says one message on failure and keeps the window
  // open.
  window_->reject();
  EXPECT_EQ(asked_.size(), 1);
  EXPECT_EQ(asked_[0], "The current blueprint has been changed.\n\nWould you like to save these changes?");
  ASSERT_EQ(told_.size(), 1);
  EXPECT_TRUE(told_[0].contains("could not be written")) << told_[0].toStdString();
  EXPECT_TRUE(window_->isVisible());
  // With the folder writable and the path free again, the same yes closes the window and writes
  // both documents.
  fs::permissions(folder_, fs::perms::owner_all);
  fs::remove(folder_ + "/Lease.xml");
  answers_ = {true};
  window_->reject();
  EXPECT_FALSE(window_->isVisible());
  CBlueprint saved;
  ASSERT_EQ(saved.Load(folder_ + "/Lease.xml"), S_OK);
  EXPECT_EQ(saved.Documents.size(), 2u);
}

TEST_F(BlueDlgTest, ImportFieldsTwiceKeepsOneRowPerFieldAndTheOwners) {
  CBlueprint b;
  b.Name = "Mail";
  auto& d = b.Documents.Emplace();
  // A named placeholder instead of a file, so there is nothing to open.
  d.Name = d.Key = d.FilePath = "<Outlook Attachment>";
  d.Source = CeDoc::kSourceNamed;
  auto& r = b.Recipients.Emplace("Signer");
  r.RoleName = "Customer";
  r.Sequence = 1;
  ASSERT_EQ(b.Save(), S_OK);
  Start();
  Choose("Mail");
  EXPECT_FALSE(window_->Command(blueids::kCmdOpenDocument)->isEnabled());
  // Two file prompts, one for each import.
  files_ = {QString::fromStdString(form_), QString::fromStdString(form_)};
  Trigger(blueids::kCmdImportFields);
  EXPECT_EQ(Column("id1068", 0).size(), 4);
  Trigger(blueids::kCmdImportFields);
  // The second import of the same form keeps four rows, not eight, in their first order.
  EXPECT_EQ(Column("id1068", 0), (QStringList{"price", "agree", "pay", "buyer.name"}));
  const CeDoc* placeholder = window_->Editor().Working()->Documents.First();
  EXPECT_EQ(placeholder->Key, "<Outlook Attachment>");  // restored after the search
  // With Customer as the only participant, each field is Customer's.
  EXPECT_EQ(Column("id1068", 1), (QStringList{"Customer", "Customer", "Customer", "Customer"}));
}

TEST_F(BlueDlgTest, ADamagedPdfSaysItCouldNotBeReadAndAddsNoField) {
  Stock("Lease", {"Tenant"});
  Start();
  Choose("Lease");
  const std::string damaged = home_.Root() + "/Damaged.pdf";
  // Begins like a PDF but holds no PDF structure.
  vlrtest::WriteFile(damaged, "%PDF-1.4\nthis is no PDF at all");
  files_ = {QString::fromStdString(damaged)};
  handlers_["dlg163"] = [](QDialog* d) {
    EXPECT_TRUE(Child<QLabel>(d, "id1074")->text().contains("could not be read"));
    Press(d, "id1");
  };
  Trigger(blueids::kCmdAddDocument);
  ASSERT_EQ(told_.size(), 1);
  // One message, naming the file.
  EXPECT_TRUE(told_[0].contains("Damaged.pdf")) << told_[0].toStdString();
  // The added document exists but has no fields.
  EXPECT_TRUE(window_->Editor().Working()->Documents.Last()->Fields.empty());
}

TEST_F(BlueDlgTest, OpenDocumentHandsOverOnlyDocumentTypes) {
  Stock("Lease", {"Tenant"});
  Start();
  Choose("Lease");
  const std::string launcher = home_.Root() + "/run.desktop";
  // A desktop launcher entry added as a document; its command must not run.
  vlrtest::WriteFile(launcher, "[Desktop Entry]\nExec=touch /tmp/owned\n");
  files_ = {QString::fromStdString(launcher)};
  Trigger(blueids::kCmdAddDocument);
  Trigger(blueids::kCmdOpenDocument);
  ASSERT_EQ(told_.size(), 1);
  // Open refuses the file and says so in one message.
  EXPECT_TRUE(told_[0].contains("not a document the editor opens")) << told_[0].toStdString();
}

TEST_F(BlueDlgTest, OpenDocumentGivesTheOpenerThePathAsOneArgument) {
  Stock("Lease", {"Tenant"});
  Start();
  Choose("Lease");
  // The file name holds quotes, spaces, an ampersand and a variable reference; each must reach the
  // opener unchanged.
  const std::string odd = home_.Root() + "/Lease \"final\" 2 & $HOME.pdf";
  vlrtest::WriteFile(odd, vlrtest::OnePagePdf("Lease"));
  const std::string opener = home_.Root() + "/opener", record = home_.Root() + "/opened";
  // Records the argument count and each argument, every one followed by '|'. One argument p gives
  // "1|p|".
  vlrtest::WriteFile(opener, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  ::setenv("VLR_OPENER", opener.c_str(), 1);
  // The editor is pointed at this script by VLR_OPENER, which is unset again right after Open.
  files_ = {QString::fromStdString(odd)};
  Trigger(blueids::kCmdAddDocument);
  Trigger(blueids::kCmdOpenDocument);
  ::unsetenv("VLR_OPENER");
  // The opener runs apart from the test, so the record file is awaited until it exists and is not
  // empty.
  ASSERT_TRUE(vlrtest::Settle([&] { return fs::exists(record) && fs::file_size(record) > 0; }));
  // Exactly one argument, the path as written, with no quote stripped and no variable expanded.
  EXPECT_EQ(vlrtest::ReadFile(record), "1|" + odd + "|");
  EXPECT_TRUE(told_.empty()) << told_.join("\n").toStdString();
}

}  // namespace
