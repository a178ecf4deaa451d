// vlr send as a whole process against the real attestra-sim: the envelope the service keeps,
// its documents byte for byte, the user's files untouched, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>

#include <memory>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/standin.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"

namespace {

const std::string kVlr = VLR_BIN_DIR "/vlr";
using vlrtest::kAnn;
// The password holds a space, so the single quotes keep it one word when the command line is read
// by the shell; the trailing space lets more options follow by plain concatenation.
const std::string kLogin = "--email ann@example.com --password 's3cret pass' ";

// A small PDF whose content stream carries `payload` bytes of binary filler.
std::string MakePdf(const std::string& text, std::size_t payload) { return vlrtest::OnePagePdf(text, {12, 720, payload}); }

// A file's bytes and modification time, taken before and after a send so the test can show that
// vlr neither rewrote nor touched the user's documents.
struct FileState {
  std::string content;
  // Stays all zero when stat fails, so a missing file still yields a comparable state.
  timespec mtime{};
};

FileState StateOf(const std::string& path) {
  FileState s;
  s.content = vlrtest::ReadFile(path);
  struct stat st {};
  // st_mtim has nanosecond resolution, so comparing tv_nsec as well catches a rewrite within the
  // same second.
  if (::stat(path.c_str(), &st) == 0) s.mtime = st.st_mtim;
  return s;
}

// Each test gets its own home and a simulator holding the single account kAnn; documents live in a
// folder whose name has a space, so every path passed to vlr must survive quoting.
class VlrSendTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    docs_ = home_.Root() + "/my documents";
    ::mkdir(docs_.c_str(), 0700);
  }

  // Writes a generated PDF into the documents folder and returns its full path; names may hold
  // spaces, ampersands or non-UTF-8 bytes.
  std::string Pdf(const std::string& name, const std::string& text, std::size_t payload) {
    const std::string path = docs_ + "/" + name;
    vlrtest::WriteFile(path, MakePdf(text, payload));
    return path;
  }

  // Hides the base class's Vlr and prefixes "send ", so Vlr("--help") below runs "vlr send
  // --help".
  int Vlr(const std::string& args) { return SimHomeTest::Vlr("send " + args); }

  // The envelope ID that vlr printed.
  std::string PrintedId() const {
    // The id is returned only when standard output starts with this prefix and ends in a newline;
    // "EnvelopeID: abc\n" gives "abc". The rfind test fails on empty output first, so back() is
    // never called on an empty string.
    const std::string prefix = "EnvelopeID: ";
    if (out_.rfind(prefix, 0) != 0 || out_.back() != '\n') return {};
    return out_.substr(prefix.size(), out_.size() - prefix.size() - 1);
  }

  // Single-quotes a path for the shell; the paths used here never contain a single quote, which
  // this quoting needs.
  static std::string Q(const std::string& path) { return "'" + path + "'"; }

  // The arguments that send a memo by the library's blueprint "Approval": its author signs as
  // the sender, its approver is the one recipient.
  std::string ApprovalSend() {
    // Pointing BlueprintFolder at this folder lets "--blueprint Approval" find Approval.xml by
    // name. Both signers have empty names and addresses: signer 1, marked Sender, must take the
    // sender's identity, and signer 2 takes the one --to.
    const std::string folder = home_.Root() + "/blueprints";
    ::mkdir(folder.c_str(), 0700);
    CConfig().SetKey("BlueprintFolder", folder);
    vlrtest::WriteFile(folder + "/Approval.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vlrBlueprint><Name>Approval</Name>\n"
                       "<Documents><Document><Key>memo.pdf</Key>\n<Name>memo.pdf</Name>\n</Document></Documents>"
                       "<Signers><Signer><Name></Name>\n<Email></Email>\n<ID>1</ID>\n<Role>Author</Role>\n"
                       "<Sequence>1</Sequence>\n<Sender>1</Sender>\n<Mode>Signer</Mode>\n</Signer>"
                       "<Signer><Name></Name>\n<Email></Email>\n<ID>2</ID>\n<Role>Approver</Role>\n"
                       "<Sequence>2</Sequence>\n<Mode>Signer</Mode>\n</Signer></Signers></vlrBlueprint>\n");
    // The document is named memo.pdf to match the blueprint's document key.
    return kLogin + "--blueprint Approval --to 'Bob B <bob@example.com>' " + Q(Pdf("memo.pdf", "Memo", 10));
  }

  std::string docs_;
};

TEST_F(VlrSendTest, ThreePdfsArriveByteForByteAndStayUntouched) {
  const std::string a = Pdf("Contract.pdf", "The contract", 10);
  // A 150000-byte payload and a name with a space and an ampersand.
  const std::string b = Pdf("Annex & terms.pdf", "Annex", 150000);
  const std::string c = Pdf("Schedule.pdf", "Schedule", 3001);
  // Taken before the chmod below; chmod changes only the inode's change time, not content or
  // mtime, so these states still compare afterwards.
  const FileState before[] = {StateOf(a), StateOf(b), StateOf(c)};
  ::chmod(b.c_str(), 0400);  // a file the user may not change is still sent

  // The "--to" and "--cc" options are interleaved on purpose: the recipients must keep
  // command-line order, and Bea's quoted display name must arrive without its quotes.
  ASSERT_EQ(Vlr(kLogin +
                "--to 'Ann Signer <ann@example.com>' --cc 'Carl Copy <carl@example.com>' "
                "--to '\"Bea Buyer\" <bea@example.com>' --subject 'Contract & annex' "
                "--message 'Please sign, Jos\xC3\xA9.' " +
                Q(a) + " " + Q(b) + " " + Q(c)),
            0)
      << err_;
  EXPECT_EQ(err_, "");
  // An empty id means the output was not exactly the single EnvelopeID line.
  const std::string id = PrintedId();
  ASSERT_FALSE(id.empty()) << out_;

  const vlrtest::SimEnvelope env = sim_->Envelope(id);
  EXPECT_EQ(env.action, "CreateAndSendEnvelope");
  EXPECT_EQ(env.accountId, "1001");
  EXPECT_EQ(env.subject, "Contract & annex");
  EXPECT_EQ(env.emailBlurb, "Please sign, Jos\xC3\xA9.");
  // Documents are numbered from 1 in argument order.
  ASSERT_EQ(env.documents.size(), 3u);
  const std::string paths[] = {a, b, c};
  const char* const names[] = {"Contract.pdf", "Annex & terms.pdf", "Schedule.pdf"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(env.documents[i].name, names[i]);
    EXPECT_EQ(env.documents[i].id, std::to_string(i + 1));
    EXPECT_EQ(env.documents[i].fileExtension, "pdf");
    // Compared with == inside EXPECT_TRUE so that a mismatch prints only the file name, not
    // megabytes of binary content as EXPECT_EQ would.
    EXPECT_TRUE(sim_->EnvelopeDocument(id, i) == before[i].content) << names[i];
  }
  ASSERT_EQ(env.recipients.size(), 3u);
  const char* const who[][3] = {{"Ann Signer", "ann@example.com", "Signer"},
                                {"Carl Copy", "carl@example.com", "CarbonCopy"},
                                {"Bea Buyer", "bea@example.com", "Signer"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(env.recipients[i].id, std::to_string(i + 1));
    EXPECT_EQ(env.recipients[i].userName, who[i][0]);
    EXPECT_EQ(env.recipients[i].email, who[i][1]);
    EXPECT_EQ(env.recipients[i].type, who[i][2]);
    // Without --routing-order no recipient carries a routing order.
    EXPECT_EQ(env.recipients[i].routingOrder, "");
  }
  // No expiry or reminder option was given, so neither notification part is set.
  EXPECT_FALSE(env.notification.expirations);
  EXPECT_FALSE(env.notification.reminders);

  for (int i = 0; i < 3; ++i) {
    const FileState after = StateOf(paths[i]);
    EXPECT_TRUE(after.content == before[i].content) << paths[i];
    EXPECT_EQ(after.mtime.tv_sec, before[i].mtime.tv_sec) << paths[i];
    EXPECT_EQ(after.mtime.tv_nsec, before[i].mtime.tv_nsec) << paths[i];
  }
  // Exactly the three documents remain: no copy was written next to them.
  EXPECT_EQ(vlrtest::FilesIn(docs_).size(), 3u);
  // No temporary copy, request or answer is left behind (the simulator's folder is there too).
  // Not even after a lost connection: the request holds the password and the documents.
  EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp(), "ATg").empty());
}

TEST_F(VlrSendTest, OptionsReachTheEnvelope) {
  const std::string a = Pdf("a.pdf", "A", 100);
  ASSERT_EQ(Vlr(kLogin +
                "--to 'Ann <ann@example.com>' --to 'Bob <Bob@Example.com>' --expire-after 30 --expire-warn 5 "
                "--remind-after 2 --remind-freq 3 --routing-order --access-code bob@example.com=4711 " +
                Q(a)),
            0)
      << err_;
  const vlrtest::SimEnvelope env = sim_->Envelope(PrintedId());
  // Without --subject the envelope gets "no subject"; without --message the blurb is empty.
  EXPECT_EQ(env.subject, "no subject");
  EXPECT_EQ(env.emailBlurb, "");
  EXPECT_TRUE(env.notification.expirations);
  EXPECT_EQ(env.notification.expireEnabled, true);
  EXPECT_EQ(env.notification.expireAfter, 30);
  EXPECT_EQ(env.notification.expireWarn, 5);
  EXPECT_TRUE(env.notification.reminders);
  EXPECT_EQ(env.notification.reminderDelay, 2);
  EXPECT_EQ(env.notification.reminderFrequency, 3);
  ASSERT_EQ(env.recipients.size(), 2u);
  // With --routing-order the recipients are numbered 1 and 2 in command-line order.
  EXPECT_EQ(env.recipients[0].routingOrder, "1");
  EXPECT_EQ(env.recipients[1].routingOrder, "2");
  EXPECT_EQ(env.recipients[0].accessCode, "");
  EXPECT_EQ(env.recipients[1].accessCode, "4711");
}

TEST_F(VlrSendTest, CreateOnlyCreatesWithoutSending) {
  const std::string a = Pdf("a.pdf", "A", 100);
  ASSERT_EQ(Vlr(kLogin + "--create-only --to 'Ann <ann@example.com>' " + Q(a)), 0) << err_;
  const vlrtest::SimEnvelope env = sim_->Envelope(PrintedId());
  // --create-only changes the operation, and the simulator records no send time.
  EXPECT_EQ(env.action, "CreateEnvelope");
  EXPECT_TRUE(env.sent.empty()) << env.status;
}

TEST_F(VlrSendTest, ABlueprintPlacesTabsByItsAnchors) {
  const std::string folder = home_.Root() + "/blueprints";
  ::mkdir(folder.c_str(), 0700);
  CConfig().SetKey("BlueprintFolder", folder);
  // The blueprint's content comes from the test data file; the expected subject, blurb, periods
  // and anchors below are the values it holds.
  vlrtest::WriteFile(folder + "/Sale.xml", vlrtest::ReadFile(VLR_TEST_DATA_DIR "/send_blueprint.xml"));
  // The contract's text carries an anchor string so the anchored tabs have something to find.
  const std::string contract = Pdf("contract.pdf", "Sign at [BuyerSignHere]", 100);

  ASSERT_EQ(Vlr(kLogin + "--blueprint Sale --to 'Jose B <jose@example.com>' --to 'Sam S <sam@example.com>' " +
                Q(contract)),
            0)
      << err_;
  const vlrtest::SimEnvelope env = sim_->Envelope(PrintedId());
  // The blueprint's texts and periods serve where the options give none.
  EXPECT_EQ(env.subject, "Sale of the house");
  EXPECT_EQ(env.emailBlurb, "Please sign.");
  // The blueprint's expiry and reminder periods fill in because no period option was given.
  EXPECT_EQ(env.notification.expireAfter, 30);
  EXPECT_EQ(env.notification.reminderDelay, 2);
  ASSERT_EQ(env.recipients.size(), 2u);
  EXPECT_EQ(env.recipients[0].userName, "Jose B");
  EXPECT_EQ(env.recipients[0].routingOrder, "1");
  EXPECT_EQ(env.recipients[1].userName, "Sam S");
  EXPECT_EQ(env.recipients[1].routingOrder, "2");
  ASSERT_EQ(env.tabs.size(), 3u);
  // One anchor holds an ampersand; it is compared as plain text, so it must arrive as the bare
  // character.
  const char* const expected[][3] = {
      {"1", "SignHere", "[Buyer&SignHere]"}, {"1", "DateSigned", "[BuyerDateSigned]"}, {"2", "SignHere", "[SellerSignHere]"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(env.tabs[i].recipientId, expected[i][0]);
    EXPECT_EQ(env.tabs[i].type, expected[i][1]);
    ASSERT_TRUE(env.tabs[i].anchor.has_value());
    EXPECT_EQ(env.tabs[i].anchor->at("AnchorTabString"), expected[i][2]);
    EXPECT_EQ(env.tabs[i].anchor->at("IgnoreIfNotPresent"), "true");
  }

  // A path names a blueprint file directly; options win over the blueprint's values.
  ASSERT_EQ(Vlr(kLogin + "--blueprint " + Q(folder + "/Sale.xml") +
                " --subject Mine --expire-after 9 --to 'Jose B <jose@example.com>' --to 'Sam S <sam@example.com>' " +
                Q(contract)),
            0)
      << err_;
  // The second send named the blueprint by path and gave --subject and --expire-after, which
  // replace the blueprint's values.
  const vlrtest::SimEnvelope second = sim_->Envelope(PrintedId());
  EXPECT_EQ(second.subject, "Mine");
  EXPECT_EQ(second.notification.expireAfter, 9);
}

// A signer that stands for the sender is the mail profile's current user, with its SMTP address;
// without a profile or the "Identity" setting the send stops before anything goes out.
TEST_F(VlrSendTest, ASenderSignerIsTheProfileUser) {
  // Built once and reused, so both runs send exactly the same arguments.
  const std::string args = ApprovalSend();

  // No profile and no Identity setting: exit 2, an error naming the sender, and no envelope for
  // the account.
  EXPECT_EQ(Vlr(args), 2);
  EXPECT_NE(err_.find("sender"), std::string::npos) << err_;
  EXPECT_TRUE(sim_->EnvelopeIds(kAnn.accountId).empty());

  // The profile is created and then opened under the same empty name.
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  {
    // The block ends the store's lifetime before vlr runs.
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
    outlook::Directory dir(*store);
    dir.EnableExchange("Acme");
    // The current user's SMTP address is the one the sender signer must get.
    dir.SetCurrentUser(dir.AddUser({0, "Ann Author", "aauthor", "", 0, "", "", {"SMTP:ann@example.com"}}).id);
  }
  ASSERT_EQ(Vlr(args), 0) << err_;
  const vlrtest::SimEnvelope env = sim_->Envelope(PrintedId());
  ASSERT_EQ(env.recipients.size(), 2u);
  // Only presence is checked, not the order in which the two recipients arrive.
  bool author = false, approver = false;
  for (const auto& r : env.recipients) {
    author |= r.userName == "Ann Author" && r.email == "ann@example.com";
    approver |= r.userName == "Bob B" && r.email == "bob@example.com";
  }
  EXPECT_TRUE(author && approver);
}

// A blueprint that carries its own document needs no file: the document goes as it is kept.
TEST_F(VlrSendTest, ABlueprintsEmbeddedDocumentIsSentToo) {
  // The embedded document; its base64 text goes into the blueprint and its bytes must come back
  // unchanged.
  const std::string embedded = MakePdf("Terms of the sale", 2000);
  const std::string path = docs_ + "/Terms.xml";
  std::string base64;
  {
    const std::string plain = docs_ + "/terms.bin";
    vlrtest::WriteFile(plain, embedded);
    // base64 -w 76 wraps at 76 characters, so the FileBytes text holds line breaks that must be
    // ignored when decoding.
    ASSERT_EQ(vlrtest::RunCommand("base64 -w 76 '" + plain + "'", &base64), 0);
    ::unlink(plain.c_str());
  }
  vlrtest::WriteFile(path,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vlrBlueprint><Name>Terms</Name>"
                     "<Documents><Document><Key>Terms.pdf</Key><Name>Terms.pdf</Name><FileBytes>" +
                         base64 +
                         "</FileBytes><Fields></Fields></Document></Documents>"
                         "<Signers><Signer><Name>Buyer</Name><Email>jose@example.com</Email><ID>1</ID>"
                         "<Role>Buyer</Role><Mode>Signer</Mode></Signer></Signers></vlrBlueprint>");
  const std::string cover = Pdf("cover.pdf", "Cover", 10);

  // The file given on the command line comes first, the blueprint's own document second.
  ASSERT_EQ(Vlr(kLogin + "--blueprint " + Q(path) + " --to 'Jose <jose@example.com>' " + Q(cover)), 0) << err_;
  const std::string id = PrintedId();
  const vlrtest::SimEnvelope env = sim_->Envelope(id);
  ASSERT_EQ(env.documents.size(), 2u);
  EXPECT_EQ(env.documents[0].name, "cover.pdf");
  EXPECT_EQ(env.documents[1].name, "Terms.pdf");
  EXPECT_TRUE(sim_->EnvelopeDocument(id, 1) == embedded);

  // Without any file argument the blueprint's document alone makes the envelope.
  ASSERT_EQ(Vlr(kLogin + "--blueprint " + Q(path) + " --to 'Jose <jose@example.com>'"), 0) << err_;
  EXPECT_EQ(sim_->Envelope(PrintedId()).documents.size(), 1u);
  EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp(), "ATg").empty());
}

// With "Identity" set, the sender signer still needs a name: the setting's display part, else
// the profile user's; without either the send stops and says what to set.
TEST_F(VlrSendTest, ASenderSignerFromTheIdentitySettingHasAName) {
  const std::string args = ApprovalSend();
  auto author = [&] {
    for (const auto& r : sim_->Envelope(PrintedId()).recipients)
      if (r.email == "sender@example.com") return r.userName;
    return std::string("(none)");
  };

  CConfig().SetIdentity("Sender@Example.com");
  // A bare address without a profile gives no name: exit 2, an error that spells out the setting
  // to use, and no envelope.
  EXPECT_EQ(Vlr(args), 2);
  EXPECT_NE(err_.find("set 'Identity' to \"Your Name <sender@example.com>\""), std::string::npos) << err_;
  EXPECT_TRUE(sim_->EnvelopeIds(kAnn.accountId).empty());

  // The display part of the setting supplies the name.
  CConfig().SetIdentity("Sid Sender <Sender@Example.com>");
  ASSERT_EQ(Vlr(args), 0) << err_;
  EXPECT_EQ(author(), "Sid Sender");

  // With a bare address and a profile, the name comes from the profile user although that user's
  // own address differs; the address still comes from the setting.
  CConfig().SetIdentity("sender@example.com");
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  {
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
    outlook::Directory dir(*store);
    dir.SetCurrentUser(dir.AddUser({0, "Pat Profile", "pat", "", 0, "", "", {"SMTP:pat@example.com"}}).id);
  }
  ASSERT_EQ(Vlr(args), 0) << err_;
  EXPECT_EQ(author(), "Pat Profile");
}

// One envelope per target is the broadcast agent's road: until it exists, vlr send refuses
// rather than send every target as a co-signer of one envelope.
TEST_F(VlrSendTest, ABroadcastBlueprintIsRefused) {
  const std::string path = docs_ + "/Cast.xml";
  // A blueprint whose options set SendMode to 1, with two --to targets.
  vlrtest::WriteFile(path,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vlrBlueprint><Name>Cast</Name>"
                     "<Documents><Document><Key>a.pdf</Key><Name>a.pdf</Name></Document></Documents>"
                     "<Options><SendMode>1</SendMode></Options>"
                     "<Signers><Signer><ID>1</ID><Role>Customer</Role><Mode>Signer</Mode></Signer></Signers>"
                     "</vlrBlueprint>");
  const std::string a = Pdf("a.pdf", "A", 10);
  EXPECT_EQ(Vlr(kLogin + "--blueprint " + Q(path) + " --to 'Ann <ann@example.com>' --to 'Bob <bob@example.com>' " +
                Q(a)),
            2);
  EXPECT_NE(err_.find("broadcasts (one envelope per recipient)"), std::string::npos) << err_;
  // Called without an account, this checks that no envelope was created at all.
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
}

// Form fields that roles fill in need the composite body: each field becomes a tab of the
// recipient whose role sets it, and a field nobody's role sets is locked.
TEST_F(VlrSendTest, ABlueprintWithFormFieldsSendsTheCompositeBody) {
  const std::string path = docs_ + "/Form.xml";
  // BuyerName is set by the Buyer role, which signer 1 holds; Office is set by Notary, which no
  // signer holds.
  vlrtest::WriteFile(path,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vlrBlueprint><Name>Form</Name>"
                     "<Documents><Document><Key>form.pdf</Key><Name>form.pdf</Name><Fields>"
                     "<Field><Name>BuyerName</Name><SetBy>Buyer</SetBy></Field>"
                     "<Field><Name>Office</Name><SetBy>Notary</SetBy></Field>"
                     "</Fields></Document></Documents>"
                     "<Signers><Signer><ID>1</ID><Role>Buyer</Role><Mode>Signer</Mode></Signer></Signers>"
                     "</vlrBlueprint>");
  const std::string form = Pdf("form.pdf", "Form", 500);
  ASSERT_EQ(Vlr(kLogin + "--blueprint " + Q(path) + " --to 'Ann Buyer <ann@example.com>' " + Q(form)), 0) << err_;
  const std::string id = PrintedId();
  const vlrtest::SimEnvelope env = sim_->Envelope(id);
  // Form fields switch the request to the composite operation.
  EXPECT_EQ(env.action, "CreateEnvelopeFromTemplatesAndForms");
  ASSERT_EQ(env.documents.size(), 1u);
  EXPECT_EQ(env.documents[0].name, "form.pdf");
  EXPECT_EQ(env.documents[0].transformPdfFields, true);
  // The form document is sent unchanged.
  EXPECT_TRUE(sim_->EnvelopeDocument(id, 0) == vlrtest::ReadFile(form));
  // Tabs without a TabLabel are skipped; a labelled tab maps to its recipient id, or to "locked"
  // when it carries TemplateLocked.
  std::map<std::string, std::string> fields;  // label -> recipient id, or "locked"
  for (const auto& tab : env.tabs)
    if (tab.fields.count("TabLabel"))
      fields[tab.fields.at("TabLabel")] = tab.fields.count("TemplateLocked") ? "locked" : tab.recipientId;
  EXPECT_EQ(fields, (std::map<std::string, std::string>{{"BuyerName", "1"}, {"Office", "locked"}}));

  // A file the blueprint does not name would be left out of a composite body: refused.
  const std::string extra = Pdf("extra.pdf", "Extra", 10);
  // extra.pdf is not among the blueprint's documents: exit 2 and an error that names it.
  EXPECT_EQ(Vlr(kLogin + "--blueprint " + Q(path) + " --to 'Ann Buyer <ann@example.com>' " + Q(form) + " " + Q(extra)),
            2);
  EXPECT_NE(err_.find("'extra.pdf' is not one of them"), std::string::npos) << err_;
}

// Texts of every kind reach the service whatever their bytes: a file name in Latin-1 reads as
// Latin-1, other invalid bytes become U+FFFD, a carriage return survives, nothing vanishes.
TEST_F(VlrSendTest, TextsWithAnyBytesArriveReadable) {
  // The 0xE9 byte in these file names must arrive as the UTF-8 é checked below.
  const std::string latin = Pdf("lat\xe9.pdf", "L", 10);
  const std::string markup = Pdf("sign\xe9 & co.pdf", "S", 10);
  // The subject holds invalid bytes, and printf puts a CR LF and a control byte into the message;
  // the expectations below show each becomes two U+FFFD, survives, or is dropped.
  ASSERT_EQ(Vlr(kLogin + "--to 'Jos\xe9 <jose@example.com>' --subject 'bad\xff\xc3(' --message \"$(printf 'one\\r\\ntwo\\001')\" " +
                Q(latin) + " " + Q(markup)),
            0)
      << err_;
  const vlrtest::SimEnvelope env = sim_->Envelope(PrintedId());
  ASSERT_EQ(env.documents.size(), 2u);
  EXPECT_EQ(env.documents[0].name, "lat\xC3\xA9.pdf");
  EXPECT_EQ(env.documents[1].name, "sign\xC3\xA9 & co.pdf");
  EXPECT_EQ(env.subject, "bad\xEF\xBF\xBD\xEF\xBF\xBD(");
  EXPECT_EQ(env.emailBlurb, "one\r\ntwo");
  ASSERT_EQ(env.recipients.size(), 1u);
  // The same 0xE9 byte in a recipient name becomes U+FFFD, unlike in a file name.
  EXPECT_EQ(env.recipients[0].userName, "Jos\xEF\xBF\xBD");
}

// An answer without the envelope's id is no success, and says what it lacked.
TEST_F(VlrSendTest, AnAnswerWithoutAnEnvelopeIdSaysSo) {
  const std::string a = Pdf("a.pdf", "A", 10);
  // The login's answer passes without delay, so the injected body answers the envelope request.
  sim_->InjectDelay(0);
  sim_->InjectBody(
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<CreateAndSendEnvelopeResponse><CreateAndSendEnvelopeResult><Status>Sent</Status>"
      "</CreateAndSendEnvelopeResult></CreateAndSendEnvelopeResponse></soap:Body></soap:Envelope>");
  // A body lacking an envelope id exits 4 and prints nothing to standard output.
  EXPECT_EQ(Vlr(kLogin + "--to 'Ann <ann@example.com>' " + Q(a)), 4);
  EXPECT_NE(err_.find("The service's answer holds no envelope ID"), std::string::npos) << err_;
  EXPECT_EQ(out_, "");
}

// Interrupted while the envelope goes out, vlr takes its temporary files with it.
TEST_F(VlrSendTest, AnInterruptedSendLeavesNoTemporaryFile) {
  // A 4 MiB payload makes the envelope request large.
  const std::string a = Pdf("a.pdf", "A", 4 << 20);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    sim_->Reset();
    // The login passes at once; the envelope request's answer is then held for 20 s, long enough
    // to signal the process while it waits.
    sim_->InjectDelay(0);
    sim_->InjectDelay(20000);  // the envelope request waits for its answer
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child runs vlr directly without a shell, so the password needs no quotes here; without
    // http_proxy it reaches the local simulator, and _exit(127) ends it if exec fails.
    if (child == 0) {
      ::unsetenv("http_proxy");
      execl(kVlr.c_str(), "vlr", "send", "--email", "ann@example.com", "--password", "s3cret pass", "--to",
            "Ann <ann@example.com>", "--message", "Please sign", a.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the envelope request has reached the service.
    bool arrived = false;
    // Requests(2) throws until two requests are recorded; the loop sleeps 25 ms after each throw,
    // up to about ten seconds in all.
    for (int i = 0; i < 400 && !arrived; ++i) {
      try {
        arrived = sim_->Requests(2).size() == 2;
      } catch (const std::runtime_error&) {
        usleep(25000);
      }
    }
    ASSERT_TRUE(arrived);
    // While the answer is held, a temporary file exists, so the emptiness check after the signal
    // means something.
    EXPECT_FALSE(vlrtest::FilesIn(home_.Tmp(), "ATg").empty());  // the answer's file waits
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // vlr must still die by that very signal after cleaning up, not turn it into a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp(), "ATg").empty());
  }
}

TEST_F(VlrSendTest, BadArgumentsExitWithTwoAndSendNothing) {
  const std::string a = Pdf("a.pdf", "A", 10);
  const std::string unreadable = Pdf("secret.pdf", "S", 10);
  ::chmod(unreadable.c_str(), 0);
  // chmod 0 does not stop root, so the unreadable-file case is added only when the read really
  // fails.
  const bool root = ::access(unreadable.c_str(), R_OK) == 0;  // root reads everything
  const std::string to = "--to 'Ann <ann@example.com>' ";
  struct Case {
    std::string args;
    const char* said;
  };
  // Each case must exit 2 with its message on standard error and nothing on standard output; a
  // directory counts as an unreadable file, and "--subject" without a value is an unexpected
  // argument.
  std::vector<Case> cases = {
      {to + Q(docs_ + "/missing.pdf"), "cannot read the file"},
      {to + Q(docs_), "cannot read the file"},
      {"--to 'Ann <not an address>' " + Q(a), "is not \"Name <address>\""},
      {"--to 'Ann ann@example.com>' " + Q(a), "is not \"Name <address>\""},
      {to + "--expire-after soon " + Q(a), "--expire-after takes a number of days"},
      {to + "--remind-freq -1 " + Q(a), "--remind-freq takes a number of days"},
      {to + "--access-code nobody@example.com=1 " + Q(a), "no recipient has the address"},
      {to + "--access-code ann@example.com " + Q(a), "--access-code takes ADDRESS=CODE"},
      {Q(a), "no recipients"},
      {to, "no documents"},
      {to + "--blueprint Nowhere " + Q(a), "no blueprint named 'Nowhere'"},
      {to + "--bogus " + Q(a), "unexpected argument '--bogus'"},
      {to + "--subject", "unexpected argument '--subject'"},
  };
  if (!root) cases.push_back({to + Q(unreadable), "cannot read the file"});
  for (const Case& c : cases) {
    EXPECT_EQ(Vlr(kLogin + c.args), 2) << c.args;
    EXPECT_NE(err_.find(c.said), std::string::npos) << c.args << "\n" << err_;
    EXPECT_EQ(out_, "");
  }
  // No case, even one with valid recipients and documents, created an envelope.
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
  EXPECT_EQ(Vlr("--help"), 0);
  EXPECT_NE(out_.find("usage: vlr send"), std::string::npos);
}

TEST_F(VlrSendTest, RejectedCredentialsExitWithThree) {
  const std::string a = Pdf("a.pdf", "A", 10);
  // A wrong password exits 3 with the service's rejection message and creates no envelope.
  EXPECT_EQ(Vlr("--email ann@example.com --password wrong --to 'Ann <ann@example.com>' " + Q(a)), 3);
  EXPECT_NE(err_.find("Your user credentials were rejected by Attestra."), std::string::npos) << err_;
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
}

TEST_F(VlrSendTest, ARefusalOrALostConnectionExitsWithFour) {
  const std::string a = Pdf("a.pdf", "A", 10);
  // The same arguments are sent three times, each meeting a different failure.
  const std::string args = kLogin + "--to 'Ann <ann@example.com>' " + Q(a);
  // The login goes through; the envelope request meets the injection.
  sim_->InjectDelay(0);
  sim_->InjectFault("soap:Client", "The envelope holds no signer.");
  EXPECT_EQ(Vlr(args), 4);
  EXPECT_NE(err_.find("vlr send: The envelope holds no signer."), std::string::npos) << err_;
  EXPECT_EQ(out_, "");

  // Each run re-arms the pass for the login before its own injection.
  sim_->InjectDelay(0);
  sim_->InjectDrop();
  EXPECT_EQ(Vlr(args), 4);
  EXPECT_NE(err_.find("Your connection to the remote service has failed."), std::string::npos) << err_;

  sim_->InjectDelay(0);
  sim_->InjectStatus(503);
  EXPECT_EQ(Vlr(args), 4);
  EXPECT_NE(err_.find("HTTP status 503"), std::string::npos) << err_;

  // None of the three failed runs left an envelope behind.
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
  // Not even after a lost connection: the request holds the password and the documents.
  EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp(), "ATg").empty());
}

}  // namespace
