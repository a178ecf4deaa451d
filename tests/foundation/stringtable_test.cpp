// Texts of the string table filled with values: each "%s" in order, a value put in as it is.
#include <gtest/gtest.h>

#include "foundation/stringtable.h"

namespace {

TEST(StringTableTest, FillPutsTheValuesInOrderAndAsTheyAre) {
  struct Case {
    int id;
    std::initializer_list<std::string> values;
    const char* filled;
  };
  const Case cases[] = {
      {ids::kDecliner, {"Cy Cole", "The rent is wrong."}, "Cy Cole: The rent is wrong."},
      {ids::kDecliner, {"A%sB", "100% sure"}, "A%sB: 100% sure"},  // a value's own "%s" stays
      {ids::kDecliner, {"Only one"}, "Only one: %s"},                 // too few values: the rest stays
      {ids::kUpdatedRow, {"Lease"}, "Updated \"Lease\""},
      {ids::kSyncComplete, {"unused"}, "Synchronization is Complete"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResFill(c.id, c.values), c.filled) << c.id;
}

}  // namespace
