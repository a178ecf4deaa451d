// Gateway notification: the notification document, the scan for a reply's "result", and the
// calls of real gateway components (test ones that behave in every way, and the line-log
// gateway shipped with the project) made through the class registry.
#include "addin/send/gateways.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "foundation/xmldoc.h"
#include "platform/com/classregistry.h"
#include "platform/win/guid.h"
#include "platform/win/registry.h"
#include "platform/win/text.h"
#include "tests/addin/send/fixtures/testgateways.h"
#include "tests/service-sim/simjson.h"
#include "tests/support/testenv.h"

namespace {

// Registers every class of an in-process server, as 'vlr regsvr' does.
void RegisterServer(const char* library) {
  // RTLD_NOW resolves every symbol at load, so a broken library fails here. The handle is not
  // closed, so the library stays loaded for the rest of the process.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_EQ(registerServer(), S_OK);
}

// The string form of a class id, as it is written into the "Gateways" setting.
std::string Text(const CLSID& clsid) { return win::GuidToString(clsid); }

class GatewaysTest : public vlrtest::HomeTest {
 protected:
  // A sent transaction: two signers and a copy, a document, the message body.
  void SetUp() override {
    // Names with quotes, angle brackets and "&" make every value need escaping in the
    // notification.
    txn_.EnvelopeID = "e-1";
    txn_.Subject = "Q&A <v2>";
    const std::pair<const char*, int> people[] = {{"Bob \"B\" Baker", 1}, {"Cy <Cole>", 1}, {"Dora & Co", 2}};
    for (const auto& [name, type] : people) {
      auto r = std::make_unique<CRecip>();
      r->Name = name;
      r->Email = "x@example.com";
      // MailType 2 is the copy recipient, whose mode the notification writes as "Cc:".
      r->MailType = type;
      txn_.Recipients.Append(std::move(r));
    }
    // This message-body part must not be listed among the documents, as the count below shows.
    txn_.AddBodyPart(nullptr, ResText(ids::kMessageBody), ResText(ids::kMessageBody));
    txn_.AddBodyPart(nullptr, "Lease & annex.pdf", "Attachment");
  }

  // Built with an empty URL and empty credentials; nothing is sent.
  OpSendDoc txn_{{}, CCredentials{}};
};

TEST_F(GatewaysTest, TheNotificationIsWellFormedWhateverTheValues) {
  // Passing the envelope id as the status text puts "e-1" unchanged into statusURL.
  const std::string doc = BuildSendDocs(txn_, &txn_.EnvelopeID);
  EXPECT_EQ(doc.rfind("<senddocs><statusURL>e-1</statusURL><subject>Q&amp;A &lt;v2&gt;</subject>"
                      "<activitySubject>Attestra Document Sent</activitySubject><recipients>",
                      0),
            0u)
      << doc;
  EXPECT_EQ(doc.find('\n'), std::string::npos);
  CXMLDoc xml;
  ASSERT_EQ(xml.LoadString(doc), S_OK);
  std::string value;
  ASSERT_EQ(xml.GetSingleNodeValue("senddocs/subject", value), S_OK);
  EXPECT_EQ(value, "Q&A <v2>");
  // XPath positions start at 1, so recip[3] is "Dora & Co".
  ASSERT_EQ(xml.GetSingleNodeValue("senddocs/recipients/recip[3]/mode", value), S_OK);
  EXPECT_EQ(value, "Cc:");
  ASSERT_EQ(xml.GetSingleNodeValue("senddocs/recipients/recip[1]/name", value), S_OK);
  EXPECT_EQ(value, "Bob \"B\" Baker");
  ASSERT_EQ(xml.GotoNode("senddocs/documents"), S_OK);
  long count = 0;
  ASSERT_EQ(xml.LoadNodesByName("doc"), S_OK);
  ASSERT_EQ(xml.GetNodeCount(count), S_OK);
  EXPECT_EQ(count, 1);  // the message body is no document

  // Without a status text the member-login page; without an envelope no status at all.
  CConfig().SetKey("Host", "sign.example.test");
  // With no status text, the link is built from the "Host" setting and the envelope id.
  EXPECT_NE(BuildSendDocs(txn_, nullptr).find("<statusURL>https://sign.example.test/Member/MemberLogin.aspx?e=e-1</statusURL>"),
            std::string::npos);
  txn_.EnvelopeID.clear();
  // An empty envelope id drops the statusURL element entirely.
  EXPECT_EQ(BuildSendDocs(txn_, nullptr).find("statusURL"), std::string::npos);
}

TEST_F(GatewaysTest, TheResultOfAReplyIsFoundByAPlainScan) {
  struct Case {
    const char* reply;
    std::optional<std::string> result;
  };
  // Only an element named exactly "result" counts, so "<results>" and "<resulting>" are skipped.
  // Nested result elements are matched by depth, and a self-closing one does not open a level.
  // Only the first top-level match is returned. An outer element that is never closed gives no
  // result at all.
  const Case cases[] = {
      {"<reply><result>done</result></reply>", "done"},
      {"<results>no</results><result a=\"1\">yes</result>", "yes"},
      {"<result><result>in</result> out</result>", "<result>in</result> out"},
      {"<result><result/>x</result>", "<result/>x"},
      {"<result/>", ""},
      {"<result>first</result><result>second</result>", "first"},
      {"<result>never closed", std::nullopt},
      {"<result><result>one</result>", std::nullopt},
      {"", std::nullopt},
      {"<resulting>no</resulting>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ElementContent(c.reply, "result"), c.result) << c.reply;
}

TEST_F(GatewaysTest, EveryGatewayIsCalledAndOnlyReplyingOnesAddTheirResult) {
  RegisterServer(TEST_GATEWAYS);
  const std::string kept = home_.Root() + "/notification.xml";
  // The file named by this variable ends up holding the notification that was handed to the
  // gateways.
  setenv("VLR_TESTGW_FILE", kept.c_str(), 1);
  std::string results;
  NotifyGateways(txn_, results);  // no gateways configured
  EXPECT_EQ(results, "");
  // With no gateways configured, no gateway runs and the file is never written.
  EXPECT_FALSE(std::ifstream(kept).good());

  std::string list;
  // The list is tab-separated with a trailing tab. The unknown class id and the text that is no
  // class id are passed over without stopping the ones after them.
  for (const CLSID& g : {testgw::kEchoA, testgw::kFailing, testgw::kUncreatable, testgw::kSilent, testgw::kThrowing,
                         testgw::kUnclosed, testgw::kEchoB, testgw::kKeeper})
    list += Text(g) + "\t";
  list += "{00000000-0000-4000-8000-00000000ABCD}\tnot a class id\t";
  CConfig().SetKey("Gateways", list);
  NotifyGateways(txn_, results);
  // Results are joined without a separator, in list order. Only kEchoA, kEchoB and kKeeper add
  // text here.
  EXPECT_EQ(results, "from Afrom Bfrom Keeper");
  EXPECT_EQ(vlrtest::ReadFile(kept), BuildSendDocs(txn_, &txn_.EnvelopeID));
  unsetenv("VLR_TESTGW_FILE");
}

TEST_F(GatewaysTest, TheLineLogGatewayKeepsEachNotificationAsAJsonLine) {
  RegisterServer(LINELOG_GATEWAY);
  CLSID lineLog;
  // The ProgID resolves only because the library was registered just above.
  ASSERT_EQ(CLSIDFromProgID("Vellora.LineLogGateway", &lineLog), S_OK);
  CConfig().SetKey("Gateways", Text(lineLog));
  std::string results;
  NotifyGateways(txn_, results);  // its own setting is missing: it fails and is passed over
  EXPECT_EQ(results, "");

  const std::string file = home_.Root() + "/notifications.jsonl";
  win::RegKey key;
  // The line-log gateway reads its "File" value from this key under the current user.
  ASSERT_EQ(win::RegKey::Create(win::Hive::CurrentUser, "Software\\Attestra\\Gateways\\LineLog", "", key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("File", file), ERROR_SUCCESS);
  NotifyGateways(txn_, results);
  txn_.Subject = "Second";
  NotifyGateways(txn_, results);
  // results is never cleared, so each call appends its gateway's text.
  EXPECT_EQ(results, "Recorded by the line-log gateway.Recorded by the line-log gateway.");
  std::istringstream lines(vlrtest::ReadFile(file));
  std::vector<std::string> subjects;
  for (std::string line; std::getline(lines, line);) {
    // Each line is one JSON object whose "senddocs" string holds the whole XML notification.
    const std::string notification = vlrtest::JsonValue::Parse(line)["senddocs"].Str();
    CXMLDoc xml;
    ASSERT_EQ(xml.LoadString(notification), S_OK) << notification;
    std::string subject;
    ASSERT_EQ(xml.GetSingleNodeValue("senddocs/subject", subject), S_OK);
    subjects.push_back(subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"Q&A <v2>", "Second"}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The log file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
