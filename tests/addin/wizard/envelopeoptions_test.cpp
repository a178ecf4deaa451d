// The options page's numbers: picked dates as days, Finish's checks, the warning as days before
// the expiry, and the rows' signing order.
#include <gtest/gtest.h>

#include "addin/wizard/envelopeoptions.h"

namespace {

// Checks the options page's pure helpers against a fixed clock. DaysFromNow turns a picked time
// into days from kNow, CheckOptionDays returns the problem Finish would report, and
// WarningBeforeExpiry converts a warning day into days before the expiry. OrderRows and
// HighestOrder number the recipient rows in signing order. kNow is a fixed instant, so every
// offset below is exact.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86400;

TEST(EnvelopeOptions, APickedTimeIsWholeDaysRoundedUp) {
  const std::pair<std::int64_t, int> cases[] = {
      {0, 0}, {3600, 1}, {kDay, 1}, {kDay + 3600, 2}, {30 * kDay, 30}, {-2 * kDay, -1}, {1800, 0}};
  for (const auto& [offset, days] : cases) EXPECT_EQ(DaysFromNow(kNow + offset, kNow), days) << offset;
}

TEST(EnvelopeOptions, FinishChecksTheDays) {
  struct Case {
    bool shown;
    int expires, warning, reminder;
    OptionsProblem problem;
  } cases[] = {
      {true, 30, 25, 3, OptionsProblem::None},
      {true, 0, 0, 0, OptionsProblem::Expiry},  // today
      {false, 0, 0, 40, OptionsProblem::None},  // no expiry: any reminder
      {true, 30, 30, 0, OptionsProblem::Warning},
      {true, 30, -1, 0, OptionsProblem::Warning},
      {true, 30, 0, 31, OptionsProblem::Reminder},
  };
  // When shown is false no expiry is set, so the 0-day expiry is not checked and a 40-day reminder
  // passes.
  for (const Case& c : cases)
    EXPECT_EQ(CheckOptionDays(c.shown, c.expires, c.warning, c.reminder), c.problem)
        << c.expires << " " << c.warning << " " << c.reminder;
}

TEST(EnvelopeOptions, TheWarningGoesOutAsDaysBeforeTheExpiry) {
  // An expiry in 30 days with a warning on day 25 gives 30 - 25 = 5 days before the expiry.
  EXPECT_EQ(WarningBeforeExpiry(30, 25), 5) << "expiry in 30 days, warned on day 25";
  EXPECT_EQ(WarningBeforeExpiry(30, 0), 0) << "no warning";
  EXPECT_EQ(WarningBeforeExpiry(0, 5), 0) << "no expiry";
}

TEST(EnvelopeOptions, RowsComeInSigningOrder) {
  CRecipList list;
  // Rows are created with orders "2", "1" and ""; sorting puts Bob (1) before Ann (2), and Cy, who
  // has none, is numbered 3 by place.
  for (const char* order : {"2", "1", ""}) list.Emplace().RoutingOrder = order;
  list.At(0)->Name = "Ann";
  list.At(1)->Name = "Bob";
  list.At(2)->Name = "Cy";
  std::vector<CRecip*> rows = OrderRows(list, false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->Name, "Bob");
  EXPECT_EQ(rows[1]->Name, "Ann");
  EXPECT_EQ(rows[2]->Name, "Cy");
  EXPECT_EQ(rows[2]->RoutingOrder, "3") << "one without an order: every row numbered by place";

  // With Ann and Cy as common recipients and Bob's order cleared, Bob comes first, followed by Ann
  // and then Cy.
  list.At(0)->BroadcastFixed = 1;  // Ann and Cy are common recipients of a broadcast
  list.At(2)->BroadcastFixed = 1;
  list.At(1)->RoutingOrder = "";
  rows = OrderRows(list, true);
  EXPECT_EQ(HighestOrder(list, true), 3) << "two common recipients and the target";
  for (const CRecip* r : rows) EXPECT_EQ(r->RoutingOrder, r->Name == "Bob" ? "1" : r->Name == "Ann" ? "2" : "3") << r->Name;
  EXPECT_EQ(HighestOrder(list, false), 3);
}

}  // namespace
