#pragma once
// Top-level windows by class and caption, as a program finds another program's window: the
// stand-ins of the mail client register their windows here (an explorer, an inspector), and
// the add-in looks them up to parent its dialogs. A handle stays valid while its window lives;
// IsWindow says whether it still does. The desktop is a window of its own that always exists.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace win {

using HWND = std::uintptr_t;  // 0: no window

// A window for the life of the object. The caption is read each time somebody asks.
class TopWindow {
 public:
  TopWindow(std::string className, std::function<std::string()> caption);
  ~TopWindow();
  TopWindow(const TopWindow&) = delete;
  TopWindow& operator=(const TopWindow&) = delete;
  HWND Handle() const { return handle_; }

 private:
  HWND handle_;
};

// The first live window of that class whose caption is exactly `caption`; 0 when none.
HWND FindWindow(std::string_view className, std::string_view caption);
bool IsWindow(HWND window);
HWND GetDesktopWindow();
// The caption of a live window; empty for the desktop and for windows that are gone.
std::string WindowCaption(HWND window);

}  // namespace win
