#include "mailclient/script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QToolButton>

#include <cstdio>

#include "mailclient/mailclient.h"

MailScript::MailScript(MailClient& client) : client_(client) {
  watch_.setInterval(100);
  connect(&watch_, &QTimer::timeout, this, [this] { Answer(); });
}

bool MailScript::AddAnswer(const QString& rule) {
  const int equals = rule.indexOf('=');
  if (equals <= 0 || equals == rule.size() - 1) return false;
  answers_[rule.left(equals)] = rule.mid(equals + 1);
  return true;
}

void MailScript::Start() {
  watch_.start();
  for (const QString& id : presses_)
    QTimer::singleShot(0, this, [this, id] {
      QToolButton* button = client_.MainWindow()->Ribbon()->Button(id);
      if (!button) {
        std::fprintf(stderr, "vlrMail: no button '%s' on the ribbon\n", qPrintable(id));
        return;
      }
      button->click();
    });
  if (quitAfterMs_ >= 0) QTimer::singleShot(quitAfterMs_, this, [] { QApplication::closeAllWindows(); QApplication::quit(); });
}

void MailScript::Answer() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  const auto rule = answers_.find(modal->objectName());
  if (rule == answers_.end()) return;
  for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
    if (button->text().remove('&').compare(rule->second, Qt::CaseInsensitive) != 0) continue;
    std::printf("vlrMail: answered %s with %s\n", qPrintable(rule->first), qPrintable(rule->second));
    std::fflush(stdout);
    button->click();
    return;
  }
}
