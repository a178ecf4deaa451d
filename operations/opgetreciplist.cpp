#include "operations/opgetreciplist.h"

#include "foundation/tempfile.h"
#include "foundation/xmldoc.h"

namespace {

constexpr const char* kAction = "GetRecipientList";

}  // namespace

OpGetRecipList::OpGetRecipList(std::string url, const CCredentials& credentials)
    : OpAttestra(std::move(url), credentials) {
  kind_ = "OpGetRecipList";
  progress_[0] = "Preparing Data";
  progress_[1] = "Connecting to Attestra";
  progress_[2] = "Requesting Recipient Data";
  progress_[3] = "Receiving Response";
  progress_[4] = "Confirming Result";
  progress_[5] = "Recipient Data Received";
  action_ = kAction;
  soapAction_ = "http://" + host_ + "/api/3.0/" + kAction;
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

// The request file normally goes once it is posted; after a failed transfer it would stay
// behind with the password in it.
OpGetRecipList::~OpGetRecipList() {
  if (bodyFromFile_ && !body_.empty()) RemoveTempFile(body_);
}

bool OpGetRecipList::PrepareData() {
  if (!recipient_) return false;
  // Both texts are escaped: an address is whatever the user typed.
  return BuildRequest([this](std::FILE* file) {
    return WriteElement("SenderAccountId", MarkupSafe(credentials_.accountId), file, false, false) == S_OK &&
           WriteElement("RecipientEmail", MarkupSafe(recipient_->Email), file, false, false) == S_OK;
  });
}

bool OpGetRecipList::ParseResponse() {
  CXMLDoc* doc = doc_.get();
  if (!doc) {
    result_ = E_FAIL;
    return false;
  }
  if ((result_ = doc->GotoNode("GetRecipientListResponse/GetRecipientListResult")) != S_OK) return false;
  std::string reserved;
  if (doc->GetSingleNodeValue("ReservedRecipientEmail", reserved) == S_OK && reserved == "true")
    recipient_->Reserved = 1;
  long count = 0;
  if (doc->GotoNode("RecipientName") != S_OK || doc->LoadNodesByName("RecipientName") != S_OK ||
      doc->GetNodeCount(count) != S_OK) {
    result_ = S_OK;  // no names is an answer too
    return true;
  }
  for (long i = 0; i < count; ++i) {
    std::string name;
    if (doc->GotoNodeAt(i) == S_OK && doc->GetSingleNodeValue(".", name) == S_OK && !name.empty())
      recipient_->Candidates.push_back(name);
  }
  result_ = S_OK;
  return true;
}
