/*
 * Turns a template's sender-filled Custom tabs into keyword rows and writes the edited values back
 * to those tabs. BuildTemplateParameters fills `Rows` and `Tabs` as two parallel lists, so row i's
 * tabs are `Tabs[i]`. The wizard checks typed values with ValidateParameter and gates progress on
 * ParametersComplete. ApplyParameters then relies on that index pairing to hand each row's value
 * to its tabs.
 */
#include "model/parameterrows.h"

#include <map>
#include <regex>

#include "foundation/stringtable.h"

namespace {

// Only Custom tabs whose label starts with this prefix become rows. The prefix is cut off to form
// the keyword of non-Text, non-Checkbox rows.
constexpr std::string_view kSenderField = "SF_";

bool IsChoice(const std::string& kind) { return kind == "List" || kind == "Checkbox" || kind == "Radio"; }

// Keeps empty pieces. "a;;b" gives "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

// "\c" stands for one letter; the rest is ordinary regular-expression syntax.
std::regex Compile(const std::string& pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A doubled backslash followed by c is copied as an escaped backslash and then a plain 'c',
    // because the pair is consumed together.
    if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 'c') {
      out += "[a-zA-Z]";
      ++i;
    } else if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      out += pattern.substr(i, 2);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return std::regex(out, std::regex::ECMAScript);
}

// The %c conversion only succeeds when characters follow the day, so a count of exactly 3 rejects
// trailing text. Day 29 of month 2 passes only in leap years; a year divisible by 100 but not by
// 400 fails.
bool IsDate(const std::string& text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] && !(m == 2 && d == 29 && !leap);
}

void SetCheck(CKeywordValue& row, const char* pattern, int message) {
  row.ValidationPattern = pattern;
  row.ValidationMessage = ResText(message);
}

}  // namespace

std::string ParameterPlaceholder(const std::string& kind) {
  return ResText(IsChoice(kind) ? ids::kSelectValue : ids::kEnterValue);
}

ParameterEditor ParameterEditorFor(const CKeywordValue& row) {
  if (IsChoice(row.Kind)) return ParameterEditor::Choices;
  if (row.Kind == "Date") return ParameterEditor::Date;
  return ParameterEditor::Text;
}

void BuildTemplateParameters(CTemplate& definition, CParameterRows& out) {
  out.Rows.Clear();
  out.Tabs.clear();
  // Rows of Radio tabs are found here by label, so later tabs of the same label join the first row
  // instead of adding one.
  std::map<std::string, std::size_t> radioRows;  // label -> row
  for (CTab& tab : definition.Tabs) {
    if (tab.Type != "Custom" || tab.TabLabel.rfind(kSenderField, 0) != 0) continue;
    const std::string kind = tab.CustomTabType.empty() ? "Text" : tab.CustomTabType;
    if (kind == "Radio") {
      if (auto it = radioRows.find(tab.TabLabel); it != radioRows.end()) {
        out.Rows.At(it->second)->Choices.push_back(tab.Name);
        out.Tabs[it->second].push_back(&tab);
        // The first tab of the group with a non-empty Value becomes the row's value. Later checked
        // tabs do not override it.
        if (!tab.Value.empty() && !HasValue(*out.Rows.At(it->second))) out.Rows.At(it->second)->Value = tab.Name;
        continue;
      }
      // Recorded before Emplace, so the size is the index the new row is about to get.
      radioRows[tab.TabLabel] = out.Rows.size();
    }
    CKeywordValue& row = out.Rows.Emplace();
    row.Kind = kind;
    row.Prompt = ParameterPlaceholder(kind);
    const std::string bare = tab.TabLabel.substr(kSenderField.size());
    // A label of "SF_Zip" on a ZIP5 tab gives the keyword "Zip:". A Text or Checkbox row uses the
    // tab's Name instead.
    row.Keyword = (kind == "Text" || kind == "Checkbox" ? tab.Name : bare) + ":";
    if (kind == "List") row.Choices = Split(tab.Name, ';');
    if (kind == "Checkbox") row.Choices = {"yes", "no"};
    if (kind == "Radio") row.Choices = {tab.Name};
    if (kind == "Email") SetCheck(row, parampattern::kEmail, ids::kInvalidEmail);
    if (kind == "Number") SetCheck(row, parampattern::kNumber, ids::kInvalidNumber);
    if (kind == "ZIP5") SetCheck(row, parampattern::kZip5, ids::kInvalidZip);
    if (kind == "SSN") SetCheck(row, parampattern::kSsn, ids::kInvalidSsn);
    if (kind == "Radio")
      row.Value = tab.Value.empty() ? std::string() : tab.Name;
    else if (kind == "Checkbox" && tab.Value == "X")
      row.Value = "yes";
    else
      row.Value = tab.Value;
    // Only the exact text "true" marks the row required.
    row.Required = tab.CustomTabRequired == "true" ? 1 : 0;
    row.Editable = 1;
    // One Tabs entry per emplaced row keeps the two lists the same length.
    out.Tabs.push_back({&tab});
  }
}

bool HasValue(const CKeywordValue& row) { return !row.Value.empty() && row.Value != row.Prompt; }

bool ParametersComplete(const CKeywordList& rows) {
  for (const CKeywordValue& row : rows)
    if (row.Required && !HasValue(row)) return false;
  return true;
}

bool ValidateParameter(const CKeywordValue& row, const std::string& value, std::string& message) {
  message.clear();
  // Date rows built here get no ValidationMessage, so a failing date leaves `message` empty.
  if (value.empty() || value == row.Prompt || row.Kind == "List") return true;
  if (row.Kind == "Date") {
    if (IsDate(value)) return true;
    message = row.ValidationMessage;
    return false;
  }
  if (row.ValidationPattern.empty()) return true;
  try {
    if (std::regex_match(value, Compile(row.ValidationPattern))) return true;
  } catch (const std::regex_error&) {
    // A lone trailing backslash is copied as-is by Compile and makes the pattern unreadable, so it
    // lands here.
    return true;  // a pattern we cannot read checks nothing
  }
  message = row.ValidationMessage;
  return false;
}

void ApplyParameters(const CParameterRows& rows) {
  for (std::size_t i = 0; i < rows.Tabs.size(); ++i) {
    const CKeywordValue& row = *rows.Rows.At(i);
    for (CTab* tab : rows.Tabs[i]) {
      // Each tab gets its own copy of the row, so tabs of one radio group do not share an object.
      auto bound = row.Clone();
      if (!HasValue(row)) bound->Value.clear();
      tab->BoundField = std::move(bound);
    }
  }
}
