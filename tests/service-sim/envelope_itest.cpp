// CreateAndSendEnvelope, CreateEnvelope and CreateEnvelopeFromTemplatesAndForms against the real
// simulator, with requests written the way the client writes them; the envelopes are read back
// through the control interface and their documents compared byte for byte.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "tests/service-sim/envelopebody.h"
#include "tests/service-sim/simprocess.h"
#include "tests/service-sim/simsoap.h"
#include "tests/support/testenv.h"
#include "wire/servicenames.h"

namespace {

namespace fs = std::filesystem;
namespace body = vlrtest::envelopebody;
namespace soap = vlrtest::simsoap;
using vlrtest::SimEnvelope;
using vlrtest::SimResponse;

const std::string kApiPath = std::string("/") + attestra::kApiPath;

// Lowercase hex, two digits per byte, so 64 characters for SHA-256. This matches the form of the
// digest the simulator records for each document.
std::string Sha256(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", md[i]);
    hex += two;
  }
  return hex;
}

// Because 7 is odd, every run of 256 consecutive bytes holds each byte value once. For example, i
// = 37 gives 259 % 256 = 3. So any document of 256 bytes or more carries zero bytes and every
// other value through the encoding.
std::string AllByteValues(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 % 256);
  return s;
}

// Only the first occurrence is replaced. The ASSERT returns from Replace alone, so the test goes
// on with the text unchanged, and the failure message names the text that was not found.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Replaces `from` by `to`; when both are start tags ("<A>", "<B>"), the end tag goes along.
void Edit(std::string& text, const std::string& from, const std::string& to) {
  Replace(text, from, to);
  std::smatch a, b;
  static const std::regex tag("<([A-Za-z]+)>");
  if (std::regex_match(from, a, tag) && std::regex_match(to, b, tag))
    Replace(text, "</" + a[1].str() + ">", "</" + b[1].str() + ">");
}

// The text from `begin` up to and including the first `end` after it.
std::string Span(const std::string& text, const std::string& begin, const std::string& end) {
  size_t b = text.find(begin);
  // If `begin` is absent, b is npos and find from npos also gives npos, so the result is empty.
  // Otherwise the result runs through the end of `end`.
  size_t e = text.find(end, b);
  return b == std::string::npos || e == std::string::npos ? std::string() : text.substr(b, e + end.size() - b);
}

// Peak resident memory of a process in KiB.
long PeakKiB(int pid) {
  // This reads the Linux /proc status file, whose VmHWM line looks like "VmHWM:   12345 kB". stol
  // skips the leading blanks and stops at the space before the unit. The result is -1 when the
  // file or the line is missing.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

body::Tab Placed(const std::string& recipient, const std::string& type, const std::string& document,
                 const std::string& x, const std::string& y) {
  // Every field of a placed tab is sent, with Name, TabLabel and Value present but blank.
  return {{{"RecipientID", recipient}, {"Type", type}, {"DocumentID", document}, {"PageNumber", "1"},
           {"XPosition", x}, {"YPosition", y}, {"Name", ""}, {"TabLabel", ""}, {"Value", ""}}};
}

body::Tab Anchored(const std::string& recipient, const std::string& type, const std::string& anchor) {
  // The "AnchorTabItem/" prefix marks the keys as children of an AnchorTabItem element. The
  // read-back test expects them in the tab's separate anchor map, without the prefix. There is no
  // DocumentID or PageNumber.
  return {{{"RecipientID", recipient}, {"Type", type}, {"AnchorTabItem/AnchorTabString", anchor},
           {"AnchorTabItem/XOffset", "0"}, {"AnchorTabItem/YOffset", "5"}, {"AnchorTabItem/Unit", "Pixels"},
           {"AnchorTabItem/IgnoreIfNotPresent", "true"}}};
}

class SimEnvelopes : public vlrtest::HomeTest {
 protected:
  // Ann's credentials and account match the first account given to sim_.
  static soap::Security Ann() { return {.email = "ann@example.com", .password = "secret", .accountId = "1001"}; }

  SimResponse Call(const std::string& operation, const std::string& xml, const soap::Security& security = Ann()) {
    // The operation body is wrapped in a SOAP request carrying the security header, then posted to
    // the API path.
    return sim_.Post(kApiPath, soap::ApiEnvelope(operation, xml, security));
  }

  // The id the answer carries, after checking the answer's shape.
  static std::string CreatedId(const SimResponse& r, const std::string& operation) {
    EXPECT_EQ(r.status, 200) << r.error << r.body.substr(0, 2000);
    // The answer must begin with exactly this element layout, newlines included, before the id is
    // read.
    const std::string head = "<soap:Body>\n<" + operation + "Response xmlns=\"" + attestra::kApiNamespace + "\">\n<" +
                             operation + "Result>\n<EnvelopeID>";
    EXPECT_NE(r.body.find(head), std::string::npos) << r.body;
    std::string id = soap::ElementText(r.body, "EnvelopeID");
    // A version-4 UUID: the 4 and the [89ab] positions are fixed. The id is returned even when a
    // check fails, so the caller goes on with whatever text was found, possibly empty.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    return id;
  }

  static void ExpectFault(const SimResponse& r, const std::string& fault, const std::string& name) {
    EXPECT_EQ(r.status, 500) << name << ": " << r.error;
    EXPECT_EQ(soap::ElementText(r.body, "faultcode"), "soap:Client") << name << "\n" << r.body.substr(0, 1000);
    // The fault string only has to contain `fault`, so a case may give a whole message, a prefix
    // or a fragment.
    EXPECT_NE(soap::ElementText(r.body, "faultstring").find(fault), std::string::npos)
        << name << ": \"" << soap::ElementText(r.body, "faultstring") << "\" lacks \"" << fault << "\"";
  }

  // Nothing of refused requests stays: no envelope, no document file.
  void ExpectNothingKept() {
    EXPECT_TRUE(sim_.EnvelopeIds().empty());
    // The envelopes directory may be missing altogether. The spool may hold only files ending in
    // .body, so any other file left there fails the test.
    fs::path envelopes = fs::path(sim_.DataDir()) / "envelopes";
    if (fs::exists(envelopes)) {
      EXPECT_TRUE(fs::is_empty(envelopes));
    }
    for (const auto& e : fs::directory_iterator(fs::path(sim_.DataDir()) / "spool"))
      EXPECT_EQ(e.path().extension(), ".body") << "left behind: " << e.path();
  }

  void ExpectStillServing() {
    ASSERT_TRUE(sim_.Running());
    // A plain call after a run of refused or broken requests shows the process still runs and
    // answers.
    SimResponse r = Call("GetAccountSettingsList", "<AccountId>1001</AccountId>\n");
    EXPECT_EQ(r.status, 200) << r.body;
  }

  // The sample exercises escaping: & and quotes in names and subject, < in a note, newlines in the
  // blurb, and a non-ASCII € in a tab value. It has two documents (5000 bytes of every value and
  // 150000 pseudo-random bytes) and three recipient types. Its tabs are placed, anchored,
  // label-only, and a custom tab with sixteen fields.
  static body::Simple Sample() {
    body::Simple s;
    s.accountId = "1001";
    s.documents = {{"1", "Contract & Terms.pdf", "pdf", AllByteValues(5000)},
                   {"2", "Price list.docx", "docx", body::PseudoRandomBytes(150000, 2)}};
    s.recipients = {{"1", "Bob Signer", "bob@example.com", "Signer", "1234", "true", "Please sign <today>", "1"},
                    {"2", "Cy Copy", "cy@example.com", "CarbonCopy", "", "false", "", "2"},
                    {"3", "Di Delivery", "di@example.com", "CertifiedDelivery", "", "false", "", "2"}};
    s.routingOrder = true;
    s.tabs = {Placed("1", "SignHere", "1", "100", "200"), Anchored("1", "DateSigned", "{{_es_signer1_date}}"),
              {{{"RecipientID", "1"}, {"Type", "Custom"}, {"TabLabel", "Amount"}}},
              {{{"RecipientID", "1"}, {"Type", "Custom"}, {"DocumentID", "2"}, {"PageNumber", "3"},
                {"XPosition", "0"}, {"YPosition", "40"}, {"ScaleValue", "1"}, {"Name", "Total"},
                {"TabLabel", "Total"}, {"Value", "1 200 €"}, {"CustomTabType", "Text"},
                {"CustomTabRequired", "true"}, {"CustomTabLocked", "false"},
                {"CustomTabValidationPattern", "^[0-9 ]+$"}, {"CustomTabValidationMessage", "Digits only"},
                {"TemplateLocked", "True"}}}};
    s.subject = "Contract for \"Acme\" & Co";
    s.blurb = "Dear all,\nplease sign.\n";
    s.customFields = {{"Region", "true", "North", "false"}, {"Deal", "false", "", "false"}};
    s.options = {{"SigningLocation", "Online"}, {"AutoNavigation", "true"}};
    s.notification = {.expireAfter = 30, .expireWarn = 5, .remindAfter = 2, .remindFreq = 3};
    return s;
  }

  // gtest builds a new fixture for each test, so each test gets its own SimProcess. Account 1001
  // belongs to ann and 2001 to bob.
  vlrtest::SimProcess sim_{{.accounts = {{"ann@example.com", "secret", "1001", "Acme", "u-ann"},
                                         {"bob@example.com", "secret", "2001", "Bob Ltd", "u-bob"}}}};
};

TEST_F(SimEnvelopes, KeepsASentEnvelopeAsTheClientWroteIt) {
  const body::Simple sample = Sample();
  std::string id = CreatedId(Call("CreateAndSendEnvelope", sample.Xml()), "CreateAndSendEnvelope");
  EXPECT_EQ(sim_.EnvelopeIds(), std::vector<std::string>{id});

  SimEnvelope e = sim_.Envelope(id);
  EXPECT_EQ(e.envelopeId, id);
  EXPECT_EQ(e.accountId, "1001");
  EXPECT_EQ(e.senderEmail, "ann@example.com");
  EXPECT_EQ(e.senderUserId, "u-ann");
  EXPECT_EQ(e.action, "CreateAndSendEnvelope");
  EXPECT_EQ(e.status, "Sent");
  // For CreateAndSendEnvelope the sent time equals the creation time.
  EXPECT_EQ(e.sent, e.created);
  EXPECT_EQ(e.subject, "Contract for \"Acme\" & Co");
  EXPECT_EQ(e.emailBlurb, "Dear all,\nplease sign.\n");
  // A std::map compares by key, so the options match whatever order they had in the request.
  EXPECT_EQ(e.options, (std::map<std::string, std::string>{{"AutoNavigation", "true"}, {"SigningLocation", "Online"}}));

  ASSERT_EQ(e.documents.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const body::Document& sent = sample.documents[i];
    const vlrtest::SimEnvelopeDocument& kept = e.documents[i];
    // Document index counts from 0 in request order. templateSequence is 0 outside composite
    // requests.
    EXPECT_EQ(kept.index, static_cast<int>(i));
    EXPECT_EQ(kept.id, sent.id);
    EXPECT_EQ(kept.name, sent.name);
    EXPECT_EQ(kept.fileExtension, sent.extension);
    EXPECT_EQ(kept.templateSequence, 0);
    EXPECT_EQ(kept.size, sent.bytes.size());
    EXPECT_EQ(kept.sha256, Sha256(sent.bytes));
    // Besides the recorded size and digest, the stored bytes themselves are read back and
    // compared.
    EXPECT_TRUE(sim_.EnvelopeDocument(id, static_cast<int>(i)) == sent.bytes) << "document " << i;
  }

  ASSERT_EQ(e.recipients.size(), 3u);
  const vlrtest::SimEnvelopeRecipient& bob = e.recipients[0];
  EXPECT_EQ(bob.id, "1");
  EXPECT_EQ(bob.userName, "Bob Signer");
  EXPECT_EQ(bob.email, "bob@example.com");
  EXPECT_EQ(bob.type, "Signer");
  EXPECT_EQ(bob.accessCode, "1234");
  EXPECT_EQ(bob.requireIdLookup, true);
  EXPECT_EQ(bob.defaultRecipient, true);
  EXPECT_EQ(bob.note, "Please sign <today>");
  EXPECT_EQ(bob.routingOrder, "1");
  EXPECT_EQ(bob.status, "Sent");
  EXPECT_EQ(e.recipients[1].type, "CarbonCopy");
  EXPECT_EQ(e.recipients[1].requireIdLookup, false);
  EXPECT_EQ(e.recipients[1].accessCode, "");
  EXPECT_EQ(e.recipients[2].type, "CertifiedDelivery");
  EXPECT_EQ(e.recipients[2].routingOrder, "2");

  // The anchored tab keeps only its plain keys in `fields`. Its AnchorTabItem children come back
  // in `anchor` without the prefix, while the placed tab has no anchor.
  ASSERT_EQ(e.tabs.size(), 4u);
  EXPECT_EQ(e.tabs[0].recipientId, "1");
  EXPECT_EQ(e.tabs[0].documentId, "1");
  EXPECT_EQ(e.tabs[0].fields, (std::map<std::string, std::string>{
                                  {"RecipientID", "1"}, {"Type", "SignHere"}, {"DocumentID", "1"}, {"PageNumber", "1"},
                                  {"XPosition", "100"}, {"YPosition", "200"}, {"Name", ""}, {"TabLabel", ""},
                                  {"Value", ""}}));
  EXPECT_FALSE(e.tabs[0].anchor);
  ASSERT_TRUE(e.tabs[1].anchor);
  EXPECT_EQ(*e.tabs[1].anchor,
            (std::map<std::string, std::string>{{"AnchorTabString", "{{_es_signer1_date}}"}, {"XOffset", "0"},
                                                {"YOffset", "5"}, {"Unit", "Pixels"}, {"IgnoreIfNotPresent", "true"}}));
  EXPECT_EQ(e.tabs[1].fields, (std::map<std::string, std::string>{{"RecipientID", "1"}, {"Type", "DateSigned"}}));
  EXPECT_EQ(e.tabs[2].fields.at("TabLabel"), "Amount");
  EXPECT_EQ(e.tabs[3].fields.at("Value"), "1 200 €");
  EXPECT_EQ(e.tabs[3].fields.at("CustomTabValidationPattern"), "^[0-9 ]+$");
  // All sixteen fields the sample gives the last tab are kept, none dropped or added.
  EXPECT_EQ(e.tabs[3].fields.size(), 16u);

  EXPECT_EQ(e.customFields, (std::vector<vlrtest::SimCustomField>{{"Region", "true", "North", "false"},
                                                                 {"Deal", "false", "", "false"}}));
  // The sample's notification sets both expiry and reminder values, so both parts are recorded and
  // account defaults are off.
  EXPECT_FALSE(e.notification.useAccountDefaults);
  EXPECT_TRUE(e.notification.expirations);
  EXPECT_EQ(e.notification.expireEnabled, true);
  EXPECT_EQ(e.notification.expireAfter, 30);
  EXPECT_EQ(e.notification.expireWarn, 5);
  EXPECT_TRUE(e.notification.reminders);
  EXPECT_EQ(e.notification.reminderEnabled, true);
  EXPECT_EQ(e.notification.reminderDelay, 2);
  EXPECT_EQ(e.notification.reminderFrequency, 3);
}

TEST_F(SimEnvelopes, CreateEnvelopeLeavesItUnsent) {
  std::string id = CreatedId(Call("CreateEnvelope", Sample().Xml()), "CreateEnvelope");
  SimEnvelope e = sim_.Envelope(id);
  EXPECT_EQ(e.action, "CreateEnvelope");
  EXPECT_EQ(e.status, "Created");
  EXPECT_EQ(e.sent, "");
  for (const auto& r : e.recipients) EXPECT_EQ(r.status, "Created");
  // A second CreateEnvelope call shows the answer itself also carries Status Created.
  EXPECT_EQ(soap::ElementText(Call("CreateEnvelope", Sample().Xml()).body, "Status"), "Created");
}

TEST_F(SimEnvelopes, KeepsNotificationsOnlyWhenSent) {
  struct Case {
    const char* name;
    body::Notification notification;
    bool expirations, reminders;
  };
  // The "none" case sends an empty notification, which keeps neither part. Each single part is
  // kept alone when only its own numbers are set.
  const std::vector<Case> cases = {
      {"none", {}, false, false},
      {"expiry only", {.expireAfter = 10, .expireWarn = 0}, true, false},
      {"reminders only", {.remindAfter = 1, .remindFreq = 0}, false, true},
      {"both", {.expireAfter = 120, .expireWarn = 3, .remindAfter = 4, .remindFreq = 7}, true, true},
  };
  for (const Case& c : cases) {
    body::Simple s = Sample();
    s.notification = c.notification;
    // Without tabs and routing order, each envelope must come back with no tabs and an empty
    // routingOrder on every recipient.
    s.tabs.clear();
    s.routingOrder = false;
    SimEnvelope e = sim_.Envelope(CreatedId(Call("CreateAndSendEnvelope", s.Xml()), "CreateAndSendEnvelope"));
    EXPECT_EQ(e.notification.expirations, c.expirations) << c.name;
    EXPECT_EQ(e.notification.reminders, c.reminders) << c.name;
    if (c.expirations) {
      EXPECT_EQ(e.notification.expireAfter, c.notification.expireAfter) << c.name;
      EXPECT_EQ(e.notification.expireWarn, c.notification.expireWarn) << c.name;
    }
    if (c.reminders) {
      EXPECT_EQ(e.notification.reminderDelay, c.notification.remindAfter) << c.name;
      EXPECT_EQ(e.notification.reminderFrequency, c.notification.remindFreq) << c.name;
    }
    EXPECT_TRUE(e.tabs.empty()) << c.name;
    for (const auto& r : e.recipients) EXPECT_EQ(r.routingOrder, "") << c.name;
  }
  // Every case adds one envelope, so four remain.
  EXPECT_EQ(sim_.EnvelopeIds().size(), cases.size());
}

TEST_F(SimEnvelopes, KeepsACompositeEnvelopeWithItsTemplatesMerged) {
  body::Composite c;
  c.accountId = "1001";
  c.recipients = {{"1", "Bob Signer", "bob@example.com"}, {"2", "Cy Copy", "cy@example.com", "CarbonCopy"}};
  const body::Tab formField = {{{"Type", "Custom"}, {"TabLabel", "Amount"}, {"RecipientID", "1"}}};
  const body::Tab lockedField = {{{"Type", "Custom"}, {"TabLabel", "Total"}, {"TemplateLocked", "true"}}};
  // Two templates: a 70000-byte document with no extension and a description, holding three tabs,
  // and a 3001-byte PDF with one anchored tab. The first template's lockedField has no
  // RecipientID.
  c.templates = {
      {{"1", "Order form.pdf", "", body::PseudoRandomBytes(70000, 7), "The order"},
       false,
       {Placed("1", "SignHere", "1", "10", "20"), formField, lockedField}},
      {{"1", "Attachment.pdf", "pdf", AllByteValues(3001)}, true, {Anchored("1", "SignHere", "/sig1/")}},
  };
  c.customFields = {{"Region", "true", "South", "false"}};
  c.notification = {.remindAfter = 5, .remindFreq = 2};
  const std::string op = "CreateEnvelopeFromTemplatesAndForms";
  std::string id = CreatedId(Call(op, c.Xml()), op);

  SimEnvelope e = sim_.Envelope(id);
  EXPECT_EQ(e.action, op);
  EXPECT_EQ(e.status, "Sent");
  EXPECT_EQ(e.activate, true);
  EXPECT_EQ(e.notification.useAccountDefaults, true);
  EXPECT_TRUE(e.notification.reminders);
  EXPECT_FALSE(e.notification.expirations);
  EXPECT_EQ(e.notification.reminderDelay, 5);
  ASSERT_EQ(e.recipients.size(), 2u) << "each template repeats the recipients; the envelope has them once";
  EXPECT_EQ(e.recipients[1].type, "CarbonCopy");
  ASSERT_EQ(e.documents.size(), 2u);
  EXPECT_EQ(e.documents[0].name, "Order form.pdf");
  EXPECT_EQ(e.documents[0].description, "The order");
  EXPECT_EQ(e.documents[0].fileExtension, "");
  // templateSequence counts composite templates from 1, unlike the 0 used for simple envelopes.
  EXPECT_EQ(e.documents[0].templateSequence, 1);
  EXPECT_EQ(e.documents[0].transformPdfFields, true);
  EXPECT_EQ(e.documents[1].fileExtension, "pdf");
  EXPECT_EQ(e.documents[1].templateSequence, 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(sim_.EnvelopeDocument(id, i) == c.templates[static_cast<size_t>(i)].document.bytes) << i;
  // Three tabs from the first template and one from the second give four. The locked tab has no
  // recipient, so its recipientId comes back empty.
  ASSERT_EQ(e.tabs.size(), 4u);
  EXPECT_EQ(e.tabs[0].templateSequence, 1);
  EXPECT_EQ(e.tabs[2].recipientId, "");
  EXPECT_EQ(e.tabs[2].fields.at("TemplateLocked"), "true");
  EXPECT_EQ(e.tabs[3].templateSequence, 2);
  EXPECT_TRUE(e.tabs[3].anchor);
  EXPECT_EQ(e.customFields.at(0).value, "South");

  // Without ActivateEnvelope the envelope waits, as a draft.
  c.activate = false;
  EXPECT_EQ(sim_.Envelope(CreatedId(Call(op, c.Xml()), op)).status, "Created");
  // Broadcast pieces put the recipients into the first template only.
  c.templates[1].withRecipients = false;
  // The envelope still has both recipients when the second template no longer lists them.
  EXPECT_EQ(sim_.Envelope(CreatedId(Call(op, c.Xml()), op)).recipients.size(), 2u);
}

TEST_F(SimEnvelopes, RefusesWhatTheServiceWouldRefuse) {
  struct Case {
    const char* name;
    std::string from, to;
    std::string fault;
  };
  const std::string sample = Sample().Xml();
  // 11 is the length of "<PDFBytes>\n", so doc1 is the first 64 Base64 characters of document 1.
  const std::string doc1 = sample.substr(sample.find("<PDFBytes>\n") + 11, 64);
  const std::string bytes1 = Span(sample, "<PDFBytes>\n", "</PDFBytes>\n");
  // Replace edits only the first occurrence, so each `from` picks one element. For example,
  // "<ID>3</ID>" can only be recipient 3, since the documents are 1 and 2, and
  // "<TabLabel>Amount</TabLabel>" is tab 3's only place. A bare start tag in `from` and `to`
  // renames its end tag as well.
  const std::vector<Case> cases = {
      {"no Envelope", "<Envelope>", "<Wrapper>", "The request has no Envelope."},
      {"another account", "<AccountId>1001</AccountId>", "<AccountId>2001</AccountId>",
       "The Envelope: the AccountId \"2001\" is not the account of the authenticated user (1001)."},
      {"no AccountId", "<AccountId>1001</AccountId>", "", "The Envelope has no AccountId."},
      {"no Documents", "<Documents>", "<Papers>", "The envelope has no documents."},
      {"no Recipients", "<Recipients>", "<People>", "The envelope has no recipients."},
      {"a character outside Base64", doc1, doc1.substr(0, 10) + "!" + doc1.substr(11),
       "Document 1 (\"Contract & Terms.pdf\"): the PDFBytes are not valid Base64: the character '!' at character 12 "
       "is not Base64."},
      {"Base64 cut short", doc1, doc1.substr(0, 63), "Document 1 (\"Contract & Terms.pdf\"): the PDFBytes are not valid Base64"},
      {"text after the padding", "</PDFBytes>\n</Document>\n<Document>", "AA==AAAA</PDFBytes>\n</Document>\n<Document>",
       "text follows the padding"},
      {"empty document", bytes1, "<PDFBytes>\n</PDFBytes>\n", "Document 1 (\"Contract & Terms.pdf\") is empty."},
      {"no PDFBytes", bytes1, "", "Document 1 (\"Contract & Terms.pdf\") has no PDFBytes."},
      {"document without Name", "<Name>Contract &amp; Terms.pdf</Name>", "", "Document 1 has no Name."},
      {"document ID not a number", "<ID>2</ID>\n<Name>Price", "<ID>two</ID>\n<Name>Price",
       "Document 2: ID \"two\" is not a positive whole number."},
      {"two documents with one ID", "<ID>2</ID>\n<Name>Price", "<ID>1</ID>\n<Name>Price", "Two documents have the ID 1."},
      {"recipient without Email", "<Email>cy@example.com</Email>", "", "Recipient 2 has no Email."},
      {"not an address", "<Email>cy@example.com</Email>", "<Email>cy at example.com</Email>",
       "Recipient 2: the Email \"cy at example.com\" is not an e-mail address."},
      {"type with a space", "<Type>CarbonCopy</Type>", "<Type>Carbon Copy</Type>",
       "Recipient 2: the Type \"Carbon Copy\" is not a recipient type."},
      {"two recipients with one ID", "<ID>3</ID>", "<ID>2</ID>", "Two recipients have the ID 2."},
      {"routing order not a number", "<RoutingOrder>1</RoutingOrder>", "<RoutingOrder>first</RoutingOrder>",
       "Recipient 1: RoutingOrder \"first\" is not a whole number of at least 1."},
      {"flag neither true nor false", "<DefaultRecipient>true</DefaultRecipient>",
       "<DefaultRecipient>yes</DefaultRecipient>", "Recipient 1: DefaultRecipient \"yes\" is neither true nor false."},
      {"tab for a missing recipient", "<RecipientID>1</RecipientID>\n<Type>SignHere</Type>",
       "<RecipientID>7</RecipientID>\n<Type>SignHere</Type>",
       "Tab 1 (SignHere) refers to recipient 7, which the envelope does not have."},
      {"tab on a missing document", "<DocumentID>1</DocumentID>", "<DocumentID>9</DocumentID>",
       "Tab 1 (SignHere) refers to document 9, which the envelope does not have."},
      {"negative position", "<XPosition>100</XPosition>", "<XPosition>-5</XPosition>",
       "Tab 1 (SignHere): XPosition \"-5\" is not a position of zero or more."},
      {"placed tab without page", "<PageNumber>1</PageNumber>", "", "Tab 1 (SignHere) has no PageNumber."},
      {"negative anchor offset", "<XOffset>0</XOffset>", "<XOffset>-5</XOffset>",
       "Tab 2 (DateSigned), AnchorTabItem: XOffset \"-5\" is not a whole number of zero or more."},
      {"anchor without text", "<AnchorTabString>{{_es_signer1_date}}</AnchorTabString>", "",
       "Tab 2 (DateSigned), AnchorTabItem has no AnchorTabString."},
      {"unknown tab type", "<Type>SignHere</Type>", "<Type>Signature</Type>",
       "Tab 1: the Type \"Signature\" is not a tab type."},
      {"tab that is nowhere", "<TabLabel>Amount</TabLabel>", "",
       "Tab 3 (Custom) has neither a place on a document, an anchor nor a TabLabel."},
      {"tab for nobody", "<RecipientID>1</RecipientID>\n<Type>Custom</Type>\n<TabLabel>", "<Type>Custom</Type>\n<TabLabel>",
       "Tab 3 (Custom) names no RecipientID and is not TemplateLocked."},
      {"no Subject", "<Subject>Contract for &quot;Acme&quot; &amp; Co</Subject>", "", "The envelope has no Subject."},
      {"two custom fields of one name", "<Name>Deal</Name>", "<Name>Region</Name>",
       "Two custom fields are named \"Region\"."},
      {"expiry after no number", "<ExpireAfter>30</ExpireAfter>", "<ExpireAfter>soon</ExpireAfter>",
       "Notification, Expirations: ExpireAfter \"soon\" is not a whole number of zero or more."},
      {"expiry enabled after 0 days", "<ExpireAfter>30</ExpireAfter>", "<ExpireAfter>0</ExpireAfter>",
       "Notification, Expirations: expiry is enabled but ExpireAfter is not a number of days."},
      {"markup in a text field", "<EmailBlurb>", "<EmailBlurb><b>Hi</b>", "EmailBlurb must hold text only."},
  };
  // Every case starts from an unedited copy of the sample, so only one fault is present in each
  // request.
  for (const Case& c : cases) {
    std::string xml = sample;
    Edit(xml, c.from, c.to);
    ExpectFault(Call("CreateAndSendEnvelope", xml), c.fault, c.name);
  }
  // After all the refusals, no envelope, document or spool file may remain, and the simulator must
  // still answer.
  ExpectNothingKept();
  ExpectStillServing();
}

TEST_F(SimEnvelopes, RefusesBrokenCompositeRequests) {
  body::Composite c;
  c.accountId = "1001";
  c.recipients = {{"1", "Bob Signer", "bob@example.com"}};
  // A minimal composite: two templates with tiny documents. Only the first has a tab, and the
  // second has an empty Tabs element.
  c.templates = {{{"1", "a.pdf", "", "%PDF-1.4 a"}, false, {Placed("1", "SignHere", "1", "1", "1")}},
                 {{"1", "b.pdf", "pdf", "%PDF-1.4 b"}, true, {}}};
  const std::string sample = c.Xml();
  struct Case {
    const char* name;
    std::string from, to;
    std::string fault;
  };
  // The "a recipient that changes" text ends in an empty Tabs element, so it first occurs in the
  // second template. "<Sequence>2</Sequence>" and the first "<PDFBytes>" likewise pick one
  // template each.
  const std::vector<Case> cases = {
      {"no EnvelopeInformation", "<EnvelopeInformation>", "<Information>", "The request has no EnvelopeInformation."},
      {"no CompositeTemplates", "<CompositeTemplates>", "<Templates>", "The request has no CompositeTemplates."},
      {"empty CompositeTemplates", sample.substr(sample.find("<CompositeTemplate>\n")), "</CompositeTemplates>\n",
       "The CompositeTemplates hold no CompositeTemplate."},
      {"template without document", Span(sample, "<Document>\n<ID>1</ID>\n<Name>a.pdf", "</Document>\n"), "",
       "Composite template 1 has no Document."},
      {"inline envelope of another account", "<Envelope>\n<AccountId>1001</AccountId>",
       "<Envelope>\n<AccountId>2001</AccountId>", "Composite template 1, Envelope: the AccountId \"2001\""},
      {"a recipient that changes between templates", "<UserName>Bob Signer</UserName>\n<Email>bob@example.com</Email>\n<Type>Signer</Type>\n<DefaultRecipient>true</DefaultRecipient>\n<AccessCode></AccessCode>\n<RequireIDLookup>false</RequireIDLookup>\n</Recipient>\n</Recipients>\n<Tabs>\n</Tabs>",
       "<UserName>Robert</UserName>\n<Email>bob@example.com</Email>\n<Type>Signer</Type>\n</Recipient>\n</Recipients>\n<Tabs>\n</Tabs>",
       "Composite template 2, Recipient 1 (ID 1) differs from the recipient with that ID in an earlier composite template."},
      {"sequence used twice", "<Sequence>2</Sequence>", "<Sequence>1</Sequence>",
       "Composite template 2: the Sequence 1 is used twice."},
      {"tab for a missing recipient", "<RecipientID>1</RecipientID>\n<Type>SignHere</Type>",
       "<RecipientID>4</RecipientID>\n<Type>SignHere</Type>",
       "Composite template 1, a tab (SignHere) refers to recipient 4, which the envelope does not have."},
      {"document not Base64", "<PDFBytes>", "<PDFBytes>%",
       "Composite template 1, document (\"a.pdf\"): the PDFBytes are not valid Base64"},
  };
  // The loop variable is c2 because c is already the composite.
  for (const Case& c2 : cases) {
    std::string xml = sample;
    Edit(xml, c2.from, c2.to);
    ExpectFault(Call("CreateEnvelopeFromTemplatesAndForms", xml), c2.fault, c2.name);
  }
  ExpectNothingKept();
}

TEST_F(SimEnvelopes, BrokenOrCutRequestsAreFaultsAndLeaveNothing) {
  body::Simple s = Sample();
  // Shrinking the second document to 3000 bytes keeps the request small, so stepping through its
  // prefixes takes fewer posts.
  s.documents[1].bytes.resize(3000);
  const std::string whole = soap::ApiEnvelope("CreateAndSendEnvelope", s.Xml(), Ann());
  // Prefixes grow by 97 bytes from empty, and each one stops at least two bytes short of the whole
  // request. Every prefix must draw a 500 with a faultcode.
  for (size_t cut = 0; cut + 2 <= whole.size(); cut += 97) {
    SimResponse r = sim_.Post(kApiPath, whole.substr(0, cut));
    EXPECT_EQ(r.status, 500) << "cut at " << cut;
    EXPECT_FALSE(soap::ElementText(r.body, "faultcode").empty()) << "cut at " << cut;
  }
  ExpectNothingKept();

  // Flipped bytes: a fault, or an envelope when the flip landed in a harmless place; every
  // answer of 200 left one envelope.
  std::mt19937 random(20240612);
  size_t accepted = 0;
  for (int round = 0; round < 60; ++round) {
    std::string body = soap::ApiEnvelope("CreateAndSendEnvelope", s.Xml(), Ann());
    // Three random positions in each fresh request get random byte values, taken from the low byte
    // of the generator's output.
    for (int flips = 0; flips < 3; ++flips) body[random() % body.size()] = static_cast<char>(random());
    SimResponse r = sim_.Post(kApiPath, body);
    ASSERT_TRUE(r.status == 200 || r.status == 500) << r.status << " " << r.error;
    if (r.status == 200) ++accepted;
    else EXPECT_FALSE(soap::ElementText(r.body, "faultstring").empty()) << "round " << round;
  }
  // The earlier checks left no envelopes, so the stored count must equal the number of 200 answers
  // exactly.
  EXPECT_EQ(sim_.EnvelopeIds().size(), accepted);
  ExpectStillServing();
}

TEST_F(SimEnvelopes, ListsEnvelopesPerAccountNewestFirst) {
  std::string first = CreatedId(Call("CreateAndSendEnvelope", Sample().Xml()), "CreateAndSendEnvelope");
  body::Simple bobs = Sample();
  bobs.accountId = "2001";
  // Bob's envelope goes through his own credentials and account 2001.
  std::string other = CreatedId(
      Call("CreateEnvelope", bobs.Xml(), {.email = "bob@example.com", .password = "secret", .accountId = "2001"}),
      "CreateEnvelope");
  std::string second = CreatedId(Call("CreateEnvelope", Sample().Xml()), "CreateEnvelope");
  EXPECT_EQ(sim_.EnvelopeIds("1001"), (std::vector<std::string>{second, first}));
  EXPECT_EQ(sim_.EnvelopeIds("2001"), std::vector<std::string>{other});
  // Without an account, the list covers all accounts, still newest first.
  EXPECT_EQ(sim_.EnvelopeIds(), (std::vector<std::string>{second, other, first}));
  EXPECT_EQ(sim_.Envelope(other).senderEmail, "bob@example.com");
  // Unknown ids throw. So does document index 2 when the envelope has indexes 0 and 1 only.
  EXPECT_THROW(sim_.Envelope("00000000-0000-4000-8000-000000000000"), std::runtime_error);
  EXPECT_THROW(sim_.EnvelopeDocument(first, 2), std::runtime_error);
}

TEST_F(SimEnvelopes, ConcurrentRequestsEachMakeTheirEnvelope) {
  std::vector<std::thread> threads;
  std::vector<std::string> ids(6);
  for (size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] {
      body::Simple s = Sample();
      s.subject = "Envelope " + std::to_string(i);
      s.documents[1].bytes = body::PseudoRandomBytes(20000 + i, i);
      SimResponse r = Call("CreateAndSendEnvelope", s.Xml());
      ids[i] = soap::ElementText(r.body, "EnvelopeID");
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_FALSE(ids[i].empty()) << i;
    SimEnvelope e = sim_.Envelope(ids[i]);
    EXPECT_EQ(e.subject, "Envelope " + std::to_string(i));
    // Distinct subjects, sizes and seeds show each envelope got its own request's data and not a
    // neighbour's.
    EXPECT_EQ(e.documents.at(1).sha256, Sha256(body::PseudoRandomBytes(20000 + i, i))) << i;
  }
  EXPECT_EQ(sim_.EnvelopeIds().size(), ids.size());
}

// Writes a CreateAndSendEnvelope request with one document of `size` pseudo-random bytes to
// `file`, a piece at a time; returns the document's SHA-256.
std::string WriteBigRequest(const std::string& file, size_t size, const soap::Security& security) {
  // The request is built around a marker in PDFBytes, so the document is never held whole in
  // memory. The text before and after the marker is written around the encoded pieces.
  const std::string marker = "@@DOCUMENT@@";
  body::Simple s;
  s.accountId = security.accountId;
  s.recipients = {{"1", "Bob Signer", "bob@example.com"}};
  std::string xml = s.Xml();
  // 12 is the length of "<Documents>\n", so the document goes right after the opening tag of the
  // otherwise empty Documents element.
  xml.replace(xml.find("<Documents>\n") + 12, 0,
              "<Document>\n<ID>1</ID>\n<Name>big.pdf</Name>\n<FileExtension>pdf</FileExtension>\n<PDFBytes>\n" +
                  marker + "</PDFBytes>\n</Document>\n");
  const std::string request = soap::ApiEnvelope("CreateAndSendEnvelope", xml, security);
  const size_t at = request.find(marker);
  std::ofstream out(file, std::ios::binary);
  out << request.substr(0, at);
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
  // 48 * 4096 = 196608 bytes, a multiple of three. So every piece except perhaps the last encodes
  // without padding, and the pieces join into one encoding of the whole.
  const size_t piece = 48 * 4096;
  // Each piece gets its own seed. The digest is fed the same bytes that are encoded, so it matches
  // the whole document.
  for (size_t done = 0, seed = 1; done < size; done += piece, ++seed) {
    std::string bytes = body::PseudoRandomBytes(std::min(piece, size - done), seed);
    EVP_DigestUpdate(digest, bytes.data(), bytes.size());
    out << body::Base64Lines(bytes);
  }
  out << request.substr(at + marker.size());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(digest, md, &n);
  EVP_MD_CTX_free(digest);
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", md[i]);
    hex += two;
  }
  return hex;
}

TEST_F(SimEnvelopes, BigDocumentsStreamWithFlatMemory) {
  // 48 MiB here; VLR_SIM_BIG_DOCUMENT_MB asks for more (the service takes hundreds).
  const char* wanted = std::getenv("VLR_SIM_BIG_DOCUMENT_MB");
  // A missing, zero or unreadable setting gives 48. Shifting by 20 turns MiB into bytes, so 48 <<
  // 20 = 50331648 bytes.
  const size_t size = (wanted && std::atoi(wanted) > 0 ? static_cast<size_t>(std::atoi(wanted)) : 48) << 20;
  const std::string file = home_.Tmp() + "/big-request.xml";
  const std::string sha256 = WriteBigRequest(file, size, Ann());
  // The request is posted from the file, so the test process never holds it whole either.
  std::string id = CreatedId(sim_.PostFile(kApiPath, file), "CreateAndSendEnvelope");
  fs::remove(file);

  long peak = PeakKiB(sim_.Pid());
  ASSERT_GT(peak, 0);
  // Base64 of 48 MiB is already 64 MiB of text before line breaks and markup, so staying under 64
  // MiB of peak resident memory means the simulator did not hold the request whole.
  EXPECT_LT(peak, 64L * 1024) << "peak resident memory " << peak << " KiB for a " << (size >> 20) << " MiB document";
  SimEnvelope e = sim_.Envelope(id);
  ASSERT_EQ(e.documents.size(), 1u);
  EXPECT_EQ(e.documents[0].size, size);
  EXPECT_EQ(e.documents[0].sha256, sha256);
  // The recorded size and digest are checked, and the digest is recomputed from the stored bytes
  // too.
  EXPECT_EQ(Sha256(sim_.EnvelopeDocument(id, 0)), sha256);
  // Only files ending in .body may remain in the spool.
  for (const auto& entry : fs::directory_iterator(fs::path(sim_.DataDir()) / "spool"))
    EXPECT_EQ(entry.path().extension(), ".body") << "left behind: " << entry.path();
}

}  // namespace
