// The status request: what it sends, and how it reads the service's answer.
#include "operations/opreqstat.h"

#include <gtest/gtest.h>

#include "foundation/config.h"
#include "tests/support/testenv.h"

namespace {

CCredentials Ann() {
  CCredentials c;
  c.email = "ann@example.com";
  c.password = "pw";
  c.accountId = "1001";
  return c;
}

// Reads an answer as the engine's last stage does: the fault check, then ParseResponse.
class StatusReader : public OpReqStat {
 public:
  StatusReader() : OpReqStat("https://api.example.test/api/3.0/api.asmx", Ann()) {}
  bool Read(const std::string& file) {
    responseText_ = vlrtest::ReadFile(std::string(VLR_TEST_DATA_DIR) + "/" + file);
    CheckFault();
    return ParseResponse();
  }
};

using OpReqStatTest = vlrtest::HomeTest;

TEST_F(OpReqStatTest, ThePercentageCountsCompletedRecipients) {
  StatusReader op;
  ASSERT_TRUE(op.Read("status-three.xml"));
  EXPECT_EQ(op.Status().Status, "Sent");
  EXPECT_EQ(op.Status().Recipients.size(), 3u);
  EXPECT_EQ(op.Status().PercentComplete, 66);
  EXPECT_EQ(op.Status().Recipients.First()->Email, "ann@example.com");
}

// A recipient the answer cannot describe is left out but still counts; only "Completed",
// exactly, is completed; a decline reason is kept.
TEST_F(OpReqStatTest, IncompleteRecipientsCountButAreLeftOut) {
  StatusReader op;
  ASSERT_TRUE(op.Read("status-incomplete.xml"));
  EXPECT_EQ(op.Status().Status, "Declined");
  ASSERT_EQ(op.Status().Recipients.size(), 3u);
  EXPECT_EQ(op.Status().PercentComplete, 25);
  const CRecip& dee = *op.Status().Recipients.At(2);
  EXPECT_EQ(dee.Name, "Dee");
  EXPECT_EQ(dee.Status, "Declined");
  EXPECT_EQ(dee.DeclineReason, "The price is wrong & late.");
}

TEST_F(OpReqStatTest, AnAnswerWithoutRecipientsIsTheStatusAlone) {
  StatusReader op;
  ASSERT_TRUE(op.Read("status-norecipients.xml"));
  EXPECT_EQ(op.Status().Status, "Voided");
  EXPECT_TRUE(op.Status().Recipients.empty());
  EXPECT_EQ(op.Status().PercentComplete, 0);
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
