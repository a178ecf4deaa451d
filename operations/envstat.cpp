#include "operations/envstat.h"

void CEnvStat::ComputePercent(std::int32_t counted) {
  std::int64_t completed = 0;
  for (const CRecip& r : Recipients)
    if (r.Status == "Completed") ++completed;
  PercentComplete = counted > 0 ? static_cast<std::int32_t>(completed * 100 / counted) : 0;
}
