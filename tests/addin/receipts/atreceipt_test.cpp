// Receipt documents of the broadcast agent imported into the mail-client stand-in: what the task
// carries, the mail rebuilt with its documents, what is taken and what is not, and documents
// that cannot be read.
#include "addin/receipts/atreceipt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/addin/receipts/receiptdocument.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using com::ComPtr;
using com::Variant;
using outlooktest::OutlookTest;
namespace fs = std::filesystem;

class ATReceiptTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    ASSERT_EQ(CReceipt::GetReceiptsFolder(folder_), S_OK);
  }
  std::string Put(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    vlrtest::WriteFile(path, text);
    return path;
  }
  static std::string UserProp(const ComPtr<IDispatch>& item, const char* name) {
    std::string value;
    CDispatcher::GetUserProp(item.Get(), name, value);
    return value;
  }
  std::string folder_;
};

TEST_F(ATReceiptTest, ADocumentBecomesATaskWithTheMailRebuilt) {
  const std::string path = Put("a.xml", vlrtest::ReceiptDocument("Lease für Zoë & Co", {"a@x.test", "b@x.test"}, true));
  CReceiptMgr manager(app_);
  ASSERT_TRUE(manager.LoadAll()) << (manager.Problems().empty() ? "" : manager.Problems()[0]);
  ASSERT_EQ(manager.Count(), 1u);
  ASSERT_TRUE(manager.ImportNext());
  EXPECT_FALSE(manager.ImportNext());
  ASSERT_EQ(manager.Made().size(), 1u);
  EXPECT_FALSE(fs::exists(path));  // imported: gone

  ComPtr<IDispatch> task = Call(ns_, "GetItemFromID", {Variant(manager.Made()[0])});
  EXPECT_EQ(Text(task, "MessageClass"), "IPM.Task.Attestra");
  EXPECT_EQ(UserProp(task, "Attestra ID"), "e-42");
  EXPECT_EQ(UserProp(task, "Attestra URL"), "https://x.test/Member/MemberLogin.aspx?e=e-42");
  EXPECT_EQ(UserProp(task, "eSigners"), "a@x.test; b@x.test");  // both, in the document's order
  EXPECT_EQ(Text(task, "Subject"), "[b@x.test;a@x.test] Attestra Receipt");
  EXPECT_EQ(Text(task, "Categories"), "Leases");
  EXPECT_NE(Text(task, "Body").find("(https://x.test/Member/MemberLogin.aspx?e=e-42)"), std::string::npos);

  // The mail, rebuilt: subject, text and the two documents (not the tab's or field's names).
  ComPtr<IDispatch> attachments = Obj(task, "Attachments");
  ASSERT_EQ(Int(attachments, "Count"), 1);
  const std::string msg = home_.Root() + "/mail.msg";
  Do(Call(attachments, "Item", {Variant(1)}), "SaveAsFile", {Variant(msg)});
  const std::string copy = vlrtest::ReadFile(msg);
  EXPECT_NE(copy.find("Please sign."), std::string::npos);
  EXPECT_NE(copy.find("filename=\"lease.pdf\""), std::string::npos) << copy.substr(0, 3000);
  EXPECT_NE(copy.find("filename=\"annex.pdf\""), std::string::npos);
  EXPECT_EQ(copy.find("Initial here"), std::string::npos);
  EXPECT_EQ(copy.find("filename=\"Deal\""), std::string::npos);
}

// A broadcast's common carbon-copy recipient is no signer of the receipt.
TEST_F(ATReceiptTest, ACommonCarbonCopyIsNoSigner) {
  std::string document = vlrtest::ReceiptDocument("Copied", {"t@x.test", "c@x.test"}, false);
  const std::string cc = "<Email>c@x.test</Email>";
  document.replace(document.find(cc), cc.size(), cc + "<Type>CarbonCopy</Type>");
  Put("c.xml", document);
  CReceiptMgr manager(app_);
  ASSERT_TRUE(manager.LoadAll());
  ASSERT_TRUE(manager.ImportNext());
  ComPtr<IDispatch> task = Call(ns_, "GetItemFromID", {Variant(manager.Made()[0])});
  EXPECT_EQ(UserProp(task, "eSigners"), "t@x.test");
}

TEST_F(ATReceiptTest, WithoutAReceiptSubjectTheMailsSubjectServes) {
  Put("b.xml", vlrtest::ReceiptDocument("Plain subject", {"a@x.test"}, false));
  CReceiptMgr manager(app_);
  ASSERT_TRUE(manager.LoadAll());
  ASSERT_TRUE(manager.ImportNext());
  ComPtr<IDispatch> task = Call(ns_, "GetItemFromID", {Variant(manager.Made()[0])});
  EXPECT_EQ(Text(task, "Subject"), "Plain subject");
}

// A document cut short is kept aside as ".bad" and said; the good ones are imported.
TEST_F(ATReceiptTest, AnUnreadableDocumentIsKeptAsBad) {
  const std::string whole = vlrtest::ReceiptDocument("Whole", {"a@x.test"}, true);
  Put("1.xml", whole);
  Put("2.xml", whole.substr(0, whole.size() / 2));
  // Well-formed, but no receipt: no envelope is named.
  Put("3.xml", "<vlrReceipt><Results><Link>x</Link></Results></vlrReceipt>");
  Put("4.xml", "<settings><Subject>mine</Subject></settings>");
  Put("notes.txt", "not a receipt");
  CReceiptMgr manager(app_);
  ASSERT_TRUE(manager.LoadAll());
  EXPECT_EQ(manager.Count(), 1u);
  ASSERT_EQ(manager.Problems().size(), 3u);
  EXPECT_NE(manager.Problems()[0].find("2.xml cannot be read"), std::string::npos);
  while (manager.ImportNext()) {
  }
  EXPECT_EQ(manager.Imported(), 1u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"2.bad", "3.bad", "4.bad", "notes.txt"}));
  CReceiptMgr again(app_);
  EXPECT_FALSE(again.LoadAll());  // nothing left to import, the bad one not tried again
}

TEST_F(ATReceiptTest, NothingIsLeftInTheTemporaryFolder) {
  Put("c.xml", vlrtest::ReceiptDocument("Tidy", {"a@x.test"}, true));
  {
    CReceiptMgr manager(app_);
    ASSERT_TRUE(manager.LoadAll());
    ASSERT_TRUE(manager.ImportNext());
  }
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp()), std::vector<std::string>{});
}

// An import that fails half-way (the mail's documents cannot be decoded: their text, read into
// the temporary folder, is gone) leaves no task behind, and the next import makes the one task.
TEST_F(ATReceiptTest, AnImportThatFailsHalfWayLeavesNoHalfTask) {
  Put("h.xml", vlrtest::ReceiptDocument("Half", {"a@x.test"}, true));
  ComPtr<IDispatch> tasks = Obj(Call(ns_, "GetDefaultFolder", {Variant(13)}), "Items");
  {
    CReceiptMgr manager(app_);
    ASSERT_TRUE(manager.LoadAll());
    for (const std::string& file : vlrtest::FilesIn(home_.Tmp())) fs::remove(home_.Tmp() + "/" + file);
    manager.ImportNext();
    EXPECT_EQ(manager.Imported(), 0u);
  }
  EXPECT_EQ(Int(tasks, "Count"), 0);
  CReceiptMgr again(app_);
  ASSERT_TRUE(again.LoadAll());
  while (again.ImportNext()) {
  }
  EXPECT_EQ(again.Imported(), 1u);
  EXPECT_EQ(Int(Obj(Call(ns_, "GetDefaultFolder", {Variant(13)}), "Items"), "Count"), 1);
}

TEST_F(ATReceiptTest, AnEmptyFolderHasNothing) {
  CReceiptMgr manager(app_);
  EXPECT_FALSE(manager.LoadAll());
  EXPECT_FALSE(manager.ImportNext());
}

}  // namespace
