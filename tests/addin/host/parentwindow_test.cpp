// The window the add-in's dialogs take as parent: the explorer's or the inspector's, found by
// caption among the mail client's windows, or the desktop.
#include <gtest/gtest.h>

#include "foundation/dispatcher.h"
#include "platform/win/windows.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using com::ComPtr;
using com::Variant;
using outlooktest::OutlookTest;

class ParentWindowTest : public OutlookTest {};

TEST_F(ParentWindowTest, TheExplorerTheInspectorOrEitherByPreference) {
  ComPtr<IDispatch> explorer = Obj(app_, "ActiveExplorer");
  const win::HWND explorerWindow = win::FindWindow("rctrl_renwnd32", Text(explorer, "Caption"));
  ASSERT_NE(explorerWindow, 0u);
  EXPECT_EQ(CDispatcher::GetParentWindow(app_.Get(), CDispatcher::kExplorer), explorerWindow);
  // No compose window yet: the inspector is not there, "either" takes the explorer.
  EXPECT_EQ(CDispatcher::GetParentWindow(app_.Get(), CDispatcher::kInspector), win::GetDesktopWindow());
  EXPECT_EQ(CDispatcher::GetParentWindow(app_.Get(), CDispatcher::kEither), explorerWindow);

  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  Put(mail, "Subject", Variant("Lease"));
  Do(mail, "Display");
  const win::HWND inspectorWindow = win::FindWindow("rctrl_renwnd32", "Lease - Message");
  ASSERT_NE(inspectorWindow, 0u);
  EXPECT_EQ(CDispatcher::GetParentWindow(app_.Get(), CDispatcher::kInspector), inspectorWindow);
  EXPECT_EQ(CDispatcher::GetParentWindow(app_.Get(), CDispatcher::kEither), inspectorWindow);
  EXPECT_EQ(CDispatcher::GetParentWindow(app_.Get(), 7), win::GetDesktopWindow());

  // A closed window is gone from the screen.
  Do(mail, "Close", {Variant(1)});
  EXPECT_FALSE(win::IsWindow(inspectorWindow));
  EXPECT_EQ(CDispatcher::GetParentWindow(app_.Get(), CDispatcher::kInspector), win::GetDesktopWindow());
}

TEST_F(ParentWindowTest, WithoutAnyWindowEveryPreferenceGivesTheDesktop) {
  Do(Obj(app_, "ActiveExplorer"), "Close");
  for (int preference : {0, 1, 2, 3})
    EXPECT_EQ(CDispatcher::GetParentWindow(app_.Get(), preference), win::GetDesktopWindow()) << preference;
  EXPECT_EQ(CDispatcher::GetParentWindow(nullptr, 0), win::GetDesktopWindow());
}

}  // namespace
