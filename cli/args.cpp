/*
 * Shared argument handling for the verbs: it spots help flags, splits "--name=value", parses day
 * counts, trims text, and prints usage and refusal messages to stderr that begin with "vlr VERB:".
 * UsageError looks through the verb's help text for a flag close to a mistyped one, through
 * NearestFlag and EditDistance, and prints only the help's first paragraph.
 */
#include "cli/args.h"

#include <algorithm>
#include <vector>

#include <cctype>
#include <cstdio>
#include <cstdlib>

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

namespace {

// The flag the help names that is nearest to a mistyped one ("--emial": "--email"), or none.
std::string NearestFlag(const std::string& typed, const char* help) {
  std::string best;
  // Only flags at edit distance 0 to 2 qualify. A later flag replaces the best one only when it is
  // strictly nearer, so a tie keeps the flag named first in the help.
  std::size_t distance = 3;
  const std::string text = help ? help : "";
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    const std::string flag = text.substr(at, end - at);
    // Skips a bare "--", three-character fragments and the typed flag itself, so an exact match is
    // never suggested back.
    if (flag.size() < 4 || flag == typed) continue;
    if (const std::size_t d = EditDistance(typed, flag); d < distance) {
      distance = d;
      best = flag;
    }
  }
  return best;
}

}  // namespace

int UsageError(const std::string& verb, const std::string& problem, const char* help) {
  // A mistyped flag: the one meant, when the help names one near it.
  std::string said = problem;
  const std::string unexpected = "unexpected argument '--";
  if (said.rfind(unexpected, 0) == 0 && said.back() == '\'') {
    // For "unexpected argument '--emial'" this takes from the "--" up to, but not including, the
    // closing quote, giving "--emial".
    const std::string typed = said.substr(unexpected.size() - 2, said.size() - unexpected.size() + 1);
    if (const std::string near = NearestFlag(typed, help); !near.empty()) said += "; did you mean '" + near + "'?";
  }
  // The problem, the usage lines (the help's first paragraph) and where the rest is: a mistyped
  // flag is not worth a page of help.
  std::string usage = help ? help : "";
  // Keeps the newline that ends the first paragraph, so the "Run ..." line starts on its own line.
  // A help with no blank line is printed whole.
  if (const auto end = usage.find("\n\n"); end != std::string::npos) usage.resize(end + 1);
  std::fprintf(stderr, "vlr %s: %s\n%sRun 'vlr %s --help' for more.\n", verb.c_str(), said.c_str(), usage.c_str(),
               verb.c_str());
  return kExitUsage;
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Single-row Levenshtein: diagonal holds the previous row's value at j-1. Substitutions cost 1
    // and a transposition counts as two edits, so "--emial" to "--email" is 2.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

Args SplitOptionValues(const Args& args) {
  Args out;
  for (const std::string& a : args) {
    const auto eq = a.find('=');
    // eq > 2 leaves "--=x" and single-dash arguments such as "-a=b" whole. "--name=" yields
    // "--name" and an empty value.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos && eq > 2) {
      out.push_back(a.substr(0, eq));
      out.push_back(a.substr(eq + 1));
    } else {
      out.push_back(a);
    }
  }
  return out;
}

int Refuse(const std::string& verb, const std::string& problem, int status) {
  std::fprintf(stderr, "vlr %s: %s\n", verb.c_str(), problem.c_str());
  return status;
}

std::optional<std::int32_t> ParseDays(const std::string& text) {
  // At most six digits and no sign are allowed, so the value stays within 0..999999 and strtol
  // cannot overflow.
  if (text.empty() || text.size() > 6) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::string Trim(const std::string& text) {
  // Only spaces and tabs are stripped, not line breaks; an all-blank text gives an empty string.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}
