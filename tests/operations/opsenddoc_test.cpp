// The envelope creation request as the service reads it: the simple body, a blueprint's anchor
// tabs, a template's documents and custom fields, the composite body and its broadcast pieces,
// the notification block, the e-mail blurb, the documents' Base64 text, and the answer.
#include "operations/opsenddoc.h"

#include "operations/directive.h"
#include "platform/outlook/standalone.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/base64.h"
#include "foundation/xmlio.h"
#include "model/anchor.h"
#include "model/blueprint.h"
#include "model/template.h"
#include "tests/operations/opsenddoc_expect.h"
#include "tests/support/testenv.h"

namespace {

using sendtest::MatchesExpected;

// The address every operation in this file is built with.
const char* const kUrl = "https://api.example.test/api/3.0/api.asmx";

// The account adds a user id and an account name to the fields the other files set.
CCredentials Ann() {
  CCredentials c;
  c.email = "ann@example.com";
  c.password = "pw";
  c.userId = "u-ann";
  c.accountId = "1001";
  c.accountName = "Acme";
  return c;
}

// Builds an owned recipient with the four fields every test sets. Tabs name a recipient by this
// ID, and a tab whose RecipientID matches no recipient is left out of the request.
std::unique_ptr<CRecip> Recipient(std::string name, std::string email, std::string type, int id) {
  auto r = std::make_unique<CRecip>();
  r->Name = std::move(name);
  r->Email = std::move(email);
  r->Type = std::move(type);
  r->ID = id;
  return r;
}

// The text between the first `open` and the next `close`; empty when either is missing.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  // Example: text "<a>xy</a>", open "<a>", close "</a>". Here a is 0 and the close is found at 5,
  // so substr(3, 5-0-3) gives "xy".
  const auto a = text.find(open);
  if (a == std::string::npos) return {};
  // The search for the close starts past the whole opening marker, so a close that is a prefix of
  // the open is not found inside it.
  const auto b = text.find(close, a + open.size());
  if (b == std::string::npos) return {};
  return text.substr(a + open.size(), b - a - open.size());
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Each search resumes after the whole match, so hits never overlap. Counting "aa" in "aaaa"
  // gives 2, not 3.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Each test gets a docs folder under its home for the user's files. These stay apart from
// home_.Tmp(), which several tests watch for files left behind.
class OpSendDocTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override {
    // The result of mkdir is not checked. Doc writes into this folder, and a failed write shows up
    // as a failed test later.
    docs_ = home_.Root() + "/docs";
    ::mkdir(docs_.c_str(), 0700);
  }

  // A document file of the user's.
  std::string Doc(const std::string& name, const std::string& content) {
    const std::string path = docs_ + "/" + name;
    vlrtest::WriteFile(path, content);
    return path;
  }
  // A file holding the Base64 text of `content`, as a template or blueprint keeps its documents.
  std::string Base64Doc(const std::string& name, const std::string& content) {
    // The plain bytes go to name.bin and their encoding to name.b64. Only the .b64 path is
    // returned, as CeDoc::FilePath expects.
    const std::string plain = Doc(name + ".bin", content);
    const std::string text = docs_ + "/" + name + ".b64";
    EXPECT_TRUE(File64Coder().EncodeFile(plain, text));
    return text;
  }

  void AddFile(OpSendDoc& op, const std::string& name, const std::string& content) {
    // Both name arguments are the file name, so each document is named after its file.
    op.AddBodyPart(MakeFileAttachment(Doc(name, content)), name, name);
  }
  void AddMessage(OpSendDoc& op, const std::string& text) {
    // A message body part, which is what IsBodyEmpty and the e-mail blurb look at. IsBodyEmpty is
    // false before the first one is added.
    op.AddBodyPart(MakeMessageItem(text), "Message", "Message Body", 1);
  }

  // The request as it would be sent: the streamed body, or the file a broadcast's head piece
  // holds.
  static std::string Request(const OpSendDoc& op) {
    // The simple send streams its body. A broadcast has no stream, and its request is the file of
    // the Head piece.
    CRequestBody* body = op.StreamedBody();
    if (!body) return vlrtest::ReadFile(op.RequestFile());
    // Rewound so that reading the request twice, or after PrepareData, starts from the first byte.
    body->Rewind();
    std::string text;
    char buffer[65536];
    while (const std::size_t n = body->Read(buffer, sizeof buffer)) text.append(buffer, n);
    EXPECT_FALSE(body->Failed()) << body->Error();
    // The announced Size must match the bytes actually streamed, or the transfer would declare a
    // wrong length.
    EXPECT_EQ(text.size(), body->Size());
    return text;
  }

  std::string docs_;
};

// The recipients are a signer with an ID check and access code, a carbon copy with a note, and a
// certified delivery. Markup characters in names, access code, subject, file name and message show
// up escaped in the expected file.
TEST_F(OpSendDocTest, SimpleBodyWithTwoDocumentsAndThreeRecipients) {
  OpSendDoc op(kUrl, Ann());
  AddFile(op, "Terms & Conditions.pdf", "%PDF-1.4\n% terms\n");
  AddMessage(op, "Please sign by Friday.\nThanks, Jos\xC3\xA9 & co.");
  AddFile(op, "notes", "PK\x03\x04 notes");
  auto ann = Recipient("Ann Signer", "ann@example.com", "Signer", 1);
  ann->IDCheck = "Yes";
  ann->AccessCode = "12<34";
  op.Recipients.Append(std::move(ann));
  auto bob = Recipient("Bob \"CC\"", "bob@example.com", "Carbon Copy", 2);
  bob->Note = "For your files";
  op.Recipients.Append(std::move(bob));
  auto cy = Recipient("Cy Cert", "cy@example.com", "Certified Delivery", 3);
  cy->RoutingOrder = "3";  // not written: the options ask for no routing order
  op.Recipients.Append(std::move(cy));
  op.Subject = "Contract & terms";

  // On failure, the result code is printed in hex.
  ASSERT_TRUE(op.PrepareData()) << std::hex << op.ResultCode();
  EXPECT_EQ(op.Action(), "CreateAndSendEnvelope");
  // A simple send streams its body and makes no broadcast pieces.
  EXPECT_NE(op.StreamedBody(), nullptr);
  EXPECT_TRUE(op.Pieces().empty());
  EXPECT_TRUE(MatchesExpected(Request(op), "opsenddoc_simple.xml"));
  EXPECT_EQ(op.Kind(), "OpSendDoc");
  // The sending stage's text carries two printf placeholders for the bytes sent and the total.
  EXPECT_STREQ(op.ProgressText(2), "Sending Document(s): %lu of %lu bytes");
  EXPECT_STREQ(op.ProgressText(5), "Documents Sent.");
}

TEST_F(OpSendDocTest, BlueprintAnchorsBecomeAnchorTabs) {
  CBlueprint blueprint;
  ASSERT_EQ(blueprint.Load(sendtest::DataPath("opsenddoc_blueprint.xml")), S_OK);
  CBlueprint mail;
  auto jose = Recipient("Jose B", "jose@example.com", "Signer", 1);
  // Both recipients are marked FromMail before ApplyTo merges the blueprint into this mail record.
  jose->FromMail = 1;
  mail.Recipients.Append(std::move(jose));
  auto sam = Recipient("Sam S", "sam@example.com", "Carbon Copy", 2);
  sam->FromMail = 1;
  mail.Recipients.Append(std::move(sam));
  ASSERT_EQ(blueprint.ApplyTo(mail), S_OK);

  OpSendDoc op(kUrl, Ann());
  AddFile(op, "contract.pdf", "%PDF-1.4\n% contract\n");
  int id = 1;
  // The clones are numbered 1, 2 in list order, so the tabs AnchorsToTabs makes can name them by
  // ID.
  for (const CRecip& r : mail.Recipients) {
    auto copy = r.Clone();
    copy->ID = id++;
    op.Recipients.Append(std::move(copy));
  }
  // AnchorsToTabs returns how many tabs it made. This blueprint gives 3.
  ASSERT_EQ(AnchorsToTabs(op.Recipients, op.Tabs), 3);
  // An offset that would place the tab left of its anchor goes out as 0; an empty one not at all.
  op.Tabs.First()->XOffset = "-5";
  op.Tabs.First()->YOffset = "";
  auto stray = std::make_unique<CTab>();
  stray->RecipientID = "9";  // nobody: left out
  stray->Type = "SignHere";
  op.Tabs.Append(std::move(stray));
  // Governed mode, routing by the blueprint's signature sequence, and a transaction taken from the
  // blueprint.
  op.Options.Mode = CSendOptions::kModeGoverned;
  op.Options.RoutingOrder = blueprint.SequenceSignatures;
  ASSERT_EQ(op.Options.SetTransaction(blueprint), S_OK);
  op.Subject = mail.Subject;
  AddMessage(op, mail.Message);

  ASSERT_TRUE(op.PrepareData()) << std::hex << op.ResultCode();
  const std::string request = Request(op);
  EXPECT_TRUE(MatchesExpected(request, "opsenddoc_blueprint_request.xml"));
  // The stray tab for recipient 9 does not appear anywhere in the request.
  EXPECT_EQ(request.find("<RecipientID>9</RecipientID>"), std::string::npos);
}

class TemplateSend : public OpSendDocTest {
 protected:
  // A template with two Base64 documents, two custom fields and a range of tabs. Each tab
  // exercises one way a tab is written or dropped, and the expected file records the result.
  std::unique_ptr<CTemplate> MakeTemplate() {
    auto t = std::make_unique<CTemplate>("tpl-7");
    t->Name = "NDA";
    t->SigningLocation = "Online";
    t->AutoNavigation = "true";
    t->AuthoritativeCopy = "false";  // EnvelopeIdStamping stays empty: left out
    const std::pair<const char*, const char*> docs[] = {{"31", "NDA.pdf"}, {"32", "Annex.pdf"}};
    for (const auto& [key, name] : docs) {
      auto d = std::make_unique<CeDoc>();
      d->Key = key;
      d->Name = name;
      // Only document 31 has a description, so one document goes out with it and one without.
      d->Description = std::string(key) == "31" ? "Mutual NDA" : "";
      d->FilePath = Base64Doc(name, std::string("%PDF-1.4\n% ") + name + "\n");
      t->Documents.Append(std::move(d));
    }
    // Appends a custom field to the template. An empty Show, Required and Value is used for
    // "Deal".
    auto field = [&](const char* name, const char* show, const char* required, const char* value) {
      auto f = std::make_unique<CCustomField>();
      f->Name = name;
      f->Show = show;
      f->Required = required;
      f->Value = value;
      t->CustomFields.Append(std::move(f));
    };
    field("Region", "True", "False", "EMEA");
    field("Deal", "", "", "");
    // Every tab starts on document 31, page 1, at (100, 200). It returns a reference into the
    // template's list so the caller can change the tab after appending it.
    auto tab = [&](const char* recipient, const char* type) -> CTab& {
      auto x = std::make_unique<CTab>();
      x->RecipientID = recipient;
      x->Type = type;
      x->DocumentID = "31";
      x->PageNumber = "1";
      x->XPosition = "100";
      x->YPosition = "200";
      return *t->Tabs.Append(std::move(x));
    };
    // Gives a tab a bound value of the given kind. Only the radio tab also gets a group.
    auto bound = [](CTab& x, const char* kind, const char* value) {
      x.BoundField = std::make_unique<CKeywordValue>();
      x.BoundField->Kind = kind;
      x.BoundField->Value = value;
    };
    CTab& sign = tab("1", "SignHere");
    // A negative Y position and an empty scale, each checked against the expected file.
    sign.YPosition = "-20";
    sign.ScaleValue = "";
    CTab& custom = tab("1", "Custom");
    custom.TabLabel = "Region";
    custom.CustomTabType = "Text";
    custom.CustomTabRequired = "true";
    custom.CustomTabValidationPattern = "^[A-Z]+$";
    bound(tab("2", "Custom"), "Checkbox", "Yes");  // only "yes" checks the box
    bound(tab("2", "Custom"), "Checkbox", "yes");
    CTab& radio = tab("2", "Custom");
    radio.Name = "Blue";
    bound(radio, "Radio", "Red");
    // The radio tab's group value equals its own Name, "Blue", while its bound value is "Red".
    radio.GroupField = std::make_unique<CKeywordValue>();
    radio.GroupField->Value = "Blue";
    CTab& attach = tab("1", "SignerAttachment");
    attach.CustomTabValidationPattern = "never sent";
    attach.CustomTabValidationMessage = "never sent";
    attach.TemplateLocked = "true";
    CTab& byLabel = tab("2", "Custom");
    byLabel.TabLabel = "Deal";
    bound(byLabel, "Text", "42");
    // This bound value is matched by the tab's label, "Deal", which is also the name of the second
    // custom field.
    byLabel.BoundField->ByLabel = 1;
    tab("7", "SignHere");  // nobody: left out
    return t;
  }
};

// The mail's own PDF is not sent, because the template's documents replace it.
TEST_F(TemplateSend, TemplateDocumentsTabsAndCustomFields) {
  auto t = MakeTemplate();
  OpSendDoc op(kUrl, Ann());
  AddFile(op, "mail.pdf", "%PDF-1.4\n% not sent: the template's documents go\n");
  AddMessage(op, "See the NDA.");
  op.Recipients.Append(Recipient("Ann Signer", "ann@example.com", "Signer", 1));
  op.Recipients.Append(Recipient("Bob Signer", "bob@example.com", "Signer", 2));
  // The operation gets its own copies of the tabs and fields, so the template's lists stay as they
  // were.
  op.Tabs = CloneItems(t->Tabs);
  op.CustomFields = CloneItems(t->CustomFields);
  op.Options.Mode = CSendOptions::kModeGoverned;
  ASSERT_EQ(op.Options.SetTransaction(*t), S_OK);
  op.Subject = "NDA";

  ASSERT_TRUE(op.PrepareData()) << std::hex << op.ResultCode();
  EXPECT_TRUE(MatchesExpected(Request(op), "opsenddoc_template.xml"));
  // The template's Base64 files are the template's: they stay.
  for (const CeDoc& d : t->Documents) EXPECT_FALSE(vlrtest::ReadFile(d.FilePath).empty());
}

class CompositeSend : public OpSendDocTest {
 protected:
  void Fill(OpSendDoc& op) {
    // Three governing documents. The first has a name but no FilePath, and the other two are
    // Base64 files.
    CBlueprint governing;
    governing.Name = "Sale";
    const char* const names[] = {"<Outlook Attachment>", "Addendum.pdf", "Schedule.pdf"};
    // Each document gets one Field keyword whose value names a role. "Nobody" matches no
    // recipient's RoleName.
    const char* const setters[] = {"Buyer", "Seller", "Nobody"};
    for (int i = 0; i < 3; ++i) {
      auto d = std::make_unique<CeDoc>();
      d->Name = names[i];
      if (i > 0) d->FilePath = Base64Doc(names[i], std::string("%PDF-1.4\n% ") + names[i] + "\n");
      if (i == 1) d->Description = "Signed by both";
      auto f = std::make_unique<CKeywordValue>("Field");
      f->Keyword = std::string("field") + std::to_string(i + 1);
      f->Value = setters[i];
      d->Fields.Append(std::move(f));
      governing.Documents.Append(std::move(d));
    }
    AddMessage(op, "Three documents.");
    AddFile(op, "contract.pdf", "%PDF-1.4\n% contract from the mail\n");
    auto buyer = Recipient("Ann Buyer", "ann@example.com", "Signer", 1);
    buyer->RoleName = "Buyer";
    op.Recipients.Append(std::move(buyer));
    auto seller = Recipient("Sam Seller", "sam@example.com", "Signer", 2);
    seller->RoleName = "Seller";
    // The seller is fixed for a broadcast. The buyer is not.
    seller->BroadcastFixed = 1;
    op.Recipients.Append(std::move(seller));
    auto tab = std::make_unique<CTab>();
    tab->RecipientID = "1";
    tab->Type = "SignHere";
    tab->DocumentID = "1";
    tab->PageNumber = "2";
    tab->XPosition = "10";
    tab->YPosition = "20";
    // The one tab sits on document 1, page 2, for recipient 1.
    op.Tabs.Append(std::move(tab));
    op.Composite = 1;
    op.Options.Mode = CSendOptions::kModeGoverned;
    op.Options.ExpireAfter = 30;
    op.Options.ExpireWarn = 5;
    ASSERT_EQ(op.Options.SetTransaction(governing), S_OK);
    op.Subject = "Sale";
  }
};

// With three documents the composite body writes the Recipients block three times, and the
// Notification block twice.
TEST_F(CompositeSend, ThreeDocumentsRepeatTheRecipientsThreeTimes) {
  OpSendDoc op(kUrl, Ann());
  Fill(op);
  ASSERT_TRUE(op.PrepareData()) << std::hex << op.ResultCode();
  EXPECT_EQ(op.Action(), "CreateEnvelopeFromTemplatesAndForms");
  const std::string request = Request(op);
  EXPECT_TRUE(MatchesExpected(request, "opsenddoc_composite.xml"));
  // Count finds 3 because every document repeats the recipients.
  EXPECT_EQ(Count(request, "<Recipients>"), 3);
  EXPECT_EQ(Count(request, "<Notification>"), 2);
}

// The pieces, in order, each as "== name ==" and its file's text (markers have none).
std::string PiecesText(const OpSendDoc& op) {
  std::string text;
  for (const auto& piece : op.Pieces()) {
    // A piece's name goes on its own line. After each piece, a newline is added if the text does
    // not already end with one, so the next name starts a line.
    text += "== " + piece->Name() + " ==\n";
    if (!piece->IsMarker()) text += vlrtest::ReadFile(piece->Path());
    if (!text.empty() && text.back() != '\n') text += "\n";
  }
  return text;
}

TEST_F(CompositeSend, BroadcastPiecesHoldTheRecipientsOnce) {
  OpSendDoc op(kUrl, Ann());
  Fill(op);
  // The same composite send, turned into a broadcast with a receipt subject.
  op.Options.Broadcast = 1;
  op.Options.ReceiptSubject = "Sale receipt";
  ASSERT_TRUE(op.PrepareData()) << std::hex << op.ResultCode();

  std::vector<std::string> names;
  for (const auto& piece : op.Pieces()) names.push_back(piece->Name());
  const std::vector<std::string> group = {"<Template>", "Head", "Tail", "</Template>"};
  // 4 pieces come first, then a group of 4 for each of the 3 documents, making 16 in all.
  std::vector<std::string> expected = {"Head", "Recips", "Tail", "Options"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), group.begin(), group.end());
  EXPECT_EQ(names, expected);
  for (const auto& piece : op.Pieces()) {
    // A piece is a marker exactly when it has no file path, and no piece is still open once
    // PrepareData returns.
    EXPECT_EQ(piece->IsMarker(), piece->Path().empty()) << piece->Name();
    EXPECT_FALSE(piece->IsOpen()) << piece->Name();
  }
  // The request file is the Head piece's file.
  EXPECT_EQ(op.RequestFile(), op.Pieces().front()->Path());

  const std::string text = PiecesText(op);
  EXPECT_TRUE(MatchesExpected(text, "opsenddoc_composite_pieces.txt"));
  // The recipients are written once, in the Recips piece, instead of three times as in the
  // streamed composite body.
  EXPECT_EQ(Count(text, "<Recipients>"), 1);
  // Not a header in sight: the agent writes a fresh one per envelope.
  EXPECT_EQ(text.find("wsse:Security"), std::string::npos);

  // The directive names the four pieces, then each template's Head and Tail, in order.
  std::string path;
  // Writes a directive file for entry "00EE" and returns its path. The test reads it back.
  ASSERT_EQ(op.WriteBroadcastDirective("00EE", "", path), S_OK);
  CBroadcastDirective read;
  std::string problem;
  ASSERT_EQ(read.Read(path, problem), S_OK) << problem;
  EXPECT_EQ(read.Head, op.Pieces()[0]->Path());
  EXPECT_EQ(read.Options, op.Pieces()[3]->Path());
  ASSERT_EQ(read.Templates.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Template i's Head is piece 5+4i and its Tail is 6+4i. For i=2 these are pieces 13 and 14,
    // after the "<Template>" marker at 12.
    EXPECT_EQ(read.Templates[i].Head, op.Pieces()[5 + 4 * i]->Path());
    EXPECT_EQ(read.Templates[i].Tail, op.Pieces()[6 + 4 * i]->Path());
  }
  EXPECT_EQ(read.Endpoint, "CreateEnvelopeFromTemplatesAndForms");
  EXPECT_EQ(read.ReceiptSubject, "Sale receipt");
  EXPECT_EQ(read.EntryID, "00EE");
  // The directive file is removed so it does not stay in the test home.
  RemoveTempFile(path);
}

// One recipient goes into the split, and two fixed recipients share ID 8.
TEST_F(OpSendDocTest, SimpleBroadcastSplitsAroundTheRecipients) {
  OpSendDoc op(kUrl, Ann());
  AddFile(op, "a.pdf", "%PDF-1.4\n% a\n");
  op.Recipients.Append(Recipient("Target", "t@example.com", "Signer", 7));
  for (const char* who : {"f1@example.com", "f2@example.com"}) {
    auto fixed = Recipient("Fixed", who, "Signer", 8);
    fixed->BroadcastFixed = 1;
    op.Recipients.Append(std::move(fixed));
  }
  op.Options.Broadcast = 1;
  ASSERT_TRUE(op.PrepareData()) << std::hex << op.ResultCode();

  ASSERT_EQ(op.Pieces().size(), 4u);
  const char* const names[] = {"Head", "Recips", "Tail", "Options"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(op.Pieces()[i]->Name(), names[i]);
  const std::string head = vlrtest::ReadFile(op.Pieces()[0]->Path());
  const std::string recips = vlrtest::ReadFile(op.Pieces()[1]->Path());
  const std::string tail = vlrtest::ReadFile(op.Pieces()[2]->Path());
  // The Head piece starts at the account id and ends with "</Documents>", which is 12 characters.
  EXPECT_EQ(head.rfind("<AccountId>1001</AccountId>\n<Documents>", 0), 0u) << head;
  EXPECT_EQ(head.substr(head.size() - 12), "</Documents>");
  EXPECT_EQ(recips.rfind("<Recipients>", 0), 0u);
  // "</Recipients>" is 13 characters, so the Recips piece is exactly the Recipients block.
  EXPECT_EQ(recips.substr(recips.size() - 13), "</Recipients>");
  // With no subject set, the Tail piece starts with the text "no subject".
  EXPECT_EQ(tail.rfind("<Subject>no subject</Subject>\n", 0), 0u) << tail;
  // One plain and two fixed recipients: 1, 2 and 3, kept in the recipients.
  std::vector<int> ids;
  for (const CRecip& r : op.Recipients) ids.push_back(r.BroadcastID);
  // BroadcastID numbers the recipients 1, 2, 3 in list order, whatever their ID (7, 8, 8).
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(recips.find("<ID>1</ID>\n<UserName>Target"), std::string::npos);
  // The "@" of an address is written as "&#64;" in the Recips piece.
  EXPECT_NE(recips.find("<ID>3</ID>\n<UserName>Fixed</UserName>\n<Email>f2&#64;"), std::string::npos);
  // The options piece is the send-options document.
  const std::string options = vlrtest::ReadFile(op.Pieces()[3]->Path());
  EXPECT_EQ(options.rfind("<SendOptions>\n", 0), 0u);
  EXPECT_NE(options.find("<Broadcast>true</Broadcast>\n"), std::string::npos);
}

TEST_F(OpSendDocTest, NotificationBlockFollowsExpiryAndReminders) {
  struct Case {
    int expireAfter, expireWarn, remindAfter, remindFreq;
    const char* block;  // between "</EmailBlurb>\n" and "</Envelope>"
  };
  // A block appears only when ExpireAfter or RemindAfter is non-zero. A warning or frequency alone
  // writes nothing: 0/5/0/3 gives "".
  const Case cases[] = {
      {0, 5, 0, 3, ""},
      {30, 5, 0, 3,
       "<Notification><Expirations>\n<ExpireEnabled>true</ExpireEnabled>\n<ExpireAfter>30</ExpireAfter>\n"
       "<ExpireWarn>5</ExpireWarn>\n</Expirations>\n</Notification>\n"},
      {0, 5, 2, 3,
       "<Notification><Reminders>\n<ReminderEnabled>true</ReminderEnabled>\n<ReminderDelay>2</ReminderDelay>\n"
       "<ReminderFrequency>3</ReminderFrequency>\n</Reminders>\n</Notification>\n"},
      {30, 5, 2, 3,
       "<Notification><Expirations>\n<ExpireEnabled>true</ExpireEnabled>\n<ExpireAfter>30</ExpireAfter>\n"
       "<ExpireWarn>5</ExpireWarn>\n</Expirations>\n<Reminders>\n<ReminderEnabled>true</ReminderEnabled>\n"
       "<ReminderDelay>2</ReminderDelay>\n<ReminderFrequency>3</ReminderFrequency>\n</Reminders>\n"
       "</Notification>\n"},
  };
  for (const Case& c : cases) {
    OpSendDoc op(kUrl, Ann());
    AddFile(op, "a.pdf", "%PDF-1.4\n");
    op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
    op.Options.ExpireAfter = c.expireAfter;
    op.Options.ExpireWarn = c.expireWarn;
    op.Options.RemindAfter = c.remindAfter;
    op.Options.RemindFreq = c.remindFreq;
    ASSERT_TRUE(op.PrepareData());
    const std::string request = Request(op);
    EXPECT_EQ(Between(request, "</EmailBlurb>\n", "</Envelope>"), c.block)
        << c.expireAfter << "/" << c.remindAfter;
    // The full request is compared to the expected file only when both expiry and reminders are
    // set.
    if (c.expireAfter && c.remindAfter) {
      EXPECT_TRUE(MatchesExpected(request, "opsenddoc_notification.xml"));
    }
  }
}

// The blurb is escaped piece by piece: accented letters of two, three and four bytes, shifted
// by every offset, so that every piece boundary falls inside one of them somewhere.
TEST_F(OpSendDocTest, BlurbKeepsEveryCharacterAcrossPieceBoundaries) {
  // UTF-8 letters of two, three and four bytes, and one run of all three.
  const std::string letters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"};
  for (const std::string& letter : letters) {
    for (int shift = 0; shift < 4; ++shift) {
      // From 0 to 3 leading "a"s move every letter boundary by one byte at a time.
      std::string text(shift, 'a');
      while (text.size() < 700) text += letter;
      // Markup characters at the end must come out escaped, after all the letters.
      text += "<end & done>";
      OpSendDoc op(kUrl, Ann());
      AddFile(op, "a.pdf", "%PDF-1.4\n");
      AddMessage(op, text);
      op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
      ASSERT_TRUE(op.PrepareData());
      const std::string blurb = Between(Request(op), "<EmailBlurb>", "</EmailBlurb>");
      const std::string expected = XmlEscape(text);
      // The mismatch position is only for the failure message. The check itself compares whole
      // strings.
      const auto differs = std::mismatch(blurb.begin(), blurb.end(), expected.begin(), expected.end());
      EXPECT_TRUE(blurb == expected) << "letter of " << letter.size() << " bytes, shift " << shift
                                     << ": first difference at " << (differs.first - blurb.begin()) << " of "
                                     << expected.size();
    }
  }
}

TEST_F(OpSendDocTest, BlurbEdgeCases) {
  struct Case {
    const char* name;
    bool withBody;
    const char* body;
    bool bodyAsDocument;
    const char* blurb;
  };
  // An empty body becomes "message unspecified". A body sent as a document, or no body part at
  // all, gives an empty blurb.
  const Case cases[] = {
      {"plain text", true, "Hello", false, "Hello"},
      {"empty body", true, "", false, "message unspecified"},
      {"body sent as a document", true, "Hello", true, ""},
      {"no body part", false, "", false, ""},
  };
  for (const Case& c : cases) {
    OpSendDoc op(kUrl, Ann());
    AddFile(op, "a.pdf", "%PDF-1.4\n");
    if (c.withBody) AddMessage(op, c.body);
    op.Options.BodyAsDocument = c.bodyAsDocument;
    op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
    ASSERT_TRUE(op.PrepareData()) << c.name;
    EXPECT_NE(Request(op).find(std::string("<EmailBlurb>") + c.blurb + "</EmailBlurb>\n"), std::string::npos)
        << c.name;
  }
}

// The documents go into the request as the file coder encodes them, whatever their size, and
// the user's files stay as they were; no temporary file is left but the request and the answer.
TEST_F(OpSendDocTest, DocumentBytesAreTheFileCodersText) {
  // Sizes from 0 to 3, around 48 and 48*4096 bytes, and one large odd size.
  const std::size_t sizes[] = {0, 1, 2, 3, 47, 48, 49, 48 * 4096 - 1, 48 * 4096, 48 * 4096 + 1, 1000003};
  for (std::size_t size : sizes) {
    std::string content(size, '\0');
    // Deterministic bytes that change with the size. For size 3 they are 3, 134 and 9.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + size) & 0xFF);
    const std::string path = Doc("doc.bin", content);
    const std::string expectedText = docs_ + "/expected.b64";
    ASSERT_TRUE(File64Coder().EncodeFile(path, expectedText));
    // The temporary folder before the operation exists, compared again once it is gone.
    const std::vector<std::string> before = vlrtest::FilesIn(home_.Tmp());
    {
      OpSendDoc op(kUrl, Ann());
      op.AddBodyPart(MakeFileAttachment(path), "doc.bin", "doc.bin");
      op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
      ASSERT_TRUE(op.PrepareData()) << size;
      const std::string request = Request(op);
      EXPECT_EQ(Between(request, "<PDFBytes>\n", "</PDFBytes>"), vlrtest::ReadFile(expectedText)) << size;
      const std::vector<std::string> all = vlrtest::FilesIn(home_.Tmp());
      std::set<std::string> now(all.begin(), all.end());
      for (const std::string& name : before) now.erase(name);
      // The attachment's saved copy, read while the request goes, and the answer's file.
      std::set<std::string> expectedNew;
      // Only the last path part counts, since FilesIn lists names within the folder.
      for (const std::string& p : {op.BodyParts.begin()->LocalPath, op.ResponseFilePath()})
        expectedNew.insert(p.substr(p.rfind('/') + 1));
      EXPECT_EQ(now, expectedNew) << size;
    }
    // After destruction, both the saved copy and the answer's file are gone.
    EXPECT_EQ(vlrtest::FilesIn(home_.Tmp()), before) << size;
    // The user's document keeps its exact bytes.
    EXPECT_EQ(vlrtest::ReadFile(path), content);
  }
}

TEST_F(OpSendDocTest, MissingPartsOrRecipientsWriteNothing) {
  const std::vector<std::string> before = vlrtest::FilesIn(home_.Tmp());
  {
    // No body part: PrepareData fails with E_INVALIDARG.
    OpSendDoc op(kUrl, Ann());
    op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
    EXPECT_FALSE(op.PrepareData());
    EXPECT_EQ(op.ResultCode(), E_INVALIDARG);
  }
  {
    // No recipient: Run fails in its first stage with E_INVALIDARG.
    OpSendDoc op(kUrl, Ann());
    AddFile(op, "a.pdf", "%PDF-1.4\n");
    EXPECT_FALSE(op.Run(nullptr, 0, 0));
    EXPECT_EQ(op.ResultCode(), E_INVALIDARG);
  }
  // Neither failure left a file in the temporary folder.
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp()), before);
}

TEST_F(OpSendDocTest, AFailedWriteLeavesNoFileBehind) {
  const std::vector<std::string> before = vlrtest::FilesIn(home_.Tmp());
  {
    OpSendDoc op(kUrl, Ann());
    AddFile(op, "a.pdf", "%PDF-1.4\n");
    // The second attachment's file was never written, so preparing fails.
    op.AddBodyPart(MakeFileAttachment(docs_ + "/gone.pdf"), "gone.pdf", "gone.pdf");
    op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
    EXPECT_FALSE(op.PrepareData());
    EXPECT_TRUE(FAILED(op.ResultCode()));
    // A failed preparation leaves no request file path.
    EXPECT_TRUE(op.RequestFile().empty());
  }
  {
    // A broadcast whose template document has no text: every piece goes again.
    OpSendDoc op(kUrl, Ann());
    AddFile(op, "a.pdf", "%PDF-1.4\n");
    op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
    CTemplate t("tpl");
    auto d = std::make_unique<CeDoc>();
    d->Name = "lost.pdf";
    // This .b64 file is never written.
    d->FilePath = docs_ + "/lost.b64";
    t.Documents.Append(std::move(d));
    ASSERT_EQ(op.Options.SetTransaction(t), S_OK);
    op.Options.Mode = CSendOptions::kModeGoverned;
    op.Options.Broadcast = 1;
    op.Composite = 1;
    EXPECT_FALSE(op.PrepareData());
    // No piece remains after the failure.
    EXPECT_TRUE(op.Pieces().empty());
  }
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp()), before);
}

// An operation that never posted its request (or whose transfer failed) takes the request
// file with it; broadcast pieces are the agent's and stay.
// Nothing of a request stays on disk once the operation goes; broadcast pieces belong to the
// agent and stay.
TEST_F(OpSendDocTest, TheRequestFileGoesWithTheOperation) {
  // Piece paths are kept outside the scope so they can be checked after the operation is
  // destroyed.
  std::vector<std::string> pieces;
  const std::vector<std::string> before = vlrtest::FilesIn(home_.Tmp());
  {
    OpSendDoc op(kUrl, Ann());
    AddFile(op, "a.pdf", "%PDF-1.4\n");
    op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
    ASSERT_TRUE(op.PrepareData());
    EXPECT_FALSE(Request(op).empty());
    // While the operation lives, its request file is in the temporary folder.
    EXPECT_NE(vlrtest::FilesIn(home_.Tmp()), before);
  }
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp()), before);
  struct stat st {};
  {
    OpSendDoc op(kUrl, Ann());
    AddFile(op, "a.pdf", "%PDF-1.4\n");
    op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
    op.Options.Broadcast = 1;
    ASSERT_TRUE(op.PrepareData());
    for (const auto& piece : op.Pieces()) pieces.push_back(piece->Path());
  }
  ASSERT_EQ(pieces.size(), 4u);
  // A stat result of 0 means the piece's file still exists after the operation is gone.
  for (const std::string& path : pieces) EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
}

TEST_F(OpSendDocTest, CreateOnlyKeepsItsAction) {
  OpSendDoc op(kUrl, Ann());
  // Set before PrepareData, the preset action is kept instead of CreateAndSendEnvelope, which the
  // simple send otherwise uses.
  op.PresetAction(sendaction::kCreate);
  AddFile(op, "a.pdf", "%PDF-1.4\n");
  op.Recipients.Append(Recipient("Ann", "ann@example.com", "Signer", 1));
  ASSERT_TRUE(op.PrepareData());
  EXPECT_EQ(op.Action(), "CreateEnvelope");
  const std::string request = Request(op);
  EXPECT_NE(request.find("<wsa:Action>http://api.attestra.net/api/3.0/CreateEnvelope</wsa:Action>"),
            std::string::npos);
  EXPECT_NE(request.find("<CreateEnvelope xmlns=\"http://api.attestra.net/API/3.0\">\n<Envelope>\n"),
            std::string::npos);
  EXPECT_NE(request.find("</Envelope>\n</CreateEnvelope>\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n"),
            std::string::npos);
}

TEST_F(OpSendDocTest, IsBodyEmptyCountsCharacters) {
  // "", a space and one two-byte letter count as empty, while "ab" does not. The letter counts as
  // one character, not two bytes.
  const std::pair<const char*, bool> cases[] = {{"", true}, {" ", true}, {"\xC3\xA9", true}, {"ab", false}};
  for (const auto& [body, empty] : cases) {
    OpSendDoc op(kUrl, Ann());
    AddFile(op, "a.pdf", "%PDF-1.4\n");
    EXPECT_FALSE(op.IsBodyEmpty());  // no message body part yet
    AddMessage(op, body);
    EXPECT_EQ(op.IsBodyEmpty(), empty) << body;
    // The message part has no local file, unlike a file attachment.
    EXPECT_TRUE(op.BodyParts.Last()->LocalPath.empty());
  }
}

// Reads an answer as the engine's last stage does.
class AnswerReader : public OpSendDoc {
 public:
  AnswerReader() : OpSendDoc(kUrl, Ann()) {}
  bool Read(const std::string& action, const std::string& answer) {
    // The action is set first, since the answer is read as the response to that action.
    PresetAction(action);
    responseText_ = answer;
    // A fault ends the reading before ParseResponse, so nothing of the answer is parsed.
    if (CheckFault()) return false;
    return ParseResponse();
  }
};

// For "CreateEnvelope" this gives a CreateEnvelopeResponse element holding a CreateEnvelopeResult
// element around the result.
std::string Answer(const std::string& action, const std::string& result) {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" + action +
         "Response xmlns=\"http://api.attestra.net/API/3.0\"><" + action + "Result>" + result + "</" + action +
         "Result></" + action + "Response></soap:Body></soap:Envelope>";
}

TEST(OpSendDocAnswer, ReadsTheEnvelopeIdOfItsAction) {
  // A test home for the operation's files, since these tests have no fixture.
  vlrtest::TestHome home;
  struct Case {
    const char* action;
    std::string answer;
    bool ok;
    const char* id;
  };
  // An answer to another action fails, and so does a result without an EnvelopeID. Both leave the
  // id empty.
  const Case cases[] = {
      {"CreateAndSendEnvelope", Answer("CreateAndSendEnvelope", "<EnvelopeID>env-1</EnvelopeID><Status>Sent</Status>"),
       true, "env-1"},
      {"CreateEnvelope", Answer("CreateEnvelope", "<EnvelopeID>env-2</EnvelopeID>"), true, "env-2"},
      {"CreateEnvelopeFromTemplatesAndForms",
       Answer("CreateEnvelopeFromTemplatesAndForms", "<EnvelopeID>env-3</EnvelopeID>"), true, "env-3"},
      {"CreateEnvelope", Answer("CreateAndSendEnvelope", "<EnvelopeID>env-4</EnvelopeID>"), false, ""},
      {"CreateAndSendEnvelope", Answer("CreateAndSendEnvelope", "<Status>Sent</Status>"), false, ""},
  };
  for (const Case& c : cases) {
    AnswerReader op;
    EXPECT_EQ(op.Read(c.action, c.answer), c.ok) << c.action << " " << c.answer;
    EXPECT_EQ(op.EnvelopeID, c.id);
    if (!c.ok) {
      EXPECT_NE(op.ResultCode(), S_OK);
    }
  }
}

TEST(OpSendDocAnswer, AFaultIsNotParsed) {
  vlrtest::TestHome home;
  AnswerReader op;
  EXPECT_FALSE(op.Read("CreateAndSendEnvelope",
                       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                       "<soap:Fault><faultcode>soap:Client</faultcode><faultstring>No documents</faultstring>"
                       "</soap:Fault></soap:Body></soap:Envelope>"));
  EXPECT_EQ(op.FaultString(), "No documents");
  // A fault gives E_FAIL and keeps its fault string, and the envelope id stays empty.
  EXPECT_EQ(op.ResultCode(), E_FAIL);
  EXPECT_TRUE(op.EnvelopeID.empty());
}

}  // namespace
