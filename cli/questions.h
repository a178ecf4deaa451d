#pragma once
// The questions a verb may ask the person at the terminal. Without a terminal nobody is asked:
// the caller takes the answer from a flag, or stops with the safe answer.
#include <optional>
#include <string>
#include <vector>

// True when both standard input and standard error are a terminal.
bool CanAsk();
// Prints `question` and `[y/n]` on standard error and reads a line from standard input until
// it starts with y or n; nothing when the input ends.
std::optional<bool> AskYesNo(const std::string& question);
// Prints the question and the numbered choices, reads a number; nothing when the input ends.
std::optional<int> AskChoice(const std::string& question, const std::vector<std::string>& choices);
