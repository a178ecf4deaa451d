/*
 * Asks questions on standard error and reads the answers from standard input, keeping standard
 * output for results. Both question loops ask again until an answer fits and give back nothing
 * once the input ends.
 */
#include "cli/questions.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::optional<std::string> ReadLine() {
  char line[256];
  if (!std::fgets(line, sizeof line, stdin)) return std::nullopt;
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

bool CanAsk() { return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO); }

std::optional<bool> AskYesNo(const std::string& question) {
  for (;;) {
    std::fprintf(stderr, "%s [y/n] ", question.c_str());
    std::fflush(stderr);
    const std::optional<std::string> answer = ReadLine();
    if (!answer) return std::nullopt;
    // Only the first character counts: "yes" and "Yup" are yes, while an empty line asks again.
    if (!answer->empty() && (answer->front() == 'y' || answer->front() == 'Y')) return true;
    if (!answer->empty() && (answer->front() == 'n' || answer->front() == 'N')) return false;
  }
}

std::optional<int> AskChoice(const std::string& question, const std::vector<std::string>& choices) {
  for (;;) {
    std::fprintf(stderr, "%s\n", question.c_str());
    for (std::size_t i = 0; i < choices.size(); ++i) std::fprintf(stderr, "  %zu. %s\n", i + 1, choices[i].c_str());
    std::fprintf(stderr, "Your choice (1-%zu): ", choices.size());
    std::fflush(stderr);
    const std::optional<std::string> answer = ReadLine();
    if (!answer) return std::nullopt;
    char* end = nullptr;
    // The whole answer must be the number: "2x" leaves end on the 'x'; "2" gives index 1.
    const long n = std::strtol(answer->c_str(), &end, 10);
    // The emptiness test is needed because strtol reads "" as 0 with end already at the
    // terminator.
    if (!answer->empty() && *end == '\0' && n >= 1 && static_cast<std::size_t>(n) <= choices.size())
      return static_cast<int>(n - 1);
  }
}
