/*
 * Holds the arithmetic behind the send wizard's options: it turns picked times into days, checks
 * the day counts, and puts the recipient rows into signing order.
 */
#include "addin/wizard/envelopeoptions.h"

#include <algorithm>
#include <cstdlib>

int DaysFromNow(std::int64_t picked, std::int64_t now) {
  // Seconds are truncated to whole hours first, then rounded up to days. For example, 25 hours
  // gives (25+23)/24 = 2, and exactly 24 hours gives 1.
  const std::int64_t hours = (picked - now) / 3600;
  return static_cast<int>((hours + 23) / 24);
}

OptionsProblem CheckOptionDays(bool expiryShown, int expires, int warning, int reminder) {
  if (expiryShown && expires < 1) return OptionsProblem::Expiry;
  // A warning or reminder must fall strictly before the expiry. With expires 10, a warning of 10
  // fails and 9 passes; with no expiry, only negative values fail.
  if (warning < 0 || (expires > 0 && warning >= expires)) return OptionsProblem::Warning;
  if (reminder < 0 || (expires > 0 && reminder >= expires)) return OptionsProblem::Reminder;
  return OptionsProblem::None;
}

int WarningBeforeExpiry(int expires, int warningFromNow) {
  if (warningFromNow <= 0 || expires <= 0) return 0;
  // For example, an expiry 30 days out and a warning date 25 days from now give 5.
  return expires - warningFromNow;
}

std::vector<CRecip*> OrderRows(CRecipList& recipients, bool broadcasting) {
  std::vector<CRecip*> ordered, unordered;
  for (CRecip& r : recipients) (std::atoi(r.RoutingOrder.c_str()) > 0 ? ordered : unordered).push_back(&r);
  std::stable_sort(ordered.begin(), ordered.end(), [](const CRecip* a, const CRecip* b) {
    return std::atoi(a->RoutingOrder.c_str()) < std::atoi(b->RoutingOrder.c_str());
  });
  std::vector<CRecip*> rows = ordered;
  rows.insert(rows.end(), unordered.begin(), unordered.end());
  // When every row already has an order, the numbers are left as they are.
  if (unordered.empty()) return rows;
  int common = 2;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (broadcasting)
      rows[i]->RoutingOrder = std::to_string(rows[i]->BroadcastFixed ? common++ : 1);
    else
      rows[i]->RoutingOrder = std::to_string(i + 1);
  }
  return rows;
}

int HighestOrder(const CRecipList& recipients, bool broadcasting) {
  if (!broadcasting) return static_cast<int>(recipients.size());
  // This matches the numbering OrderRows gives: two common recipients give a highest order of 3.
  return 1 + static_cast<int>(std::count_if(recipients.begin(), recipients.end(),
                                            [](const CRecip& r) { return r.BroadcastFixed != 0; }));
}
