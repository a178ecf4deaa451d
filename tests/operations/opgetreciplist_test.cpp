// The names the service knows for an address: what the request carries and how the answer is
// read into the recipient.
#include "operations/opgetreciplist.h"

#include <gtest/gtest.h>

#include "foundation/config.h"
#include "tests/operations/answerreader.h"
#include "tests/support/testenv.h"

namespace {

// The account id holds angle brackets, so the request test can see them escaped.
CCredentials Ann() {
  CCredentials c;
  c.email = "ann@example.com";
  c.password = "pw";
  // The request is expected to carry this as "10&lt;01&gt;".
  c.accountId = "10<01>";
  return c;
}

// The fragment always lands inside a GetRecipientListResult element, so every case here has a
// result. The failing test builds its own envelope without one.
std::string Answer(const std::string& result) {
  return "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<GetRecipientListResponse xmlns=\"http://api.attestra.net/API/3.0\"><GetRecipientListResult>" +
         result + "</GetRecipientListResult></GetRecipientListResponse></soap:Body></soap:Envelope>";
}

// The same address and account for every reader in this file.
struct ListReader : optest::AnswerReader<OpGetRecipList> {
  ListReader() : AnswerReader("https://api.example.test/api/3.0/api.asmx", Ann()) {}
};

using OpGetRecipListTest = vlrtest::HomeTest;

TEST_F(OpGetRecipListTest, AnswersAreRead) {
  struct Case {
    const char* what;
    std::string result;
    std::int32_t reserved;
    std::vector<std::string> names;
  };
  // Names are read only from RecipientName elements nested inside the first RecipientName, in
  // order, and empty ones are skipped. ReservedRecipientEmail gives 1 only for exactly "true".
  const Case cases[] = {
      {"names inside the first RecipientName, in order",
       "<ReservedRecipientEmail>false</ReservedRecipientEmail><RecipientName><RecipientName>Bob Baker</RecipientName>"
       "<RecipientName></RecipientName><RecipientName>Robert Baker</RecipientName></RecipientName>",
       0, {"Bob Baker", "Robert Baker"}},
      {"exactly true reserves", "<ReservedRecipientEmail>true</ReservedRecipientEmail>", 1, {}},
      {"True is not true", "<ReservedRecipientEmail>True</ReservedRecipientEmail>", 0, {}},
      {"a RecipientName with only text gives no names", "<RecipientName>Bob Baker</RecipientName>", 0, {}},
      {"nothing at all", "", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRecip bob;
    bob.Email = "bob@example.com";
    // The list starts with "kept", so each case shows that names are appended after what was
    // there, not written over it.
    bob.Candidates = {"kept"};
    ListReader op;
    op.SetRecipient(&bob);
    // Every case reads successfully, the empty result included. Only the names and the reserved
    // flag differ.
    ASSERT_TRUE(op.Read(Answer(c.result)));
    EXPECT_EQ(bob.Reserved, c.reserved);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(bob.Candidates, expected);
  }
}

// A response element with no result inside makes Read fail.
TEST_F(OpGetRecipListTest, AnAnswerWithoutTheResultFails) {
  CRecip bob;
  ListReader op;
  op.SetRecipient(&bob);
  EXPECT_FALSE(op.Read("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                       "<GetRecipientListResponse/></soap:Body></soap:Envelope>"));
}

TEST_F(OpGetRecipListTest, TheRequestCarriesTheAccountAndTheAddressEscaped) {
  CConfig().SetKey("Host", "127.0.0.1:1");  // nothing listens: the request is only written
  ListReader op;
  EXPECT_FALSE(op.PrepareData());  // no recipient yet
  CRecip bob;
  // The ampersand must reach the request as "&amp;".
  bob.Email = "bob&co@example.com";
  op.SetRecipient(&bob);
  ASSERT_TRUE(op.PrepareData());
  const std::string request = op.RequestBody();
  EXPECT_NE(request.find("<GetRecipientList xmlns=\"http://api.attestra.net/API/3.0\">\n"
                         "<SenderAccountId>10&lt;01&gt;</SenderAccountId>\n"
                         "<RecipientEmail>bob&amp;co@example.com</RecipientEmail>"),
            std::string::npos)
      << request;
  // This action comes from the Host key set at the top of the test, followed by the API path.
  EXPECT_EQ(op.SoapAction(), "http://127.0.0.1:1/api/3.0/GetRecipientList");
}

}  // namespace
