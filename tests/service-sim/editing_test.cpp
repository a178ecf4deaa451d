// The one-time sign-in links and the editing sessions they open, on a real store.
#include "service-sim/editing.h"

#include <gtest/gtest.h>

#include "service-sim/knownnames.h"
#include "tests/support/testenv.h"

namespace {

// A fixed clock value. Every time passed below is kT0 plus a known offset, so each check lands
// exactly on an expiry edge or one second past it.
constexpr int64_t kT0 = 1'800'000'000;

class SimEditing : public vlrtest::HomeTest {
 protected:
  // Members are built in declaration order, so store_ must stay declared above editing_, which is
  // given it.
  sim::Store store_{std::filesystem::path(home_.Tmp()) / "state.sqlite"};
  sim::EnvelopeEditing editing_{store_, home_.Tmp()};
};

TEST_F(SimEditing, ALinkOpensOneSessionOnlyAndOnlyInTime) {
  const std::string token = editing_.IssueLink("e-1", kT0);
  EXPECT_EQ(token.size(), 48u);
  // A second link for the same envelope at the same time gets a different token.
  EXPECT_NE(editing_.IssueLink("e-1", kT0), token);

  const auto late = editing_.Redeem(editing_.IssueLink("e-1", kT0), kT0 + sim::EnvelopeEditing::kLinkSeconds + 1);
  EXPECT_EQ(late.problem, "This sign-in link has expired; ask for a new one.");
  EXPECT_TRUE(late.sessionKey.empty());

  // Redeeming at exactly kLinkSeconds still works, while the late case one second later fails, so
  // the link's last second still counts.
  const auto first = editing_.Redeem(token, kT0 + sim::EnvelopeEditing::kLinkSeconds);
  ASSERT_EQ(first.problem, "");
  EXPECT_EQ(first.sessionKey.size(), 48u);
  // A redeemed link stays refused even at an earlier time than its first use.
  EXPECT_EQ(editing_.Redeem(token, kT0 + 1).problem, "This sign-in link was used already; ask for a new one.");
  EXPECT_EQ(editing_.Redeem("0123", kT0).problem, "This sign-in link is not known.");

  // The session reaches its envelope (which this store does not hold) while it lasts.
  const int64_t opened = kT0 + sim::EnvelopeEditing::kLinkSeconds;
  EXPECT_EQ(editing_.Send(first.sessionKey, opened + sim::EnvelopeEditing::kSessionSeconds), "There is no envelope e-1.");
  EXPECT_EQ(editing_.Send(first.sessionKey, opened + sim::EnvelopeEditing::kSessionSeconds + 1),
            "This editing session is over; open a new sign-in link.");
}

TEST_F(SimEditing, KnownNamesAreKeptPerAddressInAnyCase) {
  sim::KnownNames known(store_);
  EXPECT_TRUE(known.Get("bob@example.com").names.empty());
  // Different letter case reaches the same entry. Each Set replaces both the names and the
  // reserved flag rather than adding to them.
  known.Set("Bob@Example.com", {"Bob Baker", "Robert Baker"}, true);
  EXPECT_EQ(known.Get("bob@EXAMPLE.com").names, (std::vector<std::string>{"Bob Baker", "Robert Baker"}));
  EXPECT_TRUE(known.Get("bob@example.com").reserved);
  known.Set("bob@example.com", {"B."}, false);
  EXPECT_EQ(known.Get("bob@example.com").names, std::vector<std::string>{"B."});
  EXPECT_FALSE(known.Get("bob@example.com").reserved);
}

}  // namespace
