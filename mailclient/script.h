#pragma once
// What a script (a test, the demo without a screen) does in place of a person: presses ribbon
// buttons of the main window by id, answers dialogs by their object name with the text of a
// button, and ends the mail client after a while.
#include <QObject>
#include <QStringList>
#include <QElapsedTimer>
#include <QTimer>

#include <map>

class MailClient;

class MailScript : public QObject {
 public:
  explicit MailScript(MailClient& client);

  // "NAME=BUTTON": whenever a dialog named NAME shows, its button BUTTON ("Yes") is pressed.
  bool AddAnswer(const QString& rule);
  // Pressed in order once the main window is up, on the newest item window's ribbon when one is
  // open, else on the main window's.
  void AddPress(const QString& id) { presses_ << id; }
  // Before the presses: the main window shows this folder (by name), and this item opens.
  void ShowFolder(const QString& name) { folder_ = name; }
  void OpenItem(const QString& entryId) { item_ = entryId; }
  void QuitAfter(int seconds) { quitAfterMs_ = seconds * 1000; }
  // Begins: presses, answers, the end.
  void Start();

 private:
  void Answer();

  MailClient& client_;
  std::map<QString, QString> answers_;
  QStringList presses_;
  QString folder_, item_;
  int quitAfterMs_ = -1;
  QTimer watch_;
  QWidget* waiting_ = nullptr;  // the dialog without an answer, and since when
  QElapsedTimer waitingFor_;
  bool said_ = false;
};
