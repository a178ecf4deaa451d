/*
 * Asks for the status of one envelope and fills status_ with the envelope's status and one CRecip
 * per complete recipient status. The envelope id is read through envelopeId_ when the request is
 * written, so the pointer must be set and point to a non-empty id before PrepareData.
 * ParseResponse clears the recipient list and the percentage first, so a run after an earlier one
 * does not add to its recipients.
 */
#include "operations/opreqstat.h"

#include <cstdlib>

#include "foundation/diaglog.h"
#include "foundation/tempfile.h"
#include "foundation/xmldoc.h"

namespace {

constexpr const char* kAction = "RequestStatus";

}  // namespace

OpReqStat::OpReqStat(std::string url, const CCredentials& credentials) : OpAttestra(std::move(url), credentials) {
  kind_ = "OpReqStat";
  progress_[0] = "Preparing Data";
  progress_[1] = "Connecting to Attestra";
  progress_[2] = "Requesting Templates";
  progress_[3] = "Receiving Response";
  progress_[4] = "Confirming Result";
  progress_[5] = "Token Received";
  action_ = kAction;
  soapAction_ = "http://" + host_ + "/api/3.0/" + kAction;
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

// The request file normally goes once it is posted; after a failed transfer it would stay
// behind with the password in it.
OpReqStat::~OpReqStat() {
  if (bodyFromFile_ && !body_.empty()) RemoveTempFile(body_);
}

bool OpReqStat::PrepareData() {
  // Fails without setting result_.
  if (!envelopeId_ || envelopeId_->empty()) return false;
  // The id may come from a receipt's user property that anybody can edit: escaped like every
  // other text of the request.
  return BuildRequest([this](std::FILE* file) {
    return WriteElement("EnvelopeID", MarkupSafe(*envelopeId_), file, false, false) == S_OK;
  });
}

bool OpReqStat::ParseResponse() {
  CXMLDoc* doc = doc_.get();
  if (!doc) {
    result_ = E_FAIL;
    return false;
  }
  // Reset before any check, so a failed parse leaves no recipients from a previous run; Status
  // itself changes only when it is read.
  status_.Recipients.Clear();
  status_.PercentComplete = 0;
  if ((result_ = doc->GotoNode("RequestStatusResponse/RequestStatusResult")) != S_OK) return false;
  if ((result_ = doc->GetSingleNodeValue("Status", status_.Status)) != S_OK) return false;
  // An answer without RecipientStatuses succeeds with an empty list and PercentComplete 0.
  if (doc->GotoNode("RecipientStatuses") != S_OK) {
    result_ = S_OK;
    return true;
  }
  long count = 0;
  if ((result_ = doc->LoadNodesByName("RecipientStatus")) != S_OK) return false;
  if ((result_ = doc->GetNodeCount(count)) != S_OK) return false;
  for (long i = 0; i < count; ++i) {
    if ((result_ = doc->GotoNodeAt(i)) != S_OK) return false;
    auto recipient = std::make_unique<CRecip>();
    // UserName, Email and Status are required; a recipient lacking any of them is logged with its
    // 1-based position and left out.
    if (doc->GetSingleNodeValue("UserName", recipient->Name) != S_OK ||
        doc->GetSingleNodeValue("Email", recipient->Email) != S_OK ||
        doc->GetSingleNodeValue("Status", recipient->Status) != S_OK) {
      DiagLog().CommentNumber("OpReqStat::ParseResponse: recipient status %d is incomplete; skipped", i + 1);
      continue;
    }
    // Optional fields whose read results are ignored.
    doc->GetSingleNodeValue("DeclineReason", recipient->DeclineReason);
    doc->GetSingleNodeValue("Type", recipient->Type);
    // Sequence is the leading decimal number of RoutingOrder: "3" gives 3, and text without
    // leading digits gives 0; the text itself is kept as well.
    if (doc->GetSingleNodeValue("RoutingOrder", recipient->RoutingOrder) == S_OK)
      recipient->Sequence = static_cast<std::int32_t>(std::strtol(recipient->RoutingOrder.c_str(), nullptr, 10));
    status_.Recipients.Append(std::move(recipient));
  }
  // Receives the count of all RecipientStatus nodes, skipped ones included.
  status_.ComputePercent(static_cast<std::int32_t>(count));
  result_ = S_OK;
  return true;
}
