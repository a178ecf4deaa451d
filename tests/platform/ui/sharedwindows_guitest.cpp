// The windows a program registers are the windows its modules find: the table of windows and
// which widget shows each live in one place for the whole process, whoever links them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QWidget>

#include "platform/ui/qtwindows.h"
#include "platform/win/windows.h"

namespace {

using WidgetOf = QWidget* (*)(const char*, const char*);

TEST(SharedWindowsTest, AModuleFindsTheProgramsWindowAndItsWidget) {
  void* module = ::dlopen(UITEST_LOOKUP, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  auto widgetOf = reinterpret_cast<WidgetOf>(::dlsym(module, "uitest_WidgetOf"));
  ASSERT_NE(widgetOf, nullptr);

  QWidget shown;
  {
    win::TopWindow window("rctrl_renwnd32", [] { return std::string("Inbox - Mail"); });
    BindWindowWidget(window.Handle(), &shown);
    EXPECT_EQ(widgetOf("rctrl_renwnd32", "Inbox - Mail"), &shown);
    EXPECT_EQ(widgetOf("rctrl_renwnd32", "Another caption"), nullptr);
  }
  EXPECT_EQ(widgetOf("rctrl_renwnd32", "Inbox - Mail"), nullptr) << "the window is gone";
}

}  // namespace
