#pragma once
// The agent without a window (VLR_UNATTENDED=1), for scripts and tests: every target in turn,
// each question answered safely and logged, a line per target on standard error. The exit
// status is the number of targets not sent (at most 125); 126 when the directive cannot be
// used.
#include <string>

// The user's word on a target that may have been sent: --resend sends it again, --give-up
// leaves it (the directive can then be finished).
struct Settlement {
  std::string who;  // a target's name or address; empty: nothing to settle
  bool resend = false;
};

int RunUnattended(const std::string& directivePath, const Settlement& settle = {});
