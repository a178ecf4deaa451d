// A service template's parameters as the wizard asks for them: rows from the sender's tabs,
// their checks by type, completeness, and the values reaching the tabs.
#include <gtest/gtest.h>

#include "model/parameterrows.h"
#include "foundation/stringtable.h"

namespace {

using V = std::vector<std::string>;

// Appends a Custom tab to the template and returns a reference to it, so a test can later read its
// BoundField; `required` is stored as the text "true" or "false".
CTab& Tab(CTemplate& t, const std::string& label, const std::string& name, const std::string& kind,
          const std::string& value = {}, bool required = false) {
  CTab& tab = t.Tabs.Emplace();
  tab.Type = "Custom";
  tab.TabLabel = label;
  tab.Name = name;
  tab.CustomTabType = kind;
  tab.Value = value;
  tab.CustomTabRequired = required ? "true" : "false";
  return tab;
}

// Eight custom tabs and one SignHere tab go in, and five rows come out: the three SF_Plan radio
// tabs share one row, while the unprefixed tab and the SignHere tab give none.
TEST(ParameterRows, SenderTabsBecomeRowsRadioGroupsOne) {
  CTemplate t;
  Tab(t, "SF_Zip", "Zip code", "ZIP5", "", true);
  Tab(t, "SF_Plan", "Monthly", "Radio");
  Tab(t, "SF_Plan", "Yearly", "Radio", "X");
  Tab(t, "SF_Plan", "Never", "Radio");
  Tab(t, "SF_Colour", "Red;Green", "List");
  Tab(t, "SF_Agree", "I agree", "Checkbox", "X");
  Tab(t, "SF_Note", "Note", "Text", "as agreed");
  Tab(t, "Internal", "Not asked", "Text");  // no "SF_": the sender does not fill it
  CTab& sign = t.Tabs.Emplace();
  sign.Type = "SignHere";
  sign.TabLabel = "SF_Sign";
  CParameterRows rows;
  BuildTemplateParameters(t, rows);
  ASSERT_EQ(rows.Rows.size(), 5u);
  // There is one expected row per distinct SF_ label, in the order the labels first appear; the
  // keyword is the label without SF_ plus a colon, so "SF_Zip" gives "Zip:".
  struct Expect {
    std::string key, kind, value;
    V choices;
    bool required;
    size_t tabs;
  } expect[] = {
      {"Zip:", "ZIP5", "", {}, true, 1},
      {"Plan:", "Radio", "Yearly", {"Monthly", "Yearly", "Never"}, false, 3},
      {"Colour:", "List", "", {"Red", "Green"}, false, 1},
      {"I agree:", "Checkbox", "yes", {"yes", "no"}, false, 1},
      {"Note:", "Text", "as agreed", {}, false, 1},
  };
  // The radio row's value is the Name of the tab whose Value is "X" ("Yearly"); the list splits
  // its Name on ";"; a checkbox holding "X" reads "yes" with choices yes and no.
  for (size_t i = 0; i < 5; ++i) {
    const CKeywordValue& row = *rows.Rows.At(i);
    EXPECT_EQ(row.Keyword, expect[i].key) << i;
    EXPECT_EQ(row.Kind, expect[i].kind) << i;
    EXPECT_EQ(row.Value, expect[i].value) << i;
    EXPECT_EQ(row.Choices, expect[i].choices) << i;
    EXPECT_EQ(row.Required != 0, expect[i].required) << i;
    // rows.Tabs runs parallel to Rows: entry i holds the tabs that feed row i, so the radio
    // group's entry has three.
    EXPECT_EQ(rows.Tabs[i].size(), expect[i].tabs) << i;
  }
  // The prompt follows the kind: the typed ZIP5 row asks to enter a value, the radio row to select
  // one.
  EXPECT_EQ(rows.Rows.At(0)->Prompt, ResText(ids::kEnterValue));
  EXPECT_EQ(rows.Rows.At(1)->Prompt, ResText(ids::kSelectValue));
}

TEST(ParameterRows, TypedValuesAreCheckedByKind) {
  struct Case {
    const char* kind;
    std::string value;
    bool passes;
    int message;  // 0: none
  } cases[] = {
      {"ZIP5", "12345", true, 0},
      {"ZIP5", "1234", false, ids::kInvalidZip},
      {"ZIP5", "123456", false, ids::kInvalidZip},
      {"Number", "0042", true, 0},
      {"Number", "4.2", false, ids::kInvalidNumber},
      {"SSN", "123-45-6789", true, 0},
      {"SSN", "123456789", false, ids::kInvalidSsn},
      {"Email", "ann@example.com", true, 0},
      {"Email", "ann@firm.museum", true, 0},  // a top-level name of more than four letters
      {"Email", "ann@example.c", false, ids::kInvalidEmail},
      {"Email", "ann.example.com", false, ids::kInvalidEmail},
      {"Date", "2027-02-28", true, 0},
      {"Date", "2027-02-30", false, 0},
      {"Text", "anything at all", true, 0},
      {"ZIP5", "", true, 0},  // empty: nothing to check
  };
  // Each case gets a fresh one-tab template, so its row is always Rows.At(0) and nothing carries
  // over from the case before.
  for (const Case& c : cases) {
    CTemplate t;
    Tab(t, "SF_F", "F", c.kind);
    CParameterRows rows;
    BuildTemplateParameters(t, rows);
    std::string message;
    EXPECT_EQ(ValidateParameter(*rows.Rows.At(0), c.value, message), c.passes) << c.kind << " " << c.value;
    // Most failures carry their kind's message, but the impossible date fails with an empty
    // message, so only pass or fail is checked for it.
    EXPECT_EQ(message, c.message ? ResText(c.message) : std::string()) << c.kind << " " << c.value;
  }
}

TEST(ParameterRows, RequiredRowsNeedARealValueAndValuesReachTheTabs) {
  CTemplate t;
  CTab& zip = Tab(t, "SF_Zip", "Zip", "ZIP5", "", true);
  CTab& monthly = Tab(t, "SF_Plan", "Monthly", "Radio");
  CTab& yearly = Tab(t, "SF_Plan", "Yearly", "Radio");
  CTab& note = Tab(t, "SF_Note", "Note", "Text");
  CParameterRows rows;
  BuildTemplateParameters(t, rows);
  EXPECT_FALSE(ParametersComplete(rows.Rows));
  // A row holding its own prompt text counts as unfilled, so the required Zip row still blocks
  // completeness.
  rows.Rows.At(0)->Value = rows.Rows.At(0)->Prompt;
  EXPECT_FALSE(ParametersComplete(rows.Rows)) << "the placeholder is no value";
  rows.Rows.At(0)->Value = "12345";
  EXPECT_TRUE(ParametersComplete(rows.Rows));
  // Row 1 is the Plan radio group; its chosen Name goes to both radio tabs.
  rows.Rows.At(1)->Value = "Yearly";
  rows.Rows.At(2)->Value = rows.Rows.At(2)->Prompt;  // an optional row left at its placeholder
  ApplyParameters(rows);
  // ApplyParameters binds a field on every tab behind the rows, including the note whose row was
  // left at its placeholder.
  ASSERT_TRUE(zip.BoundField && monthly.BoundField && yearly.BoundField && note.BoundField);
  EXPECT_EQ(zip.BoundField->Value, "12345");
  EXPECT_EQ(monthly.BoundField->Value, "Yearly") << "the group's choice, on each of its tabs";
  EXPECT_EQ(yearly.BoundField->Value, "Yearly");
  EXPECT_EQ(note.BoundField->Value, "") << "the placeholder does not land in the document";
}

}  // namespace
