// The import of receipt documents on the offscreen platform: run when the explorer switches to
// a task folder, behind its progress dialog; Cancel keeps what is not yet imported.
#include <gtest/gtest.h>

#include <QPushButton>

#include <filesystem>

#include "addin/receipts/atreceipt.h"
#include "addin/receipts/ui/dlgreceipts.h"
#include "tests/addin/receipts/receiptdocument.h"
#include "tests/platform/outlook/outlooktest.h"
#include "tests/support/guitest.h"

namespace {

using com::ComPtr;
using com::Variant;
using outlooktest::OutlookTest;
namespace fs = std::filesystem;

// Fixture that writes receipt documents into the receipts folder and counts both the documents
// still waiting there and the tasks made from them.
class ImportTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    // Every helper builds its paths from folder_, so a failed lookup stops the test before
    // anything is written.
    ASSERT_EQ(CReceipt::GetReceiptsFolder(folder_), S_OK);
  }
  // Files are named 1000.xml, 1001.xml and so on; for 40 documents that is 1000 to 1039. Each
  // document has one signer and a receipt subject.
  void Documents(int n) {
    for (int i = 0; i < n; ++i)
      vlrtest::WriteFile(folder_ + "/" + std::to_string(1000 + i) + ".xml",
                         vlrtest::ReceiptDocument("Lease " + std::to_string(i), {"a@x.test"}, true));
  }
  std::size_t Waiting() {
    std::size_t n = 0;
    // Only ".xml" files count as waiting. The comparison adds 0 or 1 for each entry.
    for (const auto& e : fs::directory_iterator(folder_)) n += e.path().extension() == ".xml";
    return n;
  }
  // Counts the items in default folder 13, the folder the switch test calls Tasks.
  int Tasks() { return Int(Obj(Call(ns_, "GetDefaultFolder", {Variant(13)}), "Items"), "Count"); }

  std::string folder_;
};

TEST_F(ImportTest, ATaskFolderOnScreenImportsWhatWaits) {
  Documents(3);
  ComPtr<IDispatch> explorer = Call(Obj(app_, "Explorers"), "Add", {Variant(Call(ns_, "GetDefaultFolder", {Variant(6)}))});
  CReceiptImportOnSwitch import(app_, nullptr);
  ASSERT_EQ(import.Connect(explorer.Get()), S_OK);
  bool shown = false;
  // The callback runs once a CDlgReceipts goes modal and records whether its title is the import's
  // own.
  vlrtest::WhenModal<CDlgReceipts>([&](CDlgReceipts* d) { shown = d->windowTitle() == "AT: Importing Broadcast Receipts"; });
  // Switching to a folder other than tasks must not import anything.
  Put(explorer, "CurrentFolder", Variant(Call(ns_, "GetDefaultFolder", {Variant(16)})));  // Drafts: nothing
  EXPECT_EQ(Waiting(), 3u);
  Put(explorer, "CurrentFolder", Variant(Call(ns_, "GetDefaultFolder", {Variant(13)})));  // Tasks
  EXPECT_TRUE(shown);
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(Tasks(), 3);
}

TEST_F(ImportTest, CancelKeepsWhatIsNotImported) {
  Documents(40);
  CReceiptImportOnSwitch import(app_, nullptr);
  // Clicking "id2" as soon as the dialog is modal stops the run part-way through the 40 documents.
  vlrtest::WhenModal<CDlgReceipts>([](CDlgReceipts* d) { d->findChild<QPushButton*>("id2")->click(); });
  const std::size_t made = import.ImportNow();
  EXPECT_LT(made, 40u);
  // Each document is either imported, which makes a task and removes its file, or left waiting
  // untouched. None is lost or made twice.
  EXPECT_EQ(Waiting() + made, 40u);
  EXPECT_EQ(static_cast<std::size_t>(Tasks()), made);
}

TEST_F(ImportTest, NothingWaitingShowsNothing) {
  CReceiptImportOnSwitch import(app_, nullptr);
  EXPECT_EQ(import.ImportNow(), 0u);  // no dialog: exec would wait here
}

}  // namespace
