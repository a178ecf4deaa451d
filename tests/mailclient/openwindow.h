#pragma once
// The visible top-level window of a kind (the first one `which` accepts), or null: how the tests
// find the windows the mail client opened.
#include <QApplication>
#include <QWidget>

#include <functional>

namespace mailtest {

template <class T>
T* OpenWindow(const std::function<bool(T*)>& which = [](T*) { return true; }) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = dynamic_cast<T*>(w); found && found->isVisible() && which(found)) return found;
  return nullptr;
}

}  // namespace mailtest
