#pragma once
// A blueprint handed to another user by mail: a new mail item with the fixed subject and body,
// the blueprint file attached (enciphered with the "CryptoKey" setting when one is set), shown
// in the mail client for the user to address and send.
#include <string>

#include "platform/win/hresult.h"

class CBlueMailer {
 public:
  // Mails the blueprint file at `path` under the display name `name`. S_OK once the mail
  // client shows the mail; otherwise `Failure` says what went wrong, and `DisplayFailed` tells
  // that only the showing failed (the mail waits in Drafts).
  HRESULT Send(const std::string& path, const std::string& name);

  std::string Failure;
  bool DisplayFailed = false;
};
