/*
 * Registers one event type on first use and posts CWinMsgEvent objects carrying a message and two
 * parameters to a QObject.
 */
#include "platform/ui/qtmsgwindow.h"

#include <QCoreApplication>

QEvent::Type CWinMsgEvent::Type() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

const CWinMsgEvent* CWinMsgEvent::From(const QEvent* event) {
  return event && event->type() == Type() ? static_cast<const CWinMsgEvent*>(event) : nullptr;
}

void PostWinMessage(QObject* target, unsigned message, std::intptr_t wParam, std::intptr_t lParam) {
  // A null target queues nothing; Qt takes ownership of a posted event.
  if (target) QCoreApplication::postEvent(target, new CWinMsgEvent(message, wParam, lParam));
}
