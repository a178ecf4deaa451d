#pragma once
// "AttestraSync-It" in the explorer: brings the receipts of the task folder on screen up to date
// with the service in the sync dialog, or a contact folder's contacts in step with the account's
// address book; the selected ones, or all when none is selected. Refused while Outlook works
// offline; nothing happens on a folder of any other kind.
#include "addin/host/cmdbtn.h"
#include "foundation/credentials.h"

class CSyncBtn : public CCmdBtn {
 public:
  explicit CSyncBtn(com::ComPtr<IDispatch> application);

 protected:
  bool CanInvoke() override { return !IsOffline(true); }
  void OnClick() override;
  void ShowError(const std::string& text) override;

 private:
  bool LogIn(CCredentials& record);
  void SyncContacts(com::ComPtr<IDispatch> explorer, com::ComPtr<IDispatch> folder);
};
