/*
 * Logs in with the user in the loop. Remembered credentials are tried silently first. The login
 * dialog runs only when none are stored or they are refused.
 */
#include "operations/ui/protocolui.h"

#include <QApplication>

#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "operations/ui/dlglogin.h"
#include "operations/mail/identity.h"

CProtocolUI::CProtocolUI(void* owner) : CProtocol(owner) {}

HRESULT CProtocolUI::Login(CCredentials& record, long flag) {
  LogBlock block("CProtocolUI::Login");
  // These fields are cleared first, so every return other than success leaves them empty, a
  // connection failure included.
  record.email.clear();
  record.password.clear();
  record.accountId.clear();
  if (const HRESULT hr = ConnectCredentialEndpoint(); FAILED(hr)) return hr;

  CDlgLogin dialog(TheApi(), parent_ ? parent_.data() : QApplication::activeWindow());
  DiagLog().Comment("Fetching Credentials");
  // The caller's record changes only when a login succeeds.
  CCredentials known = record;
  const bool stored = CConfig().GetCredentials(known) == S_OK;
  if (!stored) {
    DiagLog().Comment("Didn't find Credentials");
    std::string displayName, email;
    if (CIdentity().IdentifyUser("SMTP", displayName, email) == S_OK) known.email = email;
  }
  dialog.SetCredentials(known);

  // Only stored credentials are tried silently. An address taken from the mail profile only
  // pre-fills the dialog.
  if (stored && CProtocol::Login(known, flag) == S_OK) {
    record = known;
    return S_OK;
  }
  if (dialog.exec() != QDialog::Accepted) return ERROR_CANCELLED;

  DiagLog().Comment("User Logged In");
  record = dialog.Credentials();
  // Credentials are saved only when the user ticked Remember, and only after a successful login
  // from the dialog.
  if (dialog.Remember()) {
    DiagLog().Comment("Saving Credentials");
    CConfig().SetCredentials(record);
  }
  return S_OK;
}
