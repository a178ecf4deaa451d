#pragma once
// The names the service knows for an e-mail address and whether the address is reserved: what
// GetRecipientList answers, seeded through the control interface. Addresses compare without
// regard to ASCII case.
#include <string>
#include <string_view>
#include <vector>

#include "service-sim/store.h"

namespace sim {

struct KnownRecipient {
  std::vector<std::string> names;
  bool reserved = false;
};

class KnownNames {
 public:
  explicit KnownNames(Store& store) : store_(store) {}

  KnownRecipient Get(std::string_view email);
  // Replaces what is known of the address.
  void Set(std::string_view email, const std::vector<std::string>& names, bool reserved);

 private:
  Store& store_;
};

}  // namespace sim
