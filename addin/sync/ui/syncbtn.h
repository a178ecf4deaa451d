#pragma once
// "AttestraSync-It" in the explorer: brings the receipts of the task folder on screen up to date
// with the service in the sync dialog, the selected ones, or all when none is selected.
// Refused while Outlook works offline. A contact folder's synchronisation is not built: the
// command does nothing there, as on any folder that is neither.
#include "addin/host/cmdbtn.h"

class CSyncBtn : public CCmdBtn {
 public:
  explicit CSyncBtn(com::ComPtr<IDispatch> application);

 protected:
  bool CanInvoke() override { return !IsOffline(true); }
  void OnClick() override;
  void ShowError(const std::string& text) override;
};
