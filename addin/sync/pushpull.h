#pragma once
// What the synchronisation does with one row: read it from its Outlook item, ask the service
// about its envelope, write what the service said into the receipt, and attach the signed copy.
// The requests are only made here (one at a time, the current request); whoever drives the
// synchronisation runs them. Every Outlook call is late-bound (CDispatcher).
#include <memory>
#include <string>

#include "model/syncitem.h"
#include "foundation/credentials.h"
#include "foundation/dispatcher.h"
#include "platform/com/dispatch.h"
#include "transport/webop.h"

class CEnvStat;
class CFinalPDF;

class CPushPull : public CDispatcher {
 public:
  // `application`: Outlook's Application; `credentials`: the login's; `url`: the API endpoint.
  CPushPull(com::ComPtr<IDispatch> application, CCredentials credentials, std::string url);
  virtual ~CPushPull();

  // The row's fields from its item: the user properties, the entry ID, and the subject and due
  // date (task mode) or name and address (contact mode).
  HRESULT LoadOneItem(CSyncItem& row, IDispatch* item);
  // "Attestra ID" and "Attestra PDF".
  HRESULT LoadUserProps(CSyncItem& row, IDispatch* item);

  // Make the status request, or the signed-PDF request, of the row's envelope the current
  // request. E_INVALIDARG when the row has no Attestra ID.
  HRESULT PullStatus(const CSyncItem& row);
  HRESULT PullPDF(const CSyncItem& row);
  // The same requests, not yet current; null when the row has no Attestra ID. The row must
  // outlive the request.
  std::unique_ptr<CWebSvrOp> StatusRequest(const CSyncItem& row) const;
  std::unique_ptr<CWebSvrOp> PdfRequest(const CSyncItem& row) const;

  // Writes the envelope's status into the receipt (opened by the row's entry ID when `item` is
  // null) and saves it: Complete, PercentComplete, Status, the subject's prefix for a declined
  // or voided envelope, and "eDecliners". At 100 percent the row's PDF is pending.
  HRESULT AbsorbStatus(IDispatch* item, CSyncItem& row, const CEnvStat& status);
  // Attaches the first document of the signed PDF to the receipt as "Signed Copy", sets
  // "Attestra PDF" and saves; the files it made go either way. The receipt stays as it was
  // when anything fails.
  HRESULT AttachSignedCopy(IDispatch* item, CSyncItem& row, CFinalPDF& pdf);

  CWebSvrOp* CurrentOp() const { return op_.get(); }

 protected:
  // The row's item, by its entry ID.
  HRESULT OpenItem(const CSyncItem& row, com::ComPtr<IDispatch>& item);
  void DropOp() { op_.reset(); }
  void SetCurrentOp(std::unique_ptr<CWebSvrOp> op) { op_ = std::move(op); }
  IDispatch* Namespace() const { return namespace_.Get(); }
  IDispatch* Application() const { return application_.Get(); }
  std::int32_t mode_ = 3;  // the folder's item type: 3 tasks, 2 contacts

 private:
  com::ComPtr<IDispatch> application_, namespace_;
  CCredentials credentials_;
  std::string url_;
  std::unique_ptr<CWebSvrOp> op_;
};

// The receipt's subject once its envelope was declined, or voided: the "Attestra: " or the
// declined prefix taken off (with its blank), the new prefix and one blank put in front, unless
// the subject already carries it.
std::string DeclinedSubject(const std::string& subject);
std::string VoidedSubject(const std::string& subject);
