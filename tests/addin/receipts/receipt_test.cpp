// Receipts in the mail-client stand-in: what a task receipt carries, the .msg copy of the sent
// mail and its name, the journal receipt, and the status link.
#include "addin/receipts/receipt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <string>

#include "foundation/config.h"
#include "platform/win/text.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using outlooktest::OutlookTest;
using com::ComPtr;
using com::Variant;
namespace fs = std::filesystem;

class ReceiptTest : public OutlookTest {
 protected:
  // A saved mail with two To recipients, one Cc recipient and an attachment.
  ComPtr<IDispatch> Mail(const std::string& subject, bool cc = true) {
    ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
    Put(mail, "Subject", Variant(subject));
    Put(mail, "Body", Variant("Please sign."));
    Put(mail, "To", Variant("Bob Baker; Carol Cole"));
    if (cc) Put(mail, "CC", Variant("Alice Archer"));
    Call(Obj(mail, "Attachments"), "Add", {Variant(MakeFile("lease.pdf", 2000))});
    Do(mail, "Save");
    return mail;
  }
  static std::string UserProp(const ComPtr<IDispatch>& item, const char* name) {
    std::string value;
    CDispatcher::GetUserProp(item.Get(), name, value);
    return value;
  }
  static std::vector<std::string> MsgFiles() {
    std::string folder;
    EXPECT_EQ(CReceipt::GetSentItemsFolder(folder), S_OK);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(ReceiptTest, ATaskReceiptCarriesTheEnvelopeAndTheSentMail) {
  CConfig().SetKey("Host", "api.example.test");
  ComPtr<IDispatch> mail = Mail("Lease: unit 4/B \\ 2024");
  CReceipt receipt(app_, CReceipt::kTask);
  ASSERT_EQ(receipt.AddAtom(mail, "MailItem", "e-1/2 3"), S_OK);
  receipt.SetDueInDays(30);
  ASSERT_EQ(receipt.Generate(std::nullopt, false), S_OK);
  ComPtr<IDispatch> task = receipt.Generated();
  ASSERT_TRUE(task);

  EXPECT_EQ(Text(task, "Subject"), "Attestra: Lease: unit 4/B \\ 2024");
  EXPECT_EQ(Text(task, "MessageClass"), "IPM.Task.Attestra");
  EXPECT_EQ(Int(task, "Status"), 1);
  EXPECT_EQ(Text(task, "Categories"), "Attestra");
  EXPECT_EQ(UserProp(task, "Attestra ID"), "e-1/2 3");
  EXPECT_EQ(UserProp(task, "eSigners"), "Bob Baker; Carol Cole; Alice Archer");
  // The envelope id is percent-encoded: it cannot change the link.
  EXPECT_EQ(UserProp(task, "Attestra URL"), "https://api.example.test/Member/MemberLogin.aspx?e=e-1%2F2%203");
  EXPECT_EQ(UserProp(task, "Attestra Token (unused)"), "");
  const std::string body = Text(task, "Body");
  EXPECT_EQ(body.rfind("The attached email item was sent via Attestra at ", 0), 0u) << body;
  EXPECT_NE(body.find("(https://api.example.test/Member/MemberLogin.aspx?e=e-1%2F2%203)"), std::string::npos);
  EXPECT_NE(body.find("a \"Signed Copy\" attachment will appear below"), std::string::npos);
  // Thirty days from now, in days of the automation date.
  const double days = Get(task, "DueDate").AsDate() - Get(task, "StartDate").AsDate();
  EXPECT_NEAR(days, 30.0, 0.01);

  // The sent mail, saved as a .msg file whose name keeps the subject but its separators, and
  // embedded in the receipt.
  const auto files = MsgFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("Lease  unit 4-B   2024 (ATg", 0), 0u) << files[0];
  EXPECT_TRUE(files[0].ends_with(").msg")) << files[0];
  ComPtr<IDispatch> attachment = Call(Obj(task, "Attachments"), "Item", {Variant(1)});
  EXPECT_EQ(Int(attachment, "Type"), 5);
  EXPECT_EQ(Text(attachment, "DisplayName"), "Lease: unit 4/B \\ 2024");
  EXPECT_GT(Int(attachment, "Size"), 2000);
}

TEST_F(ReceiptTest, TheRecipientsTextAndTheSubjectFollowTheMail) {
  struct Case {
    const char* what;
    std::string subject;
    bool cc;
    std::string signers, taskSubject;
  };
  const Case cases[] = {
      {"no Cc", "Offer", false, "Bob Baker; Carol Cole", "Attestra: Offer"},
      {"an empty subject", "", true, "Bob Baker; Carol Cole; Alice Archer", "Attestra: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CReceipt receipt(app_, CReceipt::kTask);
    receipt.AddAtom(Mail(c.subject, c.cc), "MailItem", "e-9");
    ASSERT_EQ(receipt.Generate(std::nullopt, false), S_OK);
    EXPECT_EQ(UserProp(receipt.Generated(), "eSigners"), c.signers);
    EXPECT_EQ(Text(receipt.Generated(), "Subject"), c.taskSubject);
  }
  // An empty subject names the copy by its stem alone.
  bool bare = false;
  for (const std::string& name : MsgFiles()) bare |= name.rfind(" (ATg", 0) == 0;
  EXPECT_TRUE(bare);
}

// A subject longer than a file name may be is cut on a whole character: the copy is still made.
TEST_F(ReceiptTest, ALongSubjectStillGivesACopy) {
  std::string subject;
  for (int i = 0; i < 120; ++i) subject += "\xC3\xA9";  // 240 bytes of "é"
  subject += " and more words to pass the limit";
  CReceipt receipt(app_, CReceipt::kTask);
  receipt.AddAtom(Mail(subject), "MailItem", "e-2");
  ASSERT_EQ(receipt.Generate(std::nullopt, false), S_OK);
  ASSERT_EQ(Int(Obj(receipt.Generated(), "Attachments"), "Count"), 1);
  const auto files = MsgFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_LE(files[0].size(), 255u);
  EXPECT_TRUE(win::IsValidUtf8(files[0])) << files[0];
}

TEST_F(ReceiptTest, OtherKindsAndEdges) {
  // No envelope id: no "Attestra ID" (synchronisation passes such a task over).
  CReceipt noId(app_, CReceipt::kTask);
  noId.AddAtom(Mail("A"), "MailItem", "");
  ASSERT_EQ(noId.Generate(std::nullopt, false), S_OK);
  EXPECT_EQ(UserProp(noId.Generated(), "Attestra ID"), "");

  // Type 1 was left open: it is made as a task receipt.
  CReceipt one(app_, 1);
  one.AddAtom(Mail("B"), "MailItem", "e-1");
  ASSERT_EQ(one.Generate(std::nullopt, false), S_OK);
  EXPECT_EQ(Int(one.Generated(), "Class"), 48);  // a task

  // A journal receipt: its type, the link in its body, the mail attached, no user properties.
  CReceipt journal(app_, CReceipt::kJournal);
  journal.AddAtom(Mail("C"), "MailItem", "e-7");
  ASSERT_EQ(journal.Generate(std::nullopt, false), S_OK);
  EXPECT_EQ(Text(journal.Generated(), "Type"), "Attestra Document");
  EXPECT_NE(Text(journal.Generated(), "Body").find("MemberLogin.aspx?e=e-7"), std::string::npos);
  EXPECT_EQ(Int(Obj(journal.Generated(), "Attachments"), "Count"), 1);
  EXPECT_EQ(UserProp(journal.Generated(), "Attestra ID"), "");

  // No atom, no receipt; an unknown type, none either.
  CReceipt empty(app_, CReceipt::kTask);
  EXPECT_EQ(empty.Generate(std::nullopt, false), S_FALSE);
  CReceipt unknown(app_, 9);
  unknown.AddAtom(Mail("D"), "MailItem", "e-1");
  EXPECT_EQ(unknown.Generate(std::nullopt, false), S_FALSE);

  // A due date far away is capped at ten years, not wrapped around.
  CReceipt far(app_, CReceipt::kTask);
  far.AddAtom(Mail("E"), "MailItem", "e-1");
  far.SetDueInDays(1000000000);
  ASSERT_EQ(far.Generate(std::nullopt, false), S_OK);
  EXPECT_NEAR(Get(far.Generated(), "DueDate").AsDate() - Get(far.Generated(), "StartDate").AsDate(), 3650.0, 0.01);

  // An URL override wins; a task class that already says ".Attestra" stays as it is.
  CReceipt overridden(app_, CReceipt::kTask);
  overridden.AddAtom(Mail("F"), "MailItem", "e-1", "https://elsewhere.example/status");
  ASSERT_EQ(overridden.Generate(std::string("Ann; Bob"), false, std::string("Given subject")), S_OK);
  EXPECT_EQ(UserProp(overridden.Generated(), "Attestra URL"), "https://elsewhere.example/status");
  EXPECT_EQ(UserProp(overridden.Generated(), "eSigners"), "Ann; Bob");
  EXPECT_EQ(Text(overridden.Generated(), "Subject"), "Given subject");
}

}  // namespace
