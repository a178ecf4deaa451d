#pragma once
// The agent without a window (VLR_UNATTENDED=1), for scripts and tests: every target in turn,
// each question answered safely and logged, a line per target on standard error. The exit
// status is the number of targets not sent (at most 125); 126 when the directive cannot be
// used.
#include <string>

int RunUnattended(const std::string& directivePath);
