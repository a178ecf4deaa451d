#pragma once
// A service template's parameters as the sender fills them in: every Custom tab labelled
// "SF_..." is a row the sender fills in before the envelope goes (radio tabs of one label share
// a row), with its placeholder, its choices and its check by type. The values reach the tabs
// before the envelope is written. The wizard's template page shows these rows; `vlr send
// --field` fills them by name.
#include <string>
#include <vector>

#include "model/keywordvalue.h"
#include "model/tab.h"
#include "model/template.h"

struct CParameterRows {
  CKeywordList Rows;
  std::vector<std::vector<CTab*>> Tabs;  // the tabs of each row (not owned: the template's)
};

// The rows of the template's parameters, in the order of their first tab.
void BuildTemplateParameters(CTemplate& definition, CParameterRows& out);

// The text an empty value shows: "<click here to select a value>" for a choice, otherwise
// "<click here to enter value>".
std::string ParameterPlaceholder(const std::string& kind);
// Opens as a drop-down (List, Checkbox, Radio), a date, or text.
enum class ParameterEditor { Text, Choices, Date };
ParameterEditor ParameterEditorFor(const CKeywordValue& row);

// The check of a typed value: true when it passes (nothing is checked for an empty value, the
// placeholder, a List or a row without a pattern). Otherwise `message` is the row's
// validation message (empty: the check has none).
bool ValidateParameter(const CKeywordValue& row, const std::string& value, std::string& message);
// The wizard may go on: every required row holds a value that is not its placeholder.
bool ParametersComplete(const CKeywordList& rows);
// The value is real: neither empty nor the placeholder.
bool HasValue(const CKeywordValue& row);

// Each row's value goes to its tabs, as the envelope request reads them (a tab's bound field);
// a row left at its placeholder gives no value.
void ApplyParameters(const CParameterRows& rows);

// The patterns of the typed kinds, in the syntax where "\c" is one letter.
namespace parampattern {
inline constexpr const char* kEmail = "^[a-zA-Z0-9\\._%\\+\\-]+@([a-zA-Z0-9-]+\\.)+\\c\\c+$";
inline constexpr const char* kNumber = "^[0-9]+$";
inline constexpr const char* kZip5 = "^[0-9][0-9][0-9][0-9][0-9]$";
inline constexpr const char* kSsn = "^[0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9]$";
}  // namespace parampattern
