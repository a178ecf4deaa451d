// The "Attestra" group of the Outlook Bar in the mail-client stand-in.
#include "addin/host/shortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "addin/receipts/receipt.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using outlooktest::OutlookTest;
using com::ComPtr;
using com::Variant;

class ShortcutsTest : public OutlookTest {
 protected:
  ComPtr<IDispatch> Pane() {
    return Call(Obj(Call(app_, "ActiveExplorer"), "Panes"), "Item", {Variant("OutlookBar")});
  }
  ComPtr<IDispatch> Groups() { return Obj(Obj(Pane(), "Contents"), "Groups"); }
  // Office collections count from 1, so the loops run from 1 to Count inclusive.
  std::vector<std::string> GroupNames() {
    std::vector<std::string> names;
    ComPtr<IDispatch> groups = Groups();
    for (int i = 1; i <= Int(groups, "Count"); ++i) names.push_back(Text(Call(groups, "Item", {Variant(i)}), "Name"));
    return names;
  }
  std::vector<std::string> ShortcutNames(const std::string& group) {
    std::vector<std::string> names;
    ComPtr<IDispatch> shortcuts = Obj(Call(Groups(), "Item", {Variant(group)}), "Shortcuts");
    for (int i = 1; i <= Int(shortcuts, "Count"); ++i)
      names.push_back(Text(Call(shortcuts, "Item", {Variant(i)}), "Name"));
    return names;
  }
};

// Two objects call Add one after the other, as two starts of the add-in would; the second must
// find the group and add neither a group nor shortcuts.
TEST_F(ShortcutsTest, TheGroupIsMadeOnceWithBothShortcuts) {
  const std::size_t before = GroupNames().size();
  for (int start = 0; start < 2; ++start) {
    CShortcutGroup group;
    group.Add(app_.Get(), "/opt/vellora");
  }
  const auto names = GroupNames();
  ASSERT_EQ(names.size(), before + 1);
  EXPECT_EQ(names.back(), "Attestra");
  EXPECT_EQ(ShortcutNames("Attestra"), (std::vector<std::string>{"Receipts", "Sent Items"}));

  ComPtr<IDispatch> shortcuts = Obj(Call(Groups(), "Item", {Variant("Attestra")}), "Shortcuts");
  std::string sentItems;
  ASSERT_EQ(CReceipt::GetSentItemsFolder(sentItems), S_OK);
  // A proper file URL of the folder (its blank encoded), not a path joined with a backslash.
  EXPECT_EQ(Text(Call(shortcuts, "Item", {Variant("Sent Items")}), "Target"),
            "file://" + sentItems.substr(0, sentItems.rfind('/')) + "/Sent%20Items");
  // The Receipts shortcut targets a folder object, whose name must equal that of default folder
  // 13.
  ComPtr<IDispatch> receipts = Obj(Call(shortcuts, "Item", {Variant("Receipts")}), "Target");
  EXPECT_EQ(Text(receipts, "Name"), Text(Folder(13), "Name"));
}

// After a rename the second Add makes a fresh "Attestra", and Remove must take only that group and
// keep the renamed one.
TEST_F(ShortcutsTest, OnlyTheGroupNamedExactlyAttestraIsRemoved) {
  CShortcutGroup group;
  group.Add(app_.Get(), "/opt/vellora");
  Put(Call(Groups(), "Item", {Variant("Attestra")}), "Name", Variant("Attestra (mine)"));
  CShortcutGroup again;
  again.Add(app_.Get(), "/opt/vellora");  // the user renamed it: a new one is made
  again.Remove();
  const auto names = GroupNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Attestra (mine)"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Attestra"), names.end());
}

// A group made by an earlier start is removed at shutdown even when this start kept no
// collection.
TEST_F(ShortcutsTest, RemovingWithoutAKeptCollectionStillRemoves) {
  // Remove is given the application, so it has to find the group through the host rather than
  // through a collection kept by Add.
  CShortcutGroup earlier;
  earlier.Add(app_.Get(), "/opt/vellora");
  CShortcutGroup later;
  later.Remove(app_.Get());
  const auto names = GroupNames();
  EXPECT_EQ(std::find(names.begin(), names.end(), "Attestra"), names.end());
}

// Show is static and needs only the application.
TEST_F(ShortcutsTest, ShowMakesThePaneVisible) {
  Put(Pane(), "Visible", Variant(false));
  CShortcutGroup::Show(app_.Get());
  EXPECT_TRUE(Get(Pane(), "Visible").AsBool());
}

}  // namespace
