/*
 * Implements the API operations that RegisterApiOperations binds to the endpoint. Each handler
 * reads its parameters from the body element's children in the service namespace and checks them
 * against the authenticated account. It then reads or changes state through a short-lived helper
 * built on the shared store, such as EnvelopeLife, TemplateStore or AddressBook. Finally it writes
 * the result markup as text for ApiResultReply or ApiTextReply. Bad input becomes a Client
 * SoapFault and ends the call. Envelopes and templates of other accounts are reported as not
 * found.
 */
#include "service-sim/apioperations.h"

#include <chrono>

#include "service-sim/accountsettings.h"
#include "service-sim/addressbook.h"
#include "service-sim/editing.h"
#include "service-sim/enveloperequest.h"
#include "service-sim/envelopestore.h"
#include "service-sim/knownnames.h"
#include "service-sim/lifecycle.h"
#include "service-sim/soapfault.h"
#include "service-sim/templatestore.h"
#include "service-sim/xmltext.h"
#include "wire/servicenames.h"

namespace sim {
namespace {

constexpr std::string_view kNs = attestra::kApiNamespace;

// Strips spaces, tabs, CR and LF from both ends, so "  a b\n" becomes "a b". A string made only of
// these characters gives an empty result.
std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// AccountId (with a lower-case d) names the account whose settings are asked for.
SoapReply GetAccountSettingsList(ApiCall& call) {
  // A missing element and one that holds only whitespace get the same fault.
  const XmlElement* id = call.operation.Child(kNs, "AccountId");
  if (!id || Trim(id->text).empty()) throw SoapFault(faultcode::kClient, "The request has no AccountId.");
  // The value is compared after trimming, so " 42 " matches account "42"; any other id is refused.
  if (Trim(id->text) != call.account.accountId)
    throw SoapFault(faultcode::kClient, "The AccountId \"" + Trim(id->text) +
                                            "\" is not the account of the authenticated user (" +
                                            call.account.accountId + ").");
  // Settings appear in the order AccountSettings::Get returns them. An account with no settings
  // still gets an empty AccountSettings wrapper.
  std::string result = "<AccountSettings>\n";
  for (const AccountSetting& s : AccountSettings(call.store).Get(call.account.accountId)) {
    result += "<AccountSetting>\n";
    result += XmlElementLine("Name", s.name);
    result += XmlElementLine("Value", s.value);
    result += "</AccountSetting>\n";
  }
  result += "</AccountSettings>\n";
  return ApiResultReply(call.operation.name, result);
}

SoapReply CreateEnvelope(ApiCall& call) {
  // The request is read with the caller's account id, and the store receives the whole account
  // record.
  EnvelopeRequest request = ReadEnvelopeRequest(call.operation, call.account.accountId);
  CreatedEnvelope created = EnvelopeStore(call.store, call.dataDir).Create(request, call.account);
  std::string result = XmlElementLine("EnvelopeID", created.envelopeId);
  result += XmlElementLine("Status", created.status);
  result += XmlElementLine("StatusDateTime", created.time);
  return ApiResultReply(call.operation.name, result);
}

// An envelope id the request names (empty when it names none). One too long to be kept in
// memory is no id of any envelope: said so, not taken for a missing one.
std::string NamedId(const ApiCall& call, const char* element) {
  // A non-empty textFile means the value was kept in a file instead of in text. It is reported
  // before trimming so an oversized id is not mistaken for a missing one.
  const XmlElement* id = call.operation.Child(kNs, element);
  if (id && !id->textFile.empty())
    throw SoapFault(faultcode::kClient, "The " + std::string(element) + " is " + std::to_string(id->textSize) +
                                            " bytes long; no envelope has such an id.");
  // A missing element yields an empty string; each caller decides whether that is a fault.
  return id ? Trim(id->text) : std::string();
}

// The envelope the request names, when it is one of the caller's account; a fault otherwise
// (another account's envelope is as unknown as one that does not exist).
EnvelopeState OwnEnvelope(ApiCall& call) {
  const std::string envelopeId = NamedId(call, "EnvelopeID");
  if (envelopeId.empty()) throw SoapFault(faultcode::kClient, "The request has no EnvelopeID.");
  // State is looked up by id alone; ownership is checked on the next line.
  std::optional<EnvelopeState> state = EnvelopeLife(call.store, call.dataDir).State(envelopeId);
  // One message covers both a missing envelope and another account's envelope, so the reply does
  // not reveal whether the id exists.
  if (!state || state->accountId != call.account.accountId)
    throw SoapFault(faultcode::kClient, "The envelope \"" + envelopeId + "\" was not found.");
  return *state;
}

SoapReply RequestStatus(ApiCall& call) {
  const EnvelopeState state = OwnEnvelope(call);
  std::string result = XmlElementLine("EnvelopeID", state.envelopeId);
  result += XmlElementLine("Status", state.status);
  result += XmlElementLine("StatusChangedDateTime", state.changed);
  result += "<RecipientStatuses>\n";
  // Writes one RecipientStatus per party, in the order state.parties holds them.
  for (const SigningParty& p : state.parties) {
    result += "<RecipientStatus>\n";
    result += XmlElementLine("Type", p.type);
    result += XmlElementLine("Email", p.email);
    result += XmlElementLine("UserName", p.userName);
    result += XmlElementLine("RoutingOrder", p.routingOrder);
    result += XmlElementLine("Sent", p.mailed);
    result += XmlElementLine("Delivered", p.delivered);
    result += XmlElementLine("Signed", p.signed_);
    result += XmlElementLine("Declined", p.declined);
    result += XmlElementLine("DeclineReason", p.declineReason);
    result += XmlElementLine("Status", p.status);
    result += "</RecipientStatus>\n";
  }
  result += "</RecipientStatuses>\n";
  return ApiResultReply(call.operation.name, result);
}

// The signed PDF's Base64 text is made from the file while the answer goes out: flat memory
// whatever the size.
SoapReply RequestPDF(ApiCall& call) {
  const EnvelopeState state = OwnEnvelope(call);
  // The exact string "Completed" is required. Any other status, including an empty one, is refused
  // as a Client fault.
  if (state.status != "Completed")
    throw SoapFault(faultcode::kClient, "The envelope \"" + state.envelopeId + "\" is " + state.status +
                                            ": only a completed envelope has a signed PDF.");
  const std::optional<std::filesystem::path> pdf = EnvelopeLife(call.store, call.dataDir).SignedPdf(state.envelopeId);
  // The envelope is completed but its file is missing, so this is reported as a Server fault, not
  // a Client fault.
  if (!pdf) throw SoapFault(faultcode::kServer, "The signed PDF cannot be had.");
  // The full reply is built once with a marker where the Base64 text belongs. It is then split at
  // the marker.
  const SoapReply whole = ApiResultReply(call.operation.name, "<EnvelopeID>" + XmlEscape(state.envelopeId) +
                                                                   "</EnvelopeID>\n<PDFBytes>\n@@PDF@@</PDFBytes>\n");
  // The 7 is the length of "@@PDF@@". The marker and everything before it is dropped from the
  // tail, so the tail starts at "</PDFBytes>".
  const std::size_t at = whole.body.find("@@PDF@@");
  // A fresh SoapReply is used, so only body and encoded are carried over from whole.
  SoapReply reply;
  reply.body = whole.body.substr(0, at);
  // Pairs the PDF path with the text sent after its encoded bytes: the closing tags of the
  // envelope.
  reply.encoded.push_back({*pdf, whole.body.substr(at + 7)});
  return reply;
}

// A one-time link that signs the sender in to the envelope's editing pages (editing.h).
SoapReply GetAuthenticationToken(ApiCall& call) {
  // NamedId is used so that an oversized GoToEnvelopeID is reported as such.
  const std::string envelopeId = NamedId(call, "GoToEnvelopeID");
  if (envelopeId.empty()) throw SoapFault(faultcode::kClient, "The request has no GoToEnvelopeID.");
  const std::optional<EnvelopeState> state = EnvelopeLife(call.store, call.dataDir).State(envelopeId);
  if (!state || state->accountId != call.account.accountId)
    throw SoapFault(faultcode::kClient, "The envelope \"" + envelopeId + "\" was not found.");
  // The link's time is taken from when the request arrived, in whole seconds since the epoch, not
  // from when the handler runs.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(call.request.received.time_since_epoch()).count();
  const std::string token = EnvelopeEditing(call.store, call.dataDir).IssueLink(envelopeId, now);
  // ApiTextReply expects text that is already escaped, so the whole URL is escaped here. It has
  // the form baseUrl + "/auth/" + token.
  return ApiTextReply(call.operation.name, XmlEscape(call.baseUrl + "/auth/" + token));
}

// The names known for an address, inside one RecipientName element, and whether it is reserved.
SoapReply GetRecipientList(ApiCall& call) {
  const XmlElement* account = call.operation.Child(kNs, "SenderAccountId");
  // A missing SenderAccountId counts as a mismatch, because a null pointer fails the same test.
  if (!account || Trim(account->text) != call.account.accountId)
    throw SoapFault(faultcode::kClient, "The SenderAccountId is not the account of the authenticated user (" +
                                            call.account.accountId + ").");
  const XmlElement* email = call.operation.Child(kNs, "RecipientEmail");
  if (!email || Trim(email->text).empty()) throw SoapFault(faultcode::kClient, "The request has no RecipientEmail.");
  const KnownRecipient known = KnownNames(call.store).Get(Trim(email->text));
  // ReservedRecipientEmail is always present. The outer RecipientName wrapper appears only when at
  // least one name is known.
  std::string result = XmlElementLine("ReservedRecipientEmail", known.reserved ? "true" : "false");
  if (!known.names.empty()) {
    result += "<RecipientName>\n";
    for (const std::string& name : known.names) result += XmlElementLine("RecipientName", name);
    result += "</RecipientName>\n";
  }
  return ApiResultReply(call.operation.name, result);
}

// The account's templates, each as its definition's summary.
SoapReply RequestTemplates(ApiCall& call) {
  const XmlElement* account = call.operation.Child(kNs, "AccountID");
  if (!account || Trim(account->text) != call.account.accountId)
    throw SoapFault(faultcode::kClient, "The AccountID is not the account of the authenticated user (" +
                                            call.account.accountId + ").");
  // An account with no templates gets an empty result, not a fault.
  std::string result;
  for (const TemplateSummary& t : TemplateStore(call.store, call.dataDir).List(call.account.accountId)) {
    result += "<EnvelopeTemplateDefinition>\n";
    result += XmlElementLine("TemplateID", t.templateId);
    result += XmlElementLine("Name", t.name);
    result += XmlElementLine("Shared", t.shared);
    result += XmlElementLine("LastModified", t.lastModified);
    result += "</EnvelopeTemplateDefinition>\n";
  }
  return ApiResultReply(call.operation.name, result);
}

// One template of the caller's account, its documents' Base64 made from their files as the
// answer goes out.
SoapReply RequestTemplate(ApiCall& call) {
  const std::string id = NamedId(call, "TemplateID");
  if (id.empty()) throw SoapFault(faultcode::kClient, "The request has no TemplateID.");
  // Only the exact text "true" after trimming asks for document bytes; "True" or "1" does not.
  const bool bytes = Trim(call.operation.ChildText(kNs, "IncludeDocumentBytes")) == "true";
  // Answer builds the whole reply itself. It returns nullopt when the account has no template with
  // this id.
  std::optional<SoapReply> reply = TemplateStore(call.store, call.dataDir).Answer(call.account.accountId, id, bytes);
  if (!reply) throw SoapFault(faultcode::kClient, "The template \"" + id + "\" was not found.");
  // The reply is moved out of the optional to avoid copying its body and encoded parts.
  return std::move(*reply);
}

// Shared by the address book operations. A missing element fails the same way as a wrong id.
void CheckAccountId(ApiCall& call, const char* element) {
  const XmlElement* account = call.operation.Child(kNs, element);
  if (!account || Trim(account->text) != call.account.accountId)
    throw SoapFault(faultcode::kClient, std::string("The ") + element +
                                            " is not the account of the authenticated user (" + call.account.accountId + ").");
}

std::string AddressBookXml(ApiCall& call) {
  std::string xml = "<AddressBookItems>\n";
  // Each entry is rendered by AddressBookItemXml, in the order List returns them.
  for (const AddressBookEntry& e : AddressBook(call.store).List(call.account.accountId)) xml += AddressBookItemXml(e);
  return xml + "</AddressBookItems>\n";
}

// The account's address book: the caller's own entries and those shared with it.
SoapReply GetAddressBookItems(ApiCall& call) {
  CheckAccountId(call, "AccountID");
  return ApiResultReply(call.operation.name, AddressBookXml(call));
}

// Creates (an empty AddressBookID) or changes (a known one) each entry sent; an unknown id is a
// fault. With ReturnAddressBook the whole book comes back, without it the entries sent, each
// with its id.
SoapReply UpdateAddressBookItems(ApiCall& call) {
  const XmlElement* items = call.operation.Child(kNs, "AddressBookItems");
  // A present AddressBookItems element with no AddressBookItem children is accepted and changes
  // nothing.
  if (!items) throw SoapFault(faultcode::kClient, "The request has no AddressBookItems.");
  AddressBook book(call.store);
  std::string touched = "<AddressBookItems>\n";
  // Each item is stored as soon as it is read. A fault on a later item leaves the earlier items
  // already saved.
  for (const XmlElement* item : items->Children(kNs, "AddressBookItem")) {
    AddressBookEntry e;
    // An empty or blank AddressBookID makes Put create a new entry.
    e.entryId = Trim(item->ChildText(kNs, "AddressBookID"));
    e.accountId = call.account.accountId;
    e.email = Trim(item->ChildText(kNs, "Email"));
    // UserName is kept untrimmed, unlike the other fields.
    e.userName = item->ChildText(kNs, "UserName");
    e.shared = Trim(item->ChildText(kNs, "Shared")) == "true";
    // Entries written through the API always have owner set to true.
    e.owner = true;
    if (e.email.empty()) throw SoapFault(faultcode::kClient, "An AddressBookItem has no Email.");
    // Looks at Phone1 to Phone4 and skips any that are absent. When two phones share a designation
    // the later one wins: Phone1 Work "1" and then Phone3 Work "2" leave work as "2".
    for (int n = 1; n <= 4; ++n) {
      const XmlElement* phone = item->Child(kNs, "Phone" + std::to_string(n));
      if (!phone) continue;
      const std::string number = Trim(phone->ChildText(kNs, "PhoneNumber"));
      const std::string designation = Trim(phone->ChildText(kNs, "Designation"));
      if (designation == "Work") e.work = number;
      else if (designation == "Mobile") e.mobile = number;
      else if (designation == "Home") e.home = number;
      else if (designation == "Other") e.other = number;
      else throw SoapFault(faultcode::kClient, "The phone designation \"" + designation + "\" is not known.");
    }
    // Put returns nullopt only when an id was given and the account has no entry with that id.
    const std::optional<std::string> id = book.Put(e);
    if (!id) throw SoapFault(faultcode::kClient, "The AddressBookID \"" + e.entryId + "\" was not found.");
    // The id is written back so that new entries appear in the reply with the id Put made.
    e.entryId = *id;
    touched += AddressBookItemXml(e);
  }
  // The whole book on request; otherwise the entries made or changed, with their ids.
  const bool whole = Trim(call.operation.ChildText(kNs, "ReturnAddressBook")) == "true";
  return ApiResultReply(call.operation.name, whole ? AddressBookXml(call) : touched + "</AddressBookItems>\n");
}

}  // namespace

// The names are exact local names of body elements. Three envelope-creation operations share one
// handler, and ReadEnvelopeRequest reads whichever element arrived.
void RegisterApiOperations(ApiEndpoint& endpoint) {
  endpoint.Register("GetAddressBookItems", GetAddressBookItems);
  endpoint.Register("UpdateAddressBookItems", UpdateAddressBookItems);
  endpoint.Register("GetAuthenticationToken", GetAuthenticationToken);
  endpoint.Register("GetRecipientList", GetRecipientList);
  endpoint.Register("RequestStatus", RequestStatus);
  endpoint.Register("RequestPDF", RequestPDF);
  endpoint.Register("GetAccountSettingsList", GetAccountSettingsList);
  endpoint.Register("RequestTemplates", RequestTemplates);
  endpoint.Register("RequestTemplate", RequestTemplate);
  endpoint.Register("CreateAndSendEnvelope", CreateEnvelope);
  endpoint.Register("CreateEnvelope", CreateEnvelope);
  endpoint.Register("CreateEnvelopeFromTemplatesAndForms", CreateEnvelope);
}

}  // namespace sim
