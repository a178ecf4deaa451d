// The API 3.0 request shape: envelope, addressing block, security block, element writer.
#include "transport/opattestra.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "foundation/base64.h"
#include "foundation/config.h"
#include "foundation/xmldoc.h"
#include "tests/support/testenv.h"
#include "tests/transport/wirecompare.h"

namespace {

// An API 3.0 operation as the derived operations write them.
class StatusRequest : public OpAttestra {
 public:
  // Each test names its own action, and an empty one is used to make the headers fail. The To
  // address the tests expect is this URL, but with the "SSL" key set to 0 the header shows http
  // instead, so the address is rebuilt from the configured host and not copied from here.
  StatusRequest(const CCredentials& credentials, std::string action = "RequestStatus")
      : OpAttestra("https://api.example.test/api/3.0/api.asmx", credentials) {
    kind_ = "StatusRequest";
    action_ = std::move(action);
    bodyPath_ = "/soap:Envelope/soap:Body";
  }
  // Writes one body element, EnvelopeID = "e-1". The arguments are omit=false and escape=true. The
  // callback's result tells BuildRequest whether the body was written. The whole-envelope test
  // finds the element under RequestStatus, the element named after the action.
  bool PrepareData() override {
    return BuildRequest([this](std::FILE* f) {
      return WriteElement("EnvelopeID", "e-1", f, false, true) == S_OK;
    });
  }
  // Runs only the base class's PrepareData. As the tests use it, this fills AddressingHeader() and
  // SecurityHeader() and fails for an empty action, without writing this class's body element.
  bool BuildHeaders() { return OpAttestra::PrepareData(); }
  // Nothing in this file sends a request, so there is never an answer to read.
  bool ParseResponse() override { return true; }
  using CWebSvrOp::RequestBody;
};

// The password is a parameter so the escaping cases can vary it. The accountId "1001" is what the
// AccountId element must carry.
CCredentials Ann(std::string password = "secret") {
  CCredentials c;
  c.email = "ann@example.com";
  c.password = std::move(password);
  c.accountId = "1001";
  return c;
}

// Returns the text after the first `open` up to the next `close`. A missing `open` yields a
// "<missing ...>" marker, so a failed EXPECT_EQ names the tag. A missing `close` makes the count
// wrap past the string's end, and substr then takes the rest.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const auto a = text.find(open);
  if (a == std::string::npos) return "<missing " + open + ">";
  const auto b = text.find(close, a + open.size());
  return text.substr(a + open.size(), b - a - open.size());
}

// Parses with strptime and converts with timegm, so the text is read as UTC and not local time. A
// parse failure returns -1. For example, 12:00:00Z and 12:05:00Z differ by 300.
std::time_t ParseUtc(const std::string& text) {
  std::tm parts{};
  if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts)) return -1;
  return timegm(&parts);
}

class OpAttestraTest : public vlrtest::HomeTest {
 protected:
  // Host feeds both the action URI and the To address. Each test starts in its own fresh home, so
  // this key does not carry over to the next test.
  void SetUp() override { CConfig().SetKey("Host", "api.example.test"); }
};

TEST_F(OpAttestraTest, AddressingBlockNamesTheActionAMessageAndTheConfiguredHost) {
  StatusRequest op(Ann());
  ASSERT_TRUE(op.BuildHeaders());
  const std::string& a = op.AddressingHeader();
  const std::string action = Between(a, "<wsa:Action>", "</wsa:Action>");
  EXPECT_TRUE(action.ends_with("/api/3.0/RequestStatus")) << action;
  // The 4 and the [89ab] digit require a random (version 4) UUID, not just any hex.
  EXPECT_TRUE(std::regex_match(Between(a, "<wsa:MessageID>", "</wsa:MessageID>"),
                               std::regex("uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(Between(a, "<wsa:To>", "</wsa:To>"), "https://api.example.test/api/3.0/api.asmx");
  EXPECT_NE(a.find("<wsa:ReplyTo>\n<wsa:Address>http://schemas.xmlsoap.org/ws/2004/03/addressing/role/anonymous"
                   "</wsa:Address>\n</wsa:ReplyTo>\n"),
            std::string::npos);

  StatusRequest again(Ann());
  ASSERT_TRUE(again.BuildHeaders());
  // Reading up to the next "<" takes the MessageID's text alone. Two operations must never share
  // one.
  EXPECT_NE(Between(again.AddressingHeader(), "<wsa:MessageID>", "<"), Between(a, "<wsa:MessageID>", "<"));

  // Without TLS the address says so.
  CConfig().SetKey("SSL", 0L);
  StatusRequest plain(Ann());
  ASSERT_TRUE(plain.BuildHeaders());
  EXPECT_EQ(Between(plain.AddressingHeader(), "<wsa:To>", "</wsa:To>"), "http://api.example.test/api/3.0/api.asmx");
}

TEST_F(OpAttestraTest, TimestampExpiresFiveMinutesAfterItWasCreated) {
  StatusRequest op(Ann());
  ASSERT_TRUE(op.BuildHeaders());
  const std::string& s = op.SecurityHeader();
  const std::string created = Between(s, "<wsu:Created>", "</wsu:Created>");
  const std::string expires = Between(s, "<wsu:Expires>", "</wsu:Expires>");
  ASSERT_TRUE(created.ends_with("Z") && expires.ends_with("Z")) << created << " " << expires;
  // If either time failed to parse, both sides would not give 300, so a malformed time also fails
  // here.
  EXPECT_EQ(ParseUtc(expires) - ParseUtc(created), 300);
  // The username token repeats the timestamp's creation time.
  const std::string token = s.substr(s.find("<wsse:UsernameToken"));
  EXPECT_EQ(Between(token, "<wsu:Created>", "</wsu:Created>"), created);
}

TEST_F(OpAttestraTest, UserNameIsTheIntegratorKeyFollowedByTheEmail) {
  StatusRequest op(Ann());
  ASSERT_TRUE(op.BuildHeaders());
  const std::string user = Between(op.SecurityHeader(), "<wsse:Username>", "</wsse:Username>");
  ASSERT_EQ(user.size(), 43u + 15u);
  EXPECT_TRUE(std::regex_match(user.substr(0, 43),
                               std::regex("\\[[A-Z]{4}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\]")));
  EXPECT_EQ(user.substr(43), "ann@example.com");
  // The AccountId element comes from the credentials' accountId.
  EXPECT_EQ(Between(op.SecurityHeader(), "<AccountId>", "</AccountId>"), "1001");
}

TEST_F(OpAttestraTest, PasswordIsEscapedWithTheEntityTable) {
  struct Case {
    std::string password, sent;
  };
  const Case cases[] = {
      {"a&b<c", "a&amp;b&lt;c"},
      {"it\x92s", "it&#39;s"},                 // the code page's right single quote
      {"it\xE2\x80\x99s", "it&#39;s"},         // the same quote in UTF-8
      {"caf\xC3\xA9", "caf&#233;"},
      {"bad\xFF" "byte", "bad&#65533;byte"},   // not UTF-8: a replacement character
  };
  // A fresh operation for each case keeps the passwords apart. The final check shows the escaping
  // works on a copy of the password.
  for (const Case& c : cases) {
    StatusRequest op(Ann(c.password));
    ASSERT_TRUE(op.BuildHeaders());
    // "PasswordText\">" anchors on the end of the Password element's Type attribute.
    const std::string sent = Between(op.SecurityHeader(), "PasswordText\">", "</wsse:Password>");
    EXPECT_EQ(sent, c.sent) << c.password;
    EXPECT_EQ(op.Credentials().password, c.password);  // the caller's copy stays as typed
  }
}

TEST_F(OpAttestraTest, NonceIsSixteenFreshRandomBytes) {
  StatusRequest one(Ann()), two(Ann());
  ASSERT_TRUE(one.BuildHeaders());
  ASSERT_TRUE(two.BuildHeaders());
  const std::string a = Between(one.SecurityHeader(), "<wsse:Nonce>", "</wsse:Nonce>");
  const std::string b = Between(two.SecurityHeader(), "<wsse:Nonce>", "</wsse:Nonce>");
  // 16 bytes encode to 6 Base64 groups of 4 characters, which is 24 characters with "==" padding.
  ASSERT_EQ(a.size(), 24u);
  Base64Coder coder;
  coder.Decode(a);
  EXPECT_EQ(coder.GetDecodedLength(), 16u);
  EXPECT_NE(a, b);  // two requests in the same second still differ
}

TEST_F(OpAttestraTest, MarkupInTheEmailCannotChangeTheHeader) {
  CCredentials c = Ann();
  c.email = "a&b@example.com";
  StatusRequest op(c);
  ASSERT_TRUE(op.BuildHeaders());
  // The "&" must arrive as "&amp;" right before the Username's closing tag.
  EXPECT_NE(op.SecurityHeader().find("a&amp;b@example.com</wsse:Username>"), std::string::npos);
}

TEST_F(OpAttestraTest, EmptyActionFails) {
  StatusRequest op(Ann(), "");
  EXPECT_FALSE(op.BuildHeaders());
  // Run in one call fails the same way and records E_FAIL.
  EXPECT_FALSE(op.Run(nullptr, 0, 0));
  EXPECT_EQ(op.ResultCode(), E_FAIL);
}

TEST_F(OpAttestraTest, WriteElementToTheRequestBody) {
  struct Case {
    const char* name;
    const char* value;
    bool omit, escape;
    HRESULT hr;
    const char* written;
  };
  const Case cases[] = {
      {"Subject", "A & B", false, true, S_OK, "<Subject>A &amp; B</Subject>\n"},
      {"Subject", "A & B", false, false, S_OK, "<Subject>A & B</Subject>\n"},
      {"Note", "", false, true, S_OK, "<Note></Note>\n"},
      {"Note", "", true, true, S_OK, ""},
      {"", "<Tabs>", false, false, S_OK, "<Tabs>"},
      {"", "", false, false, E_INVALIDARG, ""},
  };
  // With a null file, WriteElement appends to the in-memory RequestBody. Omit drops an element
  // whose value is empty. An empty name writes the value as raw markup. An empty name with an
  // empty value is E_INVALIDARG and writes nothing.
  for (const Case& c : cases) {
    StatusRequest op(Ann());
    EXPECT_EQ(op.WriteElement(c.name, c.value, nullptr, c.omit, c.escape), c.hr) << c.name << c.value;
    EXPECT_EQ(op.RequestBody(), c.written) << c.name << c.value;
  }
}

TEST_F(OpAttestraTest, AppendFileToRequestCopiesTheWholeFile) {
  const std::string source = home_.Tmp() + "/piece.txt";
  std::string content;
  // The lines come to 70 + 720 + 1800 = 2590 bytes.
  for (int i = 0; i < 300; ++i) content += "line " + std::to_string(i) + "\n";  // over several blocks
  vlrtest::WriteFile(source, content);
  const std::string target = home_.Tmp() + "/request.xml";
  StatusRequest op(Ann());
  {
    // The FilePtr closes at the end of the block, so the bytes are on disk before ReadFile.
    FilePtr out(std::fopen(target.c_str(), "wb"));
    EXPECT_TRUE(op.AppendFileToRequest(out.get(), source));
    vlrtest::WriteFile(home_.Tmp() + "/empty.txt", "");
    // An empty or missing source returns false and adds nothing, so the target ends up holding
    // only the first file.
    EXPECT_FALSE(op.AppendFileToRequest(out.get(), home_.Tmp() + "/empty.txt"));
    EXPECT_FALSE(op.AppendFileToRequest(out.get(), home_.Tmp() + "/missing.txt"));
  }
  EXPECT_EQ(vlrtest::ReadFile(target), content);
}

// The request is the whole envelope, held in memory: it carries the password, and no file of it
// is written.
TEST_F(OpAttestraTest, TheRequestHoldsTheWholeEnvelopeInMemory) {
  // "p&ss" must be escaped on the wire, yet read back as "p&ss" by the XML parser.
  StatusRequest op(Ann("p&ss"));
  ASSERT_TRUE(op.PrepareData());
  ASSERT_FALSE(op.BodyFromFile());
  const std::string text = op.RequestBody();
  EXPECT_TRUE(vlrtest::MatchesExpected(text, VLR_TEST_DATA_DIR, "requeststatus-body.xml"));
  CXMLDoc doc;
  ASSERT_EQ(doc.LoadString(text), S_OK);
  std::string value;
  // The request is written with the SOAP-ENV prefix, while bodyPath_ uses soap: for answers.
  EXPECT_EQ(doc.GetSingleNodeValue("/SOAP-ENV:Envelope/SOAP-ENV:Body/RequestStatus/EnvelopeID", value), S_OK);
  EXPECT_EQ(value, "e-1");
  EXPECT_EQ(doc.GetSingleNodeValue("/SOAP-ENV:Envelope/SOAP-ENV:Header/wsse:Security/wsse:UsernameToken/wsse:Password",
                                   value),
            S_OK);
  EXPECT_EQ(value, "p&ss");
  EXPECT_TRUE(op.ResponseFilePath().empty()) << "a short answer is kept in memory";
}

}  // namespace
