/*
 * Answers the credential service's Login operation. It checks the SOAPAction and the operation,
 * strips the integrator key off the front of the login name, and collects every stored account
 * with the remaining e-mail whose password matches. The reply always carries Success and an
 * Accounts list. ErrorMessage is added only when no account matched.
 */
#include "service-sim/credential.h"

#include <string_view>

#include "service-sim/soapfault.h"
#include "service-sim/soaprequest.h"
#include "service-sim/xmltext.h"
#include "wire/servicenames.h"

namespace sim {
namespace {

std::string AccountElement(const Account& a) {
  std::string s = "<Account>\n";
  s += XmlElementLine("AccountID", a.accountId);
  s += XmlElementLine("AccountName", a.accountName);
  s += XmlElementLine("Email", a.email);
  s += XmlElementLine("UserID", a.userId);
  s += "</Account>\n";
  return s;
}

}  // namespace

SoapReply CredentialEndpoint::Handle(const ServiceRequest& request) {
  const std::string ns = attestra::kCredentialNamespace;
  // A request with no SOAPAction passes this check. Any other value must be exactly the namespace
  // followed by "/Login".
  if (!request.soapAction.empty() && request.soapAction != ns + "/Login")
    throw SoapFault(faultcode::kClient, "Unknown SOAPAction \"" + request.soapAction + "\".");
  auto document = XmlDocument::ParseFile(request.bodyFile, request.textFileStem);
  SoapEnvelope envelope = SoapEnvelope::Read(*document, {});
  const XmlElement& op = *envelope.operation;
  if (!op.Is(ns, "Login"))
    throw SoapFault(faultcode::kClient, "Unknown operation \"" + op.name + "\" (" + op.ns + ").");

  // The login name is the integrator key followed directly by the e-mail address.
  std::string loginName = op.ChildText(ns, "Email");
  std::string password = op.ChildText(ns, "Password");
  std::string_view key = attestra::kIntegratorKey;
  std::vector<Account> granted;
  // The name must be strictly longer than the key, so a name that is only the key grants nothing.
  // The prefix comparison is exact and case-sensitive.
  if (loginName.size() > key.size() && loginName.compare(0, key.size(), key) == 0) {
    // One e-mail may belong to several accounts, each with its own password. Only those whose
    // password matches are listed.
    for (Account& a : store_.AccountsByEmail(loginName.substr(key.size())))
      if (a.password == password) granted.push_back(std::move(a));
  }

  std::string result;
  result += XmlElementLine("Success", granted.empty() ? "false" : "true");
  if (granted.empty())
    result += XmlElementLine("ErrorMessage", "The user name or password is incorrect.");
  // The Accounts element is written even when it is empty.
  result += "<Accounts>\n";
  for (const Account& a : granted) result += AccountElement(a);
  result += "</Accounts>\n";
  return EnvelopeReply(ResultElement(ns, "Login", result));
}

}  // namespace sim
