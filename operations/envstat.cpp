/*
 * Derives two readings of an envelope's recipients: the completed share as a percentage, and the
 * names of those it still waits for.
 */
#include "operations/envstat.h"

void CEnvStat::ComputePercent(std::int32_t counted) {
  std::int64_t completed = 0;
  for (const CRecip& r : Recipients)
    if (r.Status == "Completed") ++completed;
  PercentComplete = counted > 0 ? static_cast<std::int32_t>(completed * 100 / counted) : 0;
}

std::string CEnvStat::WaitingFor() const {
  if (Status != "Sent" && Status != "Delivered") return {};
  auto waiting = [](const CRecip& r) {
    return r.Status != "Completed" && r.Status != "Declined" && r.Type != "CarbonCopy" && r.Type != "Carbon Copy";
  };
  std::int32_t lowest = -1;
  for (const CRecip& r : Recipients)
    if (waiting(r) && r.Sequence >= 0 && (lowest < 0 || r.Sequence < lowest)) lowest = r.Sequence;
  std::string names;
  for (const CRecip& r : Recipients) {
    // Recipients without a sequence (-1) join the lowest group: with waiting signers at 1, 2 and
    // -1, the first and last are named.
    if (!waiting(r) || (lowest >= 0 && r.Sequence >= 0 && r.Sequence != lowest)) continue;
    if (!names.empty()) names += ", ";
    names += r.Name.empty() ? r.Email : r.Name;
  }
  return names;
}
