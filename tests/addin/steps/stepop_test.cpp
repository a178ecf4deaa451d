// What the runners show for a stage, and the browser road's steps as they are built.
#include "addin/steps/stepop.h"

#include <gtest/gtest.h>

#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "operations/opgetauthtoken.h"
#include "operations/opreqstat.h"
#include "operations/opsenddoc.h"
#include "tests/support/testenv.h"

namespace {

using StepOpTest = vlrtest::HomeTest;

TEST_F(StepOpTest, AStageShowsItsShareAndTheSendItsBytes) {
  OpSendDoc op({}, CCredentials{});
  EXPECT_EQ(StageDisplayOf(op, 0, true).percent, 16);
  EXPECT_EQ(StageDisplayOf(op, 5, true).percent, 100);
  EXPECT_EQ(StageDisplayOf(op, 3, true).text, "Confirming Documents");
  // Before the request has a size, stage 2 keeps its share and counts nothing.
  const StageDisplay unsized = StageDisplayOf(op, 2, true);
  EXPECT_EQ(unsized.percent, 50);
  EXPECT_EQ(unsized.text, "Sending Document(s): 0 of 0 bytes");
  // Without bytes asked for, the text stays as the operation gives it.
  EXPECT_EQ(StageDisplayOf(op, 2, false).text, "Sending Document(s): %lu of %lu bytes");
}

TEST_F(StepOpTest, TheBrowserRoadIsFourStepsAroundOneEnvelope) {
  auto txn = std::make_unique<OpSendDoc>("https://x.test/api/3.0/api.asmx", CCredentials{});
  OpSendDoc* raw = txn.get();
  CStepList steps = BuildBrowserSteps(std::move(txn), "https://x.test/api/3.0/api.asmx", CCredentials{});
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(&TransactionOf(steps), raw);
  const char* const names[] = {"Create Envelope", "Obtain Envelope URL", "Position Tabs and Send", "Verify Envelope Status"};
  const CStepOp::Image pending[] = {CStepOp::kLightning, CStepOp::kLightning, CStepOp::kWrench, CStepOp::kLightning};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(steps[i]->Name, names[i]);
    EXPECT_EQ(steps[i]->ImageOf(), pending[i]);
  }
  EXPECT_EQ(steps[2]->Prompt, ResText(ids::kAskTabs));
  EXPECT_EQ(steps[2]->UrlSource, &static_cast<OpGetAuthToken&>(*steps[1]->Op).Token());
  // The later steps read the envelope id the first one will get.
  raw->EnvelopeID = "e-9";
  CConfig().SetKey("Host", "127.0.0.1:1");
  ASSERT_TRUE(steps[1]->Op->PrepareData());
  EXPECT_NE(steps[1]->Op->RequestBody().find("<GoToEnvelopeID>e-9</GoToEnvelopeID>"), std::string::npos);
  for (int state : {CStepOp::kDone, CStepOp::kPassedOver, CStepOp::kWaiting}) {
    steps[2]->State = state;
    EXPECT_EQ(steps[2]->ImageOf(), state == CStepOp::kDone       ? CStepOp::kCheckMark
                                   : state == CStepOp::kPassedOver ? CStepOp::kArrow
                                                                   : CStepOp::kEmptyBox);
  }
}

}  // namespace
