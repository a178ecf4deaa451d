// The status request: what it sends, and how it reads the service's answer.
#include "operations/opreqstat.h"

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

struct StatusReader : optest::AnswerReader<OpReqStat> {
  StatusReader() : AnswerReader("https://api.example.test/api/3.0/api.asmx", Ann()) {}
};

using OpReqStatTest = vlrtest::HomeTest;

// The status, the recipients the answer describes, and the percentage of those who sign that
// completed: a recipient the answer cannot describe is left out but still counts; only
// "Completed", exactly, is completed.
TEST_F(OpReqStatTest, TheStatusItsRecipientsAndThePercentage) {
  const struct {
    const char* file;
    const char* status;
    std::size_t recipients;
    int percent;
  } cases[] = {
      {"status-three.xml", "Sent", 3, 66},
      {"status-incomplete.xml", "Declined", 3, 25},
      {"status-norecipients.xml", "Voided", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    StatusReader op;
    ASSERT_TRUE(op.ReadFile(c.file));
    EXPECT_EQ(op.Status().Status, c.status);
    EXPECT_EQ(op.Status().Recipients.size(), c.recipients);
    EXPECT_EQ(op.Status().PercentComplete, c.percent);
  }
  StatusReader three;
  three.ReadFile("status-three.xml");
  EXPECT_EQ(three.Status().Recipients.First()->Email, "ann@example.com");
  // A decline reason is kept.
  StatusReader declined;
  declined.ReadFile("status-incomplete.xml");
  const CRecip& dee = *declined.Status().Recipients.At(2);
  EXPECT_EQ(dee.Name, "Dee");
  EXPECT_EQ(dee.Status, "Declined");
  EXPECT_EQ(dee.DeclineReason, "The price is wrong & late.");
}

TEST_F(OpReqStatTest, TheEnvelopeIdIsNeededAndEscaped) {
  StatusReader op;
  EXPECT_FALSE(op.Run(nullptr, 0, 0));  // no id
  const std::string id = "x</EnvelopeID><Evil>1</Evil><EnvelopeID>";
  op.SetEnvelopeId(&id);
  CConfig().SetKey("Host", "127.0.0.1:1");  // nothing listens: the request is only written
  ASSERT_TRUE(op.PrepareData());
  const std::string request = op.RequestBody();
  EXPECT_NE(request.find("<EnvelopeID>x&lt;/EnvelopeID&gt;&lt;Evil&gt;1&lt;/Evil&gt;&lt;EnvelopeID&gt;</EnvelopeID>"),
            std::string::npos)
      << request;
  EXPECT_NE(request.find("<RequestStatus xmlns=\"http://api.attestra.net/API/3.0\">"), std::string::npos);
}

}  // namespace

namespace {

// Who an envelope waits for: the signers not done of the lowest routing order among them, or
// all of them without orders; a carbon copy waits for nothing; nobody once it is finished.
TEST(WaitingFor, TheNextSignersByRoutingOrder) {
  struct Person {
    const char* name;
    const char* status;
    int order;  // -1: none
    const char* type = "Signer";
  };
  const struct {
    const char* what;
    const char* envelope;
    std::vector<Person> people;
    const char* waiting;
  } cases[] = {
      {"no orders", "Sent", {{"Bob", "Sent", -1}, {"Cy", "Completed", -1}, {"Di", "Delivered", -1}}, "Bob, Di"},
      {"orders", "Sent", {{"Bob", "Completed", 1}, {"Cy", "Sent", 2}, {"Di", "Created", 3}}, "Cy"},
      {"a shared order", "Delivered", {{"Bob", "Sent", 2}, {"Cy", "Delivered", 2}, {"Di", "Created", 3}}, "Bob, Cy"},
      {"a carbon copy", "Sent", {{"Bob", "Sent", 1, "CarbonCopy"}, {"Cy", "Sent", 2}}, "Cy"},
      {"completed", "Completed", {{"Bob", "Completed", 1}}, ""},
      {"declined", "Declined", {{"Bob", "Declined", 1}, {"Cy", "Sent", 2}}, ""},
  };
  for (const auto& c : cases) {
    CEnvStat status;
    status.Status = c.envelope;
    for (const Person& p : c.people) {
      CRecip& r = status.Recipients.Emplace();
      r.Name = p.name;
      r.Status = p.status;
      r.Sequence = p.order;
      r.Type = p.type;
    }
    EXPECT_EQ(status.WaitingFor(), c.waiting) << c.what;
  }
}

}  // namespace
