// A folder's items found by their properties: Restrict, Find and FindNext, Sort, answered by the
// store's index; a store of the first schema gains the index when opened.
#include <gtest/gtest.h>

#include "platform/outlook/sqlite.h"
#include "platform/outlook/store.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using namespace outlooktest;

// Each test starts from the fixture's profile and keeps the Tasks folder (13) for the Items
// checks.
class RestrictTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    tasks_ = Call(ns_, "GetDefaultFolder", {Variant(13)});
  }
  // A task with a subject, a status and, when not empty, an "Attestra ID".
  ComPtr<IDispatch> Task(const std::string& subject, int status, const std::string& id) {
    ComPtr<IDispatch> t = Call(app_, "CreateItem", {Variant(3)});
    Put(t, "Subject", Variant(subject));
    Put(t, "Status", Variant(status));
    if (!id.empty()) {
      EXPECT_EQ(CDispatcher::SetUserProp(t.Get(), "Attestra ID", id, true, false), S_OK);
    }
    Do(t, "Save");
    return t;
  }
  std::vector<std::string> Subjects(const ComPtr<IDispatch>& items) {
    std::vector<std::string> out;
    // Item indexes are 1-based, so the loop runs from 1 to Count inclusive and re-reads Count on
    // each pass.
    for (int i = 1; i <= Int(items, "Count"); ++i) out.push_back(Text(Call(items, "Item", {Variant(i)}), "Subject"));
    return out;
  }
  ComPtr<IDispatch> tasks_;
};

TEST_F(RestrictTest, RestrictFindAndSortByUserAndPlainProperties) {
  Task("Milk", 0, "");
  Task("Lease B", 1, "env-b");
  Task("Lease A", 2, "env-a");
  Task("Quote's", 1, "env-q");
  ComPtr<IDispatch> items = Obj(tasks_, "Items");

  struct Case {
    const char* filter;
    std::vector<std::string> subjects;
  };
  // Property names go in brackets; text may be quoted with single or double quotes; a doubled
  // single quote inside a value stands for one quote; a user property matches only on items that
  // carry it. Results come back in the order the tasks were saved.
  const Case cases[] = {
      {"[Attestra ID] <> ''", {"Lease B", "Lease A", "Quote's"}},
      {"[Attestra ID] = 'env-a'", {"Lease A"}},
      {"[Attestra ID] = \"env-b\"", {"Lease B"}},
      {"[Attestra ID] = 'nobody'", {}},
      {"[Status] = 1", {"Lease B", "Quote's"}},
      {"[Status] = 1 AND [Attestra ID] = 'env-q'", {"Quote's"}},
      {"[Subject] = 'Quote''s'", {"Quote's"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Subjects(Call(items, "Restrict", {Variant(c.filter)})), c.subjects) << c.filter;
  // An unbracketed name, an unknown operator, an unclosed quote and the lower-case or join are
  // each refused with E_INVALIDARG, not treated as matching nothing.
  for (const char* bad : {"Attestra ID = 'x'", "[Attestra ID] ~ 'x'", "[Attestra ID] = 'open", "[Status] = 1 or [Status] = 2"})
    EXPECT_EQ(CDispatcher::CallMethod(items.Get(), "Restrict", {Variant(bad)}), E_INVALIDARG) << bad;

  EXPECT_EQ(Text(Call(items, "Find", {Variant("[Status] = 1")}), "Subject"), "Lease B");
  // FindNext continues after the item Find returned; past the last match it returns Nothing with
  // S_OK, not an error.
  EXPECT_EQ(Text(Call(items, "FindNext"), "Subject"), "Quote's");
  Variant none;
  ASSERT_EQ(CDispatcher::CallMethod(items.Get(), "FindNext", {}, &none), S_OK);
  EXPECT_TRUE(none.IsObject() && !none.Dispatch());  // Nothing

  ComPtr<IDispatch> receipts = Call(items, "Restrict", {Variant("[Attestra ID] <> ''")});
  // Sort orders the restricted collection in place; passing true as the second argument makes the
  // order descending.
  Do(receipts, "Sort", {Variant("[Subject]")});
  EXPECT_EQ(Subjects(receipts), (std::vector<std::string>{"Lease A", "Lease B", "Quote's"}));
  Do(receipts, "Sort", {Variant("[Subject]"), Variant(true)});
  EXPECT_EQ(Subjects(receipts), (std::vector<std::string>{"Quote's", "Lease B", "Lease A"}));
  // Sorting the restricted result leaves the folder's own Items untouched, still with all four
  // tasks.
  EXPECT_EQ(Subjects(items).size(), 4u);  // the folder's own Items stay whole
}

TEST_F(RestrictTest, TheQueryUsesTheIndex) {
  std::unique_ptr<outlook::ProfileStore> store;
  ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
  std::string plan;
  outlook::sql::Statement st(store->Db(), "EXPLAIN QUERY PLAN SELECT item_id FROM user_props WHERE name = 'Attestra ID' AND value = 'x'");
  while (st.Step()) plan += st.Text(3) + "\n";
  EXPECT_NE(plan.find("user_props_by_name"), std::string::npos) << plan;
}

}  // namespace
