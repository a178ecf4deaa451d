#pragma once
// The protocol object where the user may be asked: its login uses the remembered credentials
// when they still work and otherwise shows the login dialog (pre-filled, for a first login,
// with the mail profile user's SMTP address).

#include <QPointer>
#include <QWidget>

#include "operations/protocol.h"

class CProtocolUI : public CProtocol {
 public:
  explicit CProtocolUI(void* owner = nullptr);

  // 0 with the record filled, 1223 when the user cancels (the record's e-mail, password and
  // account id are then empty), or the connection's failure code.
  HRESULT Login(CCredentials& record, long flag = 0) override;

  // The login dialog's parent; none (or a window that has closed since): the active window.
  // The add-in's one protocol object outlives the window of the command that made it.
  void SetParentWindow(QWidget* parent) { parent_ = parent; }

 private:
  QPointer<QWidget> parent_;
};
