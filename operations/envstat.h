#pragma once
// The status of one envelope as the service returns it: the envelope's status text, every
// recipient with its status and decline reason, and how complete it is.
#include <cstdint>
#include <string>

#include "model/recipient.h"

class CEnvStat {
 public:
  // Recipients whose status is exactly "Completed", times 100, divided by `counted` (integer
  // division); 0 when `counted` is 0. `counted` may exceed the recipients kept: a recipient
  // the answer could not describe still counts.
  void ComputePercent(std::int32_t counted);
  // The envelope went out to its signers: "Sent", "Delivered" or "Completed".
  bool WentOut() const { return Status == "Sent" || Status == "Delivered" || Status == "Completed"; }

  // Who the envelope waits for, as people read it ("Bob Baker, Cy Cole"): while it is out, the
  // signers not done yet of the lowest routing order among them (all of them when none has an
  // order); nobody once it is completed, declined or voided.
  std::string WaitingFor() const;

  CRecipList Recipients;       // one per recipient: Name, Email, Status, DeclineReason, Type,
                               // RoutingOrder (and Sequence, its number; -1 without one)
  std::int32_t PercentComplete = 0;
  std::string Status = "Unknown";
};
