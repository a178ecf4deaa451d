// The one-time sign-in address: what the request carries and how the answer is read.
#include "operations/opgetauthtoken.h"

#include <gtest/gtest.h>

#include "foundation/config.h"
#include "tests/operations/answerreader.h"
#include "tests/support/testenv.h"

namespace {

CCredentials Ann() {
  CCredentials c;
  c.email = "ann@example.com";
  c.password = "pw";
  c.accountId = "1001";
  return c;
}

// Wraps a result fragment in the SOAP envelope and response element the operation reads. An empty
// fragment gives a response without any result element.
std::string Answer(const std::string& result) {
  return "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<GetAuthenticationTokenResponse xmlns=\"http://api.attestra.net/API/3.0\">" +
         result + "</GetAuthenticationTokenResponse></soap:Body></soap:Envelope>";
}

// Every reader in this file uses the same address and account.
struct TokenReader : optest::AnswerReader<OpGetAuthToken> {
  TokenReader() : AnswerReader("https://api.example.test/api/3.0/api.asmx", Ann()) {}
};

using OpGetAuthTokenTest = vlrtest::HomeTest;

TEST_F(OpGetAuthTokenTest, AnswersAreRead) {
  struct Case {
    const char* what;
    std::string answer;
    bool ok;
    const char* token;
  };
  // The token is unescaped, so "&amp;" comes back as "&". An empty result element, a missing one
  // and a fault all fail and leave the token empty.
  const Case cases[] = {
      {"a token", Answer("<GetAuthenticationTokenResult>https://x.test/auth/abc?a=1&amp;b=2</GetAuthenticationTokenResult>"),
       true, "https://x.test/auth/abc?a=1&b=2"},
      {"an empty result element", Answer("<GetAuthenticationTokenResult/>"), false, ""},
      {"no result element", Answer(""), false, ""},
      {"a fault",
       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
       "<faultcode>soap:Client</faultcode><faultstring>The envelope was not found.</faultstring></soap:Fault>"
       "</soap:Body></soap:Envelope>",
       false, ""},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message from the loop body.
    SCOPED_TRACE(c.what);
    TokenReader op;
    // The fault answer also makes Read return false, just as a missing result does.
    EXPECT_EQ(op.Read(c.answer), c.ok);
    EXPECT_EQ(op.Token(), c.token);
  }
}

TEST_F(OpGetAuthTokenTest, TheRequestNamesTheEnvelopeEscaped) {
  TokenReader op;
  EXPECT_FALSE(op.PrepareData());  // no envelope id yet
  // The id closes its own element and opens another. The expected text shows it escaped as
  // character data inside GoToEnvelopeID instead.
  const std::string id = "e-1</GoToEnvelopeID><x>";
  op.SetEnvelopeId(&id);
  CConfig().SetKey("Host", "127.0.0.1:1");  // nothing listens: the request is only written
  ASSERT_TRUE(op.PrepareData());
  const std::string request = op.RequestBody();
  EXPECT_NE(request.find("<GetAuthenticationToken xmlns=\"http://api.attestra.net/API/3.0\">\n"
                         "<GoToEnvelopeID>e-1&lt;/GoToEnvelopeID&gt;&lt;x&gt;</GoToEnvelopeID>"),
            std::string::npos)
      << request;
  // The action is built from the service namespace and a Credential path, not from the Host set
  // above.
  EXPECT_EQ(op.SoapAction(), "http://api.attestra.net/API/3.0/Credential/GetAuthenticationToken");
}

}  // namespace
