/*
 * Binds window handles to widgets in one process-wide map; lookups give nullptr for dead windows,
 * unbound handles or destroyed widgets.
 */
#include "platform/ui/qtwindows.h"

#include <QPointer>

#include <map>

namespace {

std::map<win::HWND, QPointer<QWidget>>& Bound() {
  static std::map<win::HWND, QPointer<QWidget>> bound;
  return bound;
}

}  // namespace

// A second bind of the same window replaces the first.
void BindWindowWidget(win::HWND window, QWidget* widget) { Bound()[window] = widget; }

QWidget* WindowWidget(win::HWND window) {
  if (!win::IsWindow(window)) return nullptr;
  const auto it = Bound().find(window);
  return it != Bound().end() ? it->second.data() : nullptr;
}
