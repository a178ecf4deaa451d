#pragma once
// Which Qt widget shows a window of the registry (platform/win/windows.h), so that a dialog can
// take the mail client's window as its parent. A window that no widget shows (the stand-in's
// windows, the desktop) gives no parent: the dialog is then a window of its own.
#include <QWidget>

#include "platform/win/windows.h"

void BindWindowWidget(win::HWND window, QWidget* widget);
// The widget bound to a live window, or nullptr.
QWidget* WindowWidget(win::HWND window);
