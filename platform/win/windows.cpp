/*
 * Keeps an in-process table of top-level windows, keyed by handle in a map that one mutex guards.
 * A TopWindow adds its entry when built and drops it when destroyed. FindWindow, IsWindow and
 * WindowCaption only read the table. Caption functions run while the lock is held.
 */
#include "platform/win/windows.h"

#include <map>
#include <mutex>

namespace win {
namespace {

struct Record {
  std::string className;
  std::function<std::string()> caption;
};

// 0 means no window and 1 is the desktop, which never enters the map, so new handles start at 2.
constexpr HWND kDesktop = 1;

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
// By handle, in the order the windows were made; handles are never reused.
std::map<HWND, Record>& Windows() {
  static std::map<HWND, Record> windows;
  return windows;
}
HWND nextHandle = kDesktop + 1;

}  // namespace

TopWindow::TopWindow(std::string className, std::function<std::string()> caption) {
  std::lock_guard guard(Lock());
  handle_ = nextHandle++;
  Windows()[handle_] = {std::move(className), std::move(caption)};
}

TopWindow::~TopWindow() {
  std::lock_guard guard(Lock());
  Windows().erase(handle_);
}

HWND FindWindow(std::string_view className, std::string_view caption) {
  std::lock_guard guard(Lock());
  for (const auto& [handle, record] : Windows())
    if (record.className == className && record.caption && record.caption() == caption) return handle;
  return 0;
}

bool IsWindow(HWND window) {
  if (window == kDesktop) return true;
  std::lock_guard guard(Lock());
  return Windows().count(window) != 0;
}

HWND GetDesktopWindow() { return kDesktop; }

std::string WindowCaption(HWND window) {
  std::lock_guard guard(Lock());
  const auto it = Windows().find(window);
  return it != Windows().end() && it->second.caption ? it->second.caption() : std::string();
}

}  // namespace win
