#pragma once
// Reading a verb's arguments and saying what is wrong with them, the same way for every verb.
#include <cstdint>
#include <optional>
#include <string>

#include "cli/verbs.h"

bool IsHelp(const std::string& arg);
// "vlr VERB: problem", then the verb's usage lines (the first paragraph of its help) and a
// pointer to 'vlr VERB --help'; kExitUsage.
int UsageError(const std::string& verb, const std::string& problem, const char* help);
// How many single-character edits turn one word into the other (for "did you mean").
std::size_t EditDistance(const std::string& a, const std::string& b);
// "--name=value" as "--name", "value" (the first "=" splits); other arguments as they are.
Args SplitOptionValues(const Args& args);
// "vlr VERB: problem" alone; returns `status`.
int Refuse(const std::string& verb, const std::string& problem, int status = kExitUsage);
// A whole number of days (0 to 999999); nothing for anything else.
std::optional<std::int32_t> ParseDays(const std::string& text);
std::string Trim(const std::string& text);
