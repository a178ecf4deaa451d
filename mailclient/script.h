#pragma once
// What a script (a test, the demo without a screen) does in place of a person: presses ribbon
// buttons of the main window by id, answers dialogs by their object name with the text of a
// button, and ends the mail client after a while.
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <map>

class MailClient;

class MailScript : public QObject {
 public:
  explicit MailScript(MailClient& client);

  // "NAME=BUTTON": whenever a dialog named NAME shows, its button BUTTON ("Yes") is pressed.
  bool AddAnswer(const QString& rule);
  // Pressed in order once the main window is up.
  void AddPress(const QString& id) { presses_ << id; }
  void QuitAfter(int seconds) { quitAfterMs_ = seconds * 1000; }
  // Begins: presses, answers, the end.
  void Start();

 private:
  void Answer();

  MailClient& client_;
  std::map<QString, QString> answers_;
  QStringList presses_;
  int quitAfterMs_ = -1;
  QTimer watch_;
};
