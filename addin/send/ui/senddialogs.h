#pragma once
// The send command's questions as the add-in asks them: in the mail client's windows, with the
// dialogs of the send (the unsupported attachments, the document's source, the progress) and
// the add-in's one interactive protocol object for the log-in.
#include <QWidget>

#include "addin/send/sendbtn.h"

class CSendDialogs : public CSendPrompts {
 public:
  // `application`: the mail client's; the dialogs take its compose window as their parent.
  explicit CSendDialogs(com::ComPtr<IDispatch> application);

  bool SendAgain(const std::string& earlier) override;
  bool LeaveOut(const std::vector<std::string>& rejected, bool& dontWarnAgain) override;
  std::optional<long> DocumentSource(bool& always) override;
  bool Login(CCredentials& record, std::string& endpoint) override;
  void Run(OpSendDoc& op, bool& cancelled) override;
  void Error(const std::string& text) override;
  HRESULT Wizard(CSendDraft& draft, std::int32_t documentCount, const CCredentials& record, SendRoad& road) override;
  bool ConfirmBroadcast(const OpSendDoc& op) override;
  bool RunSteps(CStepList& steps) override;

 private:
  QWidget* Owner() const;
  com::ComPtr<IDispatch> application_;
};
