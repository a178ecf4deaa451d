#pragma once
// The contacts' synchronisation on screen: a status line, the people (action, name, e-mail) as
// they are decided and worked, the conflicts and failures with their reasons in a tool tip, and
// Close once done. One request a turn of the event loop, so that the window stays alive.
#include <QDialog>
#include <QTimer>

#include <map>

#include "addin/sync/contactsync.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CDlgContactSync : public QDialog, public CContactSync {
 public:
  CDlgContactSync(QWidget* owner, com::ComPtr<IDispatch> application, CCredentials credentials, std::string url);

  // What to synchronise: the contact folder and the selection (null: all).
  void SetContacts(com::ComPtr<IDispatch> folder, com::ComPtr<IDispatch> selection);

 protected:
  void showEvent(QShowEvent* e) override;
  void RowChanged(const CSyncItem& row) override;
  void ShowStatus(const std::string& text) override;
  void AllDone() override;

 private:
  void Turn();

  com::ComPtr<IDispatch> folder_, selection_;
  std::map<const CSyncItem*, QTreeWidgetItem*> items_;
  QLabel* status_;
  QTreeWidget* list_;
  QPushButton* close_;
  QTimer timer_;
  bool started_ = false;
};
