/*
 * Keeps Outlook receipt items in step with the state of their envelopes on the service. Loading
 * reads an item's entry id and the service ids kept as user properties. Depending on mode_, it
 * also reads the subject and due date, or the name and address. PullStatus and PullPDF only make a
 * request current in op_. AbsorbStatus writes a returned status into the item's completion, task
 * status, subject and user properties, and AttachSignedCopy adds the signed PDF unless the item
 * already records one. The subject helpers rewrite a subject for a declined or voided envelope
 * without stacking prefixes.
 */
#include "addin/sync/pushpull.h"

#include <cctype>

#include <ctime>

#include "addin/receipts/receipt.h"
#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "foundation/tempfile.h"
#include "operations/envstat.h"
#include "operations/finalpdf.h"
#include "operations/opreqpdf.h"
#include "operations/opreqstat.h"
#include "platform/outlook/codes.h"

namespace {

// Outlook's numbers, as the object model takes them.
using outlook::olByValue;
using outlook::olTaskComplete;
using outlook::olTaskDeferred;
using outlook::olTaskInProgress;
using outlook::olTaskItem;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The text after `prefix` and one blank that follows it.
std::string After(const std::string& text, const std::string& prefix) {
  // Callers check StartsWith first, so the text is at least as long as the prefix.
  std::string rest = text.substr(prefix.size());
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

std::string AttestraPrefix() { return ResText(ids::kAttestra) + ": "; }

// "%m/%d/%Y" of an automation date in local time; Outlook's "no date" shows empty.
std::string DueDateText(const com::Variant& value) {
  double date = 0;
  // An empty or non-date value gives "Invalid DateTime" rather than an empty string, so it stays
  // distinct from no date.
  if (value.IsEmpty() || FAILED(value.ToDate(date))) return "Invalid DateTime";
  const std::time_t t = com::TimeFromOleDate(date);
  std::tm tm{};
  char text[32];
  // strftime returns 0 when the text does not fit the buffer, and that also gives the invalid
  // text.
  if (!gmtime_r(&t, &tm) || std::strftime(text, sizeof text, "%m/%d/%Y", &tm) == 0) return "Invalid DateTime";
  return std::string(text) == "01/01/4501" ? std::string() : std::string(text);
}

}  // namespace

std::string DeclinedSubject(const std::string& subject) {
  const std::string prefix = ResText(ids::kDeclinedPrefix);
  if (subject.find(ResText(ids::kVoidedPrefix)) != std::string::npos) return subject;  // voided is final
  // The service prefix is dropped and the declined prefix put in its place, so "P: Offer" becomes
  // "D Offer" for service prefix "P: " and declined text D. A subject already holding D is kept as
  // it is.
  std::string rest = StartsWith(subject, AttestraPrefix()) ? subject.substr(AttestraPrefix().size()) : subject;
  return rest.find(prefix) != std::string::npos ? rest : prefix + " " + rest;
}

std::string VoidedSubject(const std::string& subject) {
  const std::string prefix = ResText(ids::kVoidedPrefix);
  std::string rest = subject;
  // A declined subject loses its declined prefix, so a voided envelope shows only the voided one.
  if (StartsWith(rest, AttestraPrefix()))
    rest = rest.substr(AttestraPrefix().size());
  else if (StartsWith(rest, ResText(ids::kDeclinedPrefix)))
    rest = After(rest, ResText(ids::kDeclinedPrefix));  // its blank too: one blank after the new prefix
  return rest.find(prefix) != std::string::npos ? rest : prefix + " " + rest;
}

CPushPull::CPushPull(com::ComPtr<IDispatch> application, CCredentials credentials, std::string url)
    : application_(std::move(application)), credentials_(std::move(credentials)), url_(std::move(url)) {
  CallMethod(application_.Get(), "GetNamespace", {com::Variant("MAPI")}, namespace_);
}

CPushPull::~CPushPull() = default;

HRESULT CPushPull::LoadUserProps(CSyncItem& row, IDispatch* item) {
  GetUserProp(item, receiptprop::kId, row.attestraId);
  GetUserProp(item, receiptprop::kPdf, row.attestraPdf);
  // The result is always S_OK; failures of the property reads are not passed on.
  return S_OK;
}

HRESULT CPushPull::LoadOneItem(CSyncItem& row, IDispatch* item) {
  LoadUserProps(row, item);
  // Only a missing EntryID fails the load, because OpenItem later finds the item by it.
  if (const HRESULT hr = GetProp(item, "EntryID", row.entryId); FAILED(hr)) return hr;
  // For tasks the subject and due date fill the row; for other items the subject becomes the name,
  // along with the address.
  if (mode_ == olTaskItem) {
    GetProp(item, "Subject", row.subject);
    com::Variant due;
    GetProp(item, "DueDate", due);
    row.dueDate = DueDateText(due);
  } else {
    GetProp(item, "Subject", row.name);
    GetProp(item, "Email1Address", row.email);
  }
  return S_OK;
}

std::unique_ptr<CWebSvrOp> CPushPull::StatusRequest(const CSyncItem& row) const {
  // Without a service id there is no request, and PullStatus reports that as E_INVALIDARG.
  if (row.attestraId.empty()) return nullptr;
  auto op = std::make_unique<OpReqStat>(url_, credentials_);
  op->SetEnvelopeId(&row.attestraId);
  return op;
}

std::unique_ptr<CWebSvrOp> CPushPull::PdfRequest(const CSyncItem& row) const {
  if (row.attestraId.empty()) return nullptr;
  auto op = std::make_unique<OpReqPDF>(url_, credentials_);
  op->EnvelopeID = row.attestraId;
  return op;
}

HRESULT CPushPull::PullStatus(const CSyncItem& row) {
  // The current request is replaced, and emptied when the row has no id.
  op_ = StatusRequest(row);
  return op_ ? S_OK : E_INVALIDARG;
}

HRESULT CPushPull::PullPDF(const CSyncItem& row) {
  op_ = PdfRequest(row);
  return op_ ? S_OK : E_INVALIDARG;
}

HRESULT CPushPull::OpenItem(const CSyncItem& row, com::ComPtr<IDispatch>& item) {
  return CallMethod(namespace_.Get(), "GetItemFromID", {com::Variant(row.entryId)}, item);
}

HRESULT CPushPull::AbsorbStatus(IDispatch* item, CSyncItem& row, const CEnvStat& status) {
  if (row.attestraId.empty()) return E_INVALIDARG;
  com::ComPtr<IDispatch> opened;
  // A caller without the item open passes null. The item is then opened by entry id and held only
  // for this call.
  if (!item) {
    if (const HRESULT hr = OpenItem(row, opened); FAILED(hr)) return hr;
    item = opened.Get();
  }
  // Values above 100 are clamped, so 120 counts as complete. Reaching 100 also marks the signed
  // PDF as due.
  const std::int32_t percent = std::min<std::int32_t>(status.PercentComplete, 100);
  if (percent == 100) row.pdfPending = true;
  PutProp(item, "Complete", com::Variant(percent == 100));
  PutProp(item, "PercentComplete", com::Variant(percent));
  // What changed since the last sync, in words; a receipt starts as sent.
  std::string before;
  // A receipt without a stored status counts as "Sent", so a first sync that finds "Sent" records
  // no change.
  if (FAILED(GetUserProp(item, receiptprop::kStatus, before)) || before.empty()) before = "Sent";
  if (before != status.Status) {
    std::string said;
    // The decliners become the change, for example "declined by Ann: busy; Bob". Without any, the
    // new status in lower case is the change.
    for (const CRecip& r : status.Recipients)
      if (r.Status == "Declined")
        said += (said.empty() ? "declined by " : "; ") + (r.Name.empty() ? r.Email : r.Name) +
                (r.DeclineReason.empty() ? "" : ": " + r.DeclineReason);
    if (said.empty()) {
      said = status.Status;
      for (char& c : said) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    row.changes = said;
  }
  // What `vlr envelopes` shows without asking the service again.
  SetUserProp(item, receiptprop::kStatus, status.Status, true, false);
  SetUserProp(item, receiptprop::kWaiting, status.WaitingFor(), true, false);

  // One declining recipient is enough to treat the envelope as declined, even when the envelope's
  // own status differs.
  bool declined = status.Status == "Declined";
  std::string decliners;
  for (const CRecip& r : status.Recipients) {
    if (r.Status != "Declined") continue;
    declined = true;
    if (r.Name.empty()) continue;
    // A decliner without a name still makes the envelope declined but is left out of the stored
    // list.
    decliners += ResFill(ids::kDecliner, {r.Name, r.DeclineReason}) + "; ";
  }
  const bool voided = status.Status == "Voided";
  // Voided or declined outranks completion, so a voided envelope at 100 percent is deferred, not
  // complete.
  const int taskStatus = voided || declined ? olTaskDeferred : percent == 100 ? olTaskComplete : olTaskInProgress;
  PutProp(item, "Status", com::Variant(taskStatus));
  row.outcome = voided     ? CSyncItem::Outcome::Voided
                : declined ? CSyncItem::Outcome::Declined
                : percent == 100 ? CSyncItem::Outcome::Completed
                                 : CSyncItem::Outcome::InProgress;
  if (voided || declined) {
    std::string subject;
    if (SUCCEEDED(GetProp(item, "Subject", subject))) {
      const std::string changed = voided ? VoidedSubject(subject) : DeclinedSubject(subject);
      // The subject is written only when it changes, so repeated syncs leave it as it is.
      if (changed != subject) PutProp(item, "Subject", com::Variant(changed));
    }
    if (!voided && !decliners.empty()) SetUserProp(item, receiptprop::kDecliners, decliners, true, false);
  }
  // Only Save's result is returned; the property writes before it are not checked.
  return CallMethod(item, "Save");
}

HRESULT CPushPull::AttachSignedCopy(IDispatch* item, CSyncItem& row, CFinalPDF& pdf) {
  if (row.attestraId.empty()) return E_INVALIDARG;
  com::ComPtr<IDispatch> opened;
  if (!item) {
    if (const HRESULT hr = OpenItem(row, opened); FAILED(hr)) return hr;
    item = opened.Get();
  }
  // Another sync (another process, or the add-in's) may have attached it meanwhile: once is enough.
  std::string attached;
  if (SUCCEEDED(GetUserProp(item, receiptprop::kPdf, attached)) && !attached.empty()) {
    row.attestraPdf = attached;
    return S_OK;
  }
  std::string path;
  if (MakeTempFile("Signed Copy %s.pdf", path) != ERROR_SUCCESS) return E_FAIL;
  // Attached means copied into the item: the file is not needed afterwards, whatever happens.
  struct Gone {
    const std::string& path;
    ~Gone() { RemoveTempFile(path); }
  } gone{path};
  if (!pdf.DecodeTo(path)) {
    DiagLog().CommentText("AttachSignedCopy: the signed copy of %s could not be written", row.attestraId.c_str());
    return E_FAIL;
  }
  com::ComPtr<IDispatch> attachments;
  std::int32_t count = 0;
  if (const HRESULT hr = GetProp(item, "Attachments", attachments); FAILED(hr)) return hr;
  GetProp(attachments.Get(), "Count", count);
  // Position count + 1 puts the signed copy after the existing attachments.
  if (const HRESULT hr = CallMethod(attachments.Get(), "Add",
                                    {com::Variant(path), com::Variant(olByValue), com::Variant(count + 1),
                                     com::Variant("Signed Copy")});
      FAILED(hr))
    return hr;
  // The stored path is the marker checked at the top of this method on later calls.
  if (const HRESULT hr = SetUserProp(item, receiptprop::kPdf, path, true, false); FAILED(hr)) return hr;
  if (const HRESULT hr = CallMethod(item, "Save"); FAILED(hr)) return hr;
  // The note is added to any change AbsorbStatus already recorded for the row.
  row.changes += row.changes.empty() ? "signed copy attached" : ", signed copy attached";
  row.attestraPdf = path;
  return S_OK;
}
