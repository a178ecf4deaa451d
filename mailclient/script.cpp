/*
 * Acts for a person in scripted runs. Start shows the requested folder and item, queues each
 * ribbon press on the event loop and arms the timed end, while a 100 ms timer calls Answer to
 * inspect the active modal dialog. Answer presses the first pressable button that the rule for
 * that dialog's object name lists. When no rule matches and the same dialog has stayed for 3
 * seconds, it prints the dialog's texts to stderr, once per dialog.
 */
#include "mailclient/script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include <cstdio>

#include "mailclient/mailclient.h"
#include "platform/outlook/ui/inspectorwindow.h"

MailScript::MailScript(MailClient& client) : client_(client) {
  watch_.setInterval(100);
  connect(&watch_, &QTimer::timeout, this, [this] { Answer(); });
}

bool MailScript::AddAnswer(const QString& rule) {
  const int equals = rule.indexOf('=');
  // Splits at the first '=', so the button part may itself hold '='; "=Yes" (equals 0) and "Dlg="
  // (nothing after it) are refused, and a later rule for the same name replaces the earlier one.
  if (equals <= 0 || equals == rule.size() - 1) return false;
  answers_[rule.left(equals)] = rule.mid(equals + 1);
  return true;
}

void MailScript::Start() {
  watch_.start();
  if (!folder_.isEmpty() && !client_.ShowFolderNamed(folder_.toStdString()))
    std::fprintf(stderr, "vlrMail: no folder '%s'\n", qPrintable(folder_));
  if (!item_.isEmpty() && !client_.OpenEntry(item_.toStdString()))
    std::fprintf(stderr, "vlrMail: no item '%s'\n", qPrintable(item_));
  // Each press is queued with a zero delay, so it runs after Start returns, once the event loop
  // turns, in the order the presses were added.
  for (const QString& id : presses_)
    QTimer::singleShot(0, this, [this, id] {
      QToolButton* button = nullptr;
      // The last visible item window in topLevelWidgets order that has the button wins; the main
      // window is asked only when no item window has it.
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* item = dynamic_cast<outlook::ui::InspectorWindow*>(window); item && item->isVisible())
          if (QToolButton* found = item->Ribbon()->Button(id)) button = found;
      if (!button) button = client_.MainWindow()->Ribbon()->Button(id);
      if (!button) {
        std::fprintf(stderr, "vlrMail: no button '%s' on the ribbon\n", qPrintable(id));
        return;
      }
      button->click();
    });
  if (quitAfterMs_ >= 0)
    QTimer::singleShot(quitAfterMs_, this, [this] {
      client_.MainWindow()->repaint();  // at least one whole picture of the window was drawn
      QApplication::closeAllWindows();
      QApplication::quit();
    });
}

void MailScript::Answer() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  // Rules are looked up by exact object name; since AddAnswer refuses an empty name, a dialog
  // without an object name never matches.
  const auto rule = answers_.find(modal->objectName());
  if (rule == answers_.end()) {
    // Said once, when it stays (a progress dialog goes by itself): a script that waits for
    // nobody should know what it waits for.
    if (modal != waiting_) {
      waiting_ = modal;
      waitingFor_.start();
      said_ = false;
    }
    // Example: a dialog that becomes modal at t=0 is reported on the first tick after 3000 ms, so
    // about 3.0 to 3.1 s later, and not again unless another dialog takes its place.
    if (said_ || waitingFor_.elapsed() < 3000) return;
    said_ = true;
    QStringList texts;
    for (QLabel* label : modal->findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
    for (QPlainTextEdit* edit : modal->findChildren<QPlainTextEdit*>()) texts << edit->toPlainText();
    // Only normal-echo line edits are collected, so password fields are never printed.
    for (QLineEdit* edit : modal->findChildren<QLineEdit*>())
      if (!edit->text().isEmpty() && edit->echoMode() == QLineEdit::Normal) texts << edit->text();
    std::fprintf(stderr, "vlrMail: a dialog waits for an answer: %s \"%s\": %s\n", qPrintable(modal->objectName()),
                 qPrintable(modal->windowTitle()), qPrintable(texts.join(" | ")));
    return;
  }
  // "Finish|Next >": the first of these that can be pressed now (a wizard goes page by page).
  for (const QString& wanted : rule->second.split('|')) {
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
      // Accelerator marks are dropped and case is ignored, so the button "&Yes" matches the rule
      // text "yes".
      if (button->text().remove('&').compare(wanted, Qt::CaseInsensitive) != 0) continue;
      // On a middle wizard page "Finish" is hidden or disabled, so "Next >" is pressed; on the
      // last page "Finish" is found first.
      if (!button->isVisibleTo(modal) || !button->isEnabled()) continue;
      std::printf("vlrMail: answered %s with %s\n", qPrintable(rule->first), qPrintable(wanted));
      std::fflush(stdout);
      button->click();
      // One click per tick; the page or dialog that follows is answered on a later tick.
      return;
    }
  }
}
