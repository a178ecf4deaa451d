// The send command's reading of a mail item in the mail-client stand-in: recipients resolved
// through contacts, the directory and lists; attachments checked, signature images left out;
// the message body attached as the document.
#include "addin/send/sendbtn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "operations/mail/senddraft.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using com::ComPtr;
using com::Variant;
using outlooktest::OutlookTest;

class SendBtnTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    // More of the organisation: a user without an SMTP address, lists in lists and a loop.
    std::unique_ptr<outlook::ProfileStore> store;
    outlook::OpenFailure failure;
    ASSERT_EQ(outlook::OpenProfileStore("", store, &failure), S_OK);
    outlook::Directory dir(*store);
    const auto nora = dir.AddUser({0, "Nora Nosmtp", "nora", "", 0, "Nora", "Nosmtp", {"X400:c=US;s=Nosmtp"}}).id;
    const auto inner = dir.AddList("Inner", "inner", {seeded_.carol}).id;
    const auto board = dir.AddList("Board", "board", {inner, seeded_.alice, seeded_.bob}).id;
    dir.AddMember(inner, board);  // Inner holds Board, which holds Inner
    dir.AddList("Nosmtp list", "nosmtplist", {nora});
  }

  ComPtr<IDispatch> Contact(const std::string& fullName, const std::string& address) {
    ComPtr<IDispatch> contact = Call(app_, "CreateItem", {Variant(2)});
    Put(contact, "FullName", Variant(fullName));
    Put(contact, "Email1Address", Variant(address));
    Do(contact, "Save");
    return contact;
  }

  // A mail to these recipients (text, type).
  ComPtr<IDispatch> Mail(const std::vector<std::pair<std::string, int>>& recipients) {
    ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
    Put(mail, "Subject", Variant("Lease"));
    Put(mail, "Body", Variant("Please sign."));
    ComPtr<IDispatch> list = Obj(mail, "Recipients");
    for (const auto& [text, type] : recipients) Put(Call(list, "Add", {Variant(text)}), "Type", Variant(type));
    CallValue(list, "ResolveAll");
    Do(mail, "Save");
    return mail;
  }

  // The transaction's recipients in the mail's order: "Name <address> type".
  static std::vector<std::string> Recipients(const OpSendDoc& txn) {
    std::vector<std::string> out;
    for (const CRecip& r : txn.Recipients)
      out.insert(out.begin(), r.Name + " <" + r.Email + "> " + (r.MailType == 1 ? "To" : "Cc"));
    return out;
  }

  OpSendDoc txn_{{}, CCredentials{}};
};

TEST_F(SendBtnTest, ListsAreExpandedOnceAndEachPersonGoesOnce) {
  Contact("Cole, Cy", "cy@example.com");
  ComPtr<IDispatch> mail = Mail({{"Board", 1}, {"Cole, Cy", 1}, {"Bob Baker", 1}, {"Dora <dora@elsewhere.org>", 2}});
  auto button = com::Make<CSendBtn>(app_, mail);
  ASSERT_EQ(button->CollectRecipients(txn_), S_OK) << button->Problem();
  // Board holds Inner (Carol, and Board again), Alice and Bob; Bob is named again in To.
  EXPECT_EQ(Recipients(txn_), (std::vector<std::string>{"Carol Cole <carol@example.com> To",
                                                         "Alice Archer <alice@example.com> To",
                                                         "Bob Baker <bob@example.com> To", "Cy Cole <cy@example.com> To",
                                                         "Dora <dora@elsewhere.org> Cc"}));
  EXPECT_EQ(button->SignerCount(), 4);
  EXPECT_EQ(txn_.Recipients.First()->Type, ResText(ids::kCarbonCopy));
  EXPECT_EQ(txn_.Recipients.First()->FromMail, 1);
}

// A contact group's members (a contact, an address, a directory user, and the group itself)
// are expanded like a directory list's, the group once.
TEST_F(SendBtnTest, ContactGroupsAreExpandedToo) {
  Contact("Jane Doe", "jane@doe.net");
  ComPtr<IDispatch> group = Call(app_, "CreateItem", {Variant(7)});
  Put(group, "DLName", Variant("Tenants"));
  for (const char* member : {"Jane Doe", "Dora <dora@elsewhere.org>", "Carol Cole"})
    Do(group, "AddMember", {Variant(Call(ns_, "CreateRecipient", {Variant(member)}))});
  Do(group, "Save");
  Do(group, "AddMember", {Variant(Call(ns_, "CreateRecipient", {Variant("Tenants")}))});
  Do(group, "Save");
  auto button = com::Make<CSendBtn>(app_, Mail({{"Tenants", 2}, {"Bob Baker", 1}}));
  ASSERT_EQ(button->CollectRecipients(txn_), S_OK) << button->Problem();
  EXPECT_EQ(Recipients(txn_), (std::vector<std::string>{"Jane Doe <jane@doe.net> Cc", "Dora <dora@elsewhere.org> Cc",
                                                         "Carol Cole <carol@example.com> Cc",
                                                         "Bob Baker <bob@example.com> To"}));
}

TEST_F(SendBtnTest, WhatStopsTheSend) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> recipients;
    std::string problem;
  };
  const Case cases[] = {
      {"a directory user without an SMTP address", {{"Bob Baker", 1}, {"Nora Nosmtp", 1}},
       "The recipient \"Nora Nosmtp\" has no SMTP address in the directory"},
      {"such a user inside a list", {{"Nosmtp list", 1}}, "The recipient \"Nora Nosmtp\""},
      {"only carbon copies", {{"Bob Baker", 2}}, ResText(ids::kNoSmtpRecipients)},
      {"a blind copy", {{"Bob Baker", 1}, {"Carol Cole", 3}}, ResText(ids::kBccRecipient)},
      {"an unresolved name", {{"Bob Baker", 1}, {"Nobody Known", 1}}, ResText(ids::kInvalidRecipient) + " (Nobody Known)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpSendDoc txn({}, CCredentials{});
    auto button = com::Make<CSendBtn>(app_, Mail(c.recipients));
    EXPECT_TRUE(FAILED(button->CollectRecipients(txn)));
    EXPECT_EQ(button->Problem().substr(0, c.problem.size()), c.problem) << button->Problem();
  }
}

TEST_F(SendBtnTest, NamesAreCleanedAndTurnedRound) {
  EXPECT_EQ(CSendBtn::CleanDisplayName("Ann Archer [ann@x.test]"), "Ann Archer");
  EXPECT_EQ(CSendBtn::CleanDisplayName("Ann Archer (ann@x.test)"), "Ann Archer");
  EXPECT_EQ(CSendBtn::CleanDisplayName("Ann Archer <ann@x.test>"), "Ann Archer");
  EXPECT_EQ(CSendBtn::CleanDisplayName("Ann (Sales) [ann@x.test]"), "Ann (Sales)");  // "[" is looked for first
  EXPECT_EQ(CSendBtn::CleanDisplayName("Ann Archer (Sales)"), "Ann Archer (Sales)");  // no at sign
  struct Case {
    const char* text;
    const char* first;
    const char* last;
    const char* full;
  };
  const Case cases[] = {{"Cole, Cy", "Cy", "Cole", "Cy Cole"},
                        {"Cy van Cole", "Cy", "van Cole", "Cy van Cole"},
                        {"Cy", "", "", "Cy"}};
  for (const Case& c : cases) {
    CRecipID id;
    id.SetFullName(c.text);
    EXPECT_EQ(id.FirstName, c.first) << c.text;
    EXPECT_EQ(id.LastName, c.last) << c.text;
    EXPECT_EQ(id.FullName, c.full) << c.text;
  }
  // A contact whose display name carries the address is sent under its full name.
  Contact("Dent, Dora", "dora@elsewhere.org");
  OpSendDoc txn({}, CCredentials{});
  auto button = com::Make<CSendBtn>(app_, Mail({{"dora@elsewhere.org", 1}}));
  ASSERT_EQ(button->CollectRecipients(txn), S_OK);
  EXPECT_EQ(Recipients(txn), std::vector<std::string>{"Dora Dent <dora@elsewhere.org> To"});
}

// An entry ID shorter than the place a contact's id would sit at, or of another address book,
// names no contact: the name comes from the entry.
TEST_F(SendBtnTest, OnlyAContactsEntryIdIsReadForItsContact) {
  auto button = com::Make<CSendBtn>(app_, Mail({{"Bob Baker", 1}}));
  CRecipID id;
  button->LookupContactName(Call(ns_, "CreateRecipient", {Variant("Bob Baker")}).Get(), id);  // not resolved: no id
  EXPECT_EQ(id.FullName, "");
  ComPtr<IDispatch> oneOff = Call(ns_, "CreateRecipient", {Variant("x@y.z")});
  ASSERT_TRUE(CallValue(oneOff, "Resolve").AsBool());
  button->LookupContactName(oneOff.Get(), id);
  EXPECT_EQ(id.FullName, "");
  ComPtr<IDispatch> exchange = Call(ns_, "CreateRecipient", {Variant("Carol Cole")});
  ASSERT_TRUE(CallValue(exchange, "Resolve").AsBool());
  button->LookupContactName(exchange.Get(), id);
  EXPECT_EQ(id.FullName, "");
}

class AttachmentScanTest : public OutlookTest {
 protected:
  ComPtr<IDispatch> MailWith(const std::vector<std::pair<std::string, std::size_t>>& files, int bodyFormat = 1) {
    ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
    Put(mail, "Subject", Variant("Lease"));
    Put(mail, "BodyFormat", Variant(bodyFormat));
    Put(mail, "Body", Variant("Please sign the lease."));
    for (const auto& [name, size] : files) Call(Obj(mail, "Attachments"), "Add", {Variant(MakeFile(name, size))});
    Do(mail, "Save");
    return mail;
  }
  static std::vector<std::string> Documents(const OpSendDoc& txn) {
    std::vector<std::string> names;
    for (const CBodyPart& p : txn.BodyParts)
      if (!p.IsMessageBody()) names.push_back(p.Name);
    return names;
  }
};

TEST_F(AttachmentScanTest, TypesAreWholeEntriesAndSmallImagesAreSignatures) {
  ComPtr<IDispatch> mail = MailWith({{"lease.pdf", 3000},
                                     {"SCAN.PDF", 3000},
                                     {"x.ocx", 100},
                                     {"x.", 100},
                                     {"README", 100},
                                     {"Smith, J.docm", 100},
                                     {"logo.png", 2000},
                                     {"photo.png", 40000},
                                     {"notes.docx", 100}});
  OpSendDoc txn({}, CCredentials{});
  auto button = com::Make<CSendBtn>(app_, mail);
  std::int32_t count = 0;
  std::vector<std::string> rejected;
  button->ScanAttachments(txn, count, rejected);
  EXPECT_EQ(Documents(txn), (std::vector<std::string>{"lease.pdf", "photo.png", "notes.docx"}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(rejected, (std::vector<std::string>{"SCAN.PDF", "x.ocx", "x.", "README", "Smith, J.docm"}));
  ASSERT_NE(txn.BodyParts.First(), nullptr);
  EXPECT_TRUE(txn.BodyParts.First()->IsMessageBody());

  // "*" lets every type through, but a name without an extension has no type to label it with;
  // the signature image still stays out.
  CConfig().SetKey("FileTypes", "*");
  OpSendDoc all({}, CCredentials{});
  rejected.clear();
  com::Make<CSendBtn>(app_, mail)->ScanAttachments(all, count, rejected);
  EXPECT_EQ(rejected, (std::vector<std::string>{"x.", "README"}));
  EXPECT_EQ(count, 6);
}

// An image too big to be a signature was saved to be measured: that copy is the one the
// request reads, so a big attachment never lies twice in the temporary folder.
TEST_F(AttachmentScanTest, TheCopySavedForTheSizeCheckIsTheOneSent) {
  ComPtr<IDispatch> mail = MailWith({{"photo.png", 40000}});
  OpSendDoc scan({}, CCredentials{});
  auto button = com::Make<CSendBtn>(app_, mail);
  std::int32_t count = 0;
  std::vector<std::string> rejected;
  button->ScanAttachments(scan, count, rejected);
  ASSERT_EQ(Documents(scan), std::vector<std::string>{"photo.png"});
  const std::string measured = scan.BodyParts.Last()->LocalPath;
  ASSERT_FALSE(measured.empty());

  CSendDraft draft;
  CSendBtn::FillDraft(scan, draft);
  draft.Recipients.push_back({"Bob", "bob@example.com"});
  ASSERT_EQ(draft.Prepare(), S_OK) << draft.Problem();
  OpSendDoc request({}, CCredentials{});
  ASSERT_EQ(draft.Fill(request), S_OK) << draft.Problem();
  const CBodyPart* sent = request.BodyParts.FindIf([](const CBodyPart& p) { return p.Name == "photo.png"; });
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->LocalPath, measured);
  EXPECT_TRUE(std::filesystem::exists(measured));
  scan.BodyParts.Clear();  // the scan no longer owns it
  EXPECT_TRUE(std::filesystem::exists(measured));
}

TEST_F(AttachmentScanTest, TheMessageBodyBecomesATextOrHtmlDocument) {
  struct Case {
    int bodyFormat;
    const char* name;
  };
  for (const Case c : {Case{1, "EmailBody.txt"}, Case{2, "EmailBody.htm"}}) {
    SCOPED_TRACE(c.name);
    ComPtr<IDispatch> mail = MailWith({}, c.bodyFormat);
    OpSendDoc txn({}, CCredentials{});
    auto button = com::Make<CSendBtn>(app_, mail);
    std::int32_t count = 0;
    std::vector<std::string> rejected;
    button->ScanAttachments(txn, count, rejected);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(button->AttachEmailBody(txn, count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(txn.Options.BodyAsDocument, 1);
    EXPECT_EQ(Documents(txn), std::vector<std::string>{c.name});
    ComPtr<IDispatch> attachments = Obj(mail, "Attachments");
    ASSERT_EQ(Int(attachments, "Count"), 1);
    EXPECT_EQ(Text(Call(attachments, "Item", {Variant(1)}), "DisplayName"), c.name);
  }
}

}  // namespace
