// A broadcast handed over to the agent: the common recipients marked, the mail flagged before
// the agent starts and unflagged only when it does not, and nothing left behind then.
#include "addin/send/broadcastsend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/credentials.h"
#include "operations/mail/senddraft.h"
#include "operations/opsenddoc.h"
#include "tests/service-sim/simprocess.h"
#include "tests/support/testenv.h"

namespace {

// The test account, logged in.
CCredentials Ann() {
  CCredentials c;
  c.email = vlrtest::kAnn.email;
  c.password = vlrtest::kAnn.password;
  c.userId = vlrtest::kAnn.userId;
  c.accountId = vlrtest::kAnn.accountId;
  c.accountName = vlrtest::kAnn.accountName;
  return c;
}

using BroadcastSendTest = vlrtest::HomeTest;

TEST_F(BroadcastSendTest, CommonRecipientsAreTheMailsAndLeaveATarget) {
  CSendDraft draft;
  draft.Recipients = {{"Ann", "ann@example.com"}, {"Bob", "bob@example.com"}};
  std::string unknown;
  EXPECT_EQ(CBroadcastSend::MarkCommon(draft, {"zed@example.com"}, unknown), CBroadcastSend::Common::Unknown);
  EXPECT_EQ(unknown, "zed@example.com");
  EXPECT_EQ(CBroadcastSend::MarkCommon(draft, {"BOB@example.com"}, unknown), CBroadcastSend::Common::Marked);
  EXPECT_TRUE(draft.Recipients[1].common);
  EXPECT_FALSE(draft.Recipients[0].common);
  EXPECT_EQ(CBroadcastSend::MarkCommon(draft, {"ann@example.com"}, unknown), CBroadcastSend::Common::NoTarget);
}

// The agent is not beside this test program, so it cannot start: the mail was flagged before
// the attempt and is unflagged after it, and the pieces, the handed-over credentials and the
// directive are gone.
TEST_F(BroadcastSendTest, AnAgentThatDoesNotStartIsUndoneAfterTheMailWasFlagged) {
  const std::string pdf = home_.Root() + "/a.pdf";
  vlrtest::WriteFile(pdf, "%PDF-1.4\n% a\n");
  OpSendDoc op("https://api.example.test/api/3.0/api.asmx", Ann());
  op.AddBodyPart(nullptr, "a.pdf", "file:" + pdf).SourcePath = pdf;
  for (const char* who : {"t1@example.com", "t2@example.com"}) {
    auto r = std::make_unique<CRecip>();
    r->Name = "Target";
    r->Email = who;
    r->Type = "Signer";
    r->ID = 1;
    op.Recipients.Append(std::move(r));
  }
  op.Options.Broadcast = 1;
  EXPECT_EQ(CBroadcastSend::Targets(op), 2u);

  std::vector<std::string> said;
  CBroadcastSend broadcast;
  const CBroadcastSend::Outcome outcome = broadcast.HandOver(
      op, Ann(), "00000000ABCD",
      [&] {
        said.push_back("flagged");
        EXPECT_TRUE(std::filesystem::exists(broadcast.Directive())) << "the directive is written first";
      },
      [&] { said.push_back("unflagged"); });
  EXPECT_EQ(outcome, CBroadcastSend::Outcome::NotStarted);
  EXPECT_EQ(said, (std::vector<std::string>{"flagged", "unflagged"}));
  EXPECT_FALSE(std::filesystem::exists(broadcast.Directive()));
  for (const auto& piece : op.Pieces())
    if (!piece->IsMarker()) {
      EXPECT_FALSE(std::filesystem::exists(piece->Path())) << piece->Path();
    }
  EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp()).empty());
}

}  // namespace
