#include "operations/opgetauthtoken.h"

#include "foundation/tempfile.h"
#include "foundation/xmldoc.h"
#include "wire/servicenames.h"

namespace {

constexpr const char* kAction = "GetAuthenticationToken";

}  // namespace

OpGetAuthToken::OpGetAuthToken(std::string url, const CCredentials& credentials)
    : OpAttestra(std::move(url), credentials) {
  kind_ = "OpGetAuthToken";
  progress_[0] = "Preparing Data";
  progress_[1] = "Connecting to Attestra";
  progress_[2] = "Requesting Templates";
  progress_[3] = "Receiving Response";
  progress_[4] = "Confirming Result";
  progress_[5] = "Token Received";
  action_ = kAction;
  // A fixed value under the Credential namespace, whatever the configured host.
  soapAction_ = std::string(attestra::kCredentialNamespace) + "/" + kAction;
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

// The request file normally goes once it is posted; after a failed transfer it would stay
// behind with the password in it.
OpGetAuthToken::~OpGetAuthToken() {
  if (bodyFromFile_ && !body_.empty()) RemoveTempFile(body_);
}

bool OpGetAuthToken::PrepareData() {
  if (!envelopeId_ || envelopeId_->empty()) return false;
  token_.clear();
  return BuildRequest([this](std::FILE* file) {
    return WriteElement("GoToEnvelopeID", MarkupSafe(*envelopeId_), file, false, false) == S_OK;
  });
}

bool OpGetAuthToken::ParseResponse() {
  CXMLDoc* doc = doc_.get();
  if (!doc) {
    result_ = E_FAIL;
    return false;
  }
  if ((result_ = doc->GotoNode("GetAuthenticationTokenResponse")) != S_OK) return false;
  if ((result_ = doc->GetSingleNodeValue("GetAuthenticationTokenResult", token_)) != S_OK) {
    token_.clear();
    return false;
  }
  return true;
}
