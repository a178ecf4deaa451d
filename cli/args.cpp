#include "cli/args.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

int UsageError(const std::string& verb, const std::string& problem, const char* help) {
  std::fprintf(stderr, "vlr %s: %s\n%s", verb.c_str(), problem.c_str(), help ? help : "");
  return kExitUsage;
}

int Refuse(const std::string& verb, const std::string& problem, int status) {
  std::fprintf(stderr, "vlr %s: %s\n", verb.c_str(), problem.c_str());
  return status;
}

std::optional<std::int32_t> ParseDays(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}
