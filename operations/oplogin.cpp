#include "operations/oplogin.h"

#include "foundation/diaglog.h"
#include "foundation/xmldoc.h"
#include "foundation/xmlio.h"
#include "wire/servicenames.h"
#include "wire/soapnames.h"

OpLogin::OpLogin(std::string url) : CWebSvrOp(std::move(url)) {
  kind_ = "OpLogin";
  progress_[0] = "Preparing Data";
  progress_[1] = "Connecting to Attestra";
  progress_[2] = "Requesting Login";
  progress_[3] = "Receiving Response";
  progress_[4] = "Confirming Result";
  progress_[5] = "User Logged In";
  soapAction_ = std::string(attestra::kCredentialNamespace) + "/Login";
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

bool OpLogin::PrepareData() {
  if (credentials_.email.empty() || credentials_.password.empty()) return false;
  if (!UseResponseFile()) return false;
  const std::string password = XmlEscape(credentials_.password);
  const std::string loginName = std::string(attestra::kIntegratorKey) + MarkupSafe(credentials_.email);
  const std::string ns = attestra::kCredentialNamespace;
  std::string& b = body_;
  b = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + std::string(soapns::kEnvelope) + "\" xmlns:SOAP-ENC=\"" +
      soapns::kEncoding + "\" xmlns:xsi=\"" + soapns::kXsi + "\" xmlns:xsd=\"" + soapns::kXsd + "\" xmlns:m1=\"" +
      ns + "\">\n";
  b += "<SOAP-ENV:Body>\n";
  b += "<m:Login xmlns:m=\"" + ns + "\">\n";
  b += "<m:Email>" + loginName + "</m:Email>\n";
  b += "<m:Password>" + password + "</m:Password>\n";
  b += "</m:Login>\n";
  b += "</SOAP-ENV:Body>\n";
  b += "</SOAP-ENV:Envelope>\n";
  return true;
}

bool OpLogin::ParseResponse() {
  CXMLDoc* doc = doc_.get();
  if (!doc) {
    result_ = E_FAIL;
    return false;
  }
  if ((result_ = doc->GotoNode("LoginResponse/LoginResult")) != S_OK) return false;
  std::string success;
  result_ = doc->GetSingleNodeValue("Success", success);
  if (success != "true") {
    result_ = E_ACCESSDENIED;
    return false;
  }
  long count = 0;
  if ((result_ = doc->GotoNode("Accounts")) != S_OK) return false;
  if ((result_ = doc->LoadNodesByName("Account")) != S_OK) return false;
  if ((result_ = doc->GetNodeCount(count)) != S_OK) return false;

  // Accounts that cannot be read are passed over (and noted in the log): one broken entry
  // after the matching one must not cost the login. The last readable match wins.
  bool matched = false;
  bool unreadableMatch = false;
  for (long i = 0; i < count; ++i) {
    if ((result_ = doc->GotoNodeAt(i)) != S_OK) return false;
    std::string email, accountId, accountName, userId;
    if (doc->GetSingleNodeValue("Email", email) != S_OK) {
      DiagLog().CommentNumber("OpLogin::ParseResponse: account %d has no readable Email; passed over", i + 1);
      continue;
    }
    if (email != credentials_.email) continue;
    if (doc->GetSingleNodeValue("AccountID", accountId) != S_OK ||
        doc->GetSingleNodeValue("AccountName", accountName) != S_OK) {
      DiagLog().CommentNumber("OpLogin::ParseResponse: account %d lacks AccountID or AccountName; passed over", i + 1);
      unreadableMatch = true;
      continue;
    }
    // No request carries the user id: an account without one is still usable.
    if (doc->GetSingleNodeValue("UserID", userId) != S_OK)
      DiagLog().CommentNumber("OpLogin::ParseResponse: account %d has no UserID", i + 1);
    credentials_.accountId = accountId;
    credentials_.accountName = accountName;
    credentials_.userId = userId;
    matched = true;
  }
  result_ = S_OK;
  if (matched) return true;
  if (unreadableMatch) {
    // The account is there but its ids cannot be read: an answer we cannot use, not a refusal.
    result_ = E_FAIL;
    faultString_ = "The service's answer names the account of " + credentials_.email +
                   " without a readable AccountID or AccountName.";
    DiagLog().Error("OpLogin::ParseResponse: the matching account cannot be read");
    return false;
  }
  // Without an account of exactly this e-mail address there are no ids to work with: a
  // refusal, said in words the user can act on.
  result_ = E_ACCESSDENIED;
  faultString_ = "No Attestra account was found for the e-mail address " + credentials_.email + ".";
  DiagLog().Error("OpLogin::ParseResponse: no account for the login e-mail address");
  return false;
}
