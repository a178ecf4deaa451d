/*
 * Builds the login and API 3.0 SOAP requests as text, the way the client writes them, and reads
 * values back out of the simulator's XML answers with libxml2. The builders join strings directly
 * and escape only the caller's values. The readers parse the whole answer with network access off
 * and match elements by local name only, so any prefix matches. A failed parse gives an empty
 * string or an empty list, the same result as no match.
 */
#include "tests/service-sim/simsoap.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "wire/servicenames.h"

namespace vlrtest {
namespace {

// Written out here, not taken from the code under test: the requests are built as the standards
// publish these names.
constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kWsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kWsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* kWsa = "http://schemas.xmlsoap.org/ws/2004/03/addressing";
constexpr const char* kPasswordText =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";

std::string Base64(const unsigned char* data, size_t size) {
  // Base64 of n bytes takes 4*ceil(n/3) characters, plus one for the terminating NUL that
  // EVP_EncodeBlock writes. For the 16 nonce bytes that is 24 + 1, and the string is cut to the 24
  // characters returned.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

namespace simsoap {

// Escapes only &, <, > and double quotes; apostrophes pass through. That is enough for element
// text and for the double-quoted attributes written here.
std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string RandomNonce() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  return Base64(bytes, sizeof bytes);
}

std::string UtcTime(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  // Gives second-resolution UTC: 0 gives "1970-01-01T00:00:00Z", 20 characters, well inside the
  // buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string LoginEnvelope(std::string_view email, std::string_view password) {
  std::string ns = attestra::kCredentialNamespace;
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  s += std::string("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + kSoap11 +
       "\" xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
       " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
       " xmlns:m1=\"" + ns + "\">\n";
  s += "<SOAP-ENV:Body>\n";
  s += "<m:Login xmlns:m=\"" + ns + "\">\n";
  // The integrator key goes directly before the escaped email, with no separator; ApiEnvelope's
  // Username is built the same way.
  s += "<m:Email>" + std::string(attestra::kIntegratorKey) + XmlEscape(email) + "</m:Email>\n";
  s += "<m:Password>" + XmlEscape(password) + "</m:Password>\n";
  s += "</m:Login>\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
  return s;
}

std::string ApiEnvelope(std::string_view operation, std::string_view bodyXml, const Security& sec) {
  std::time_t created = sec.created.value_or(std::time(nullptr));
  // Unset times default to now and to now + 300 s, so created 1000 gives expires 1300. Setting
  // them lets a request carry a past or expired timestamp.
  std::time_t expires = sec.expires.value_or(created + 300);
  // With no explicit action, operation "X" gives kActionBase + "/X".
  std::string action = sec.action.empty() ? std::string(attestra::kActionBase) + "/" + std::string(operation) : sec.action;
  std::string nonce = sec.nonce.empty() ? RandomNonce() : sec.nonce;
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  s += std::string("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + kSoap11 +
       "\" xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
       " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
       " xmlns:wsse=\"" + kWsse + "\" xmlns:wsu=\"" + kWsu + "\" xmlns:wsa=\"" + kWsa + "\">\n";
  s += "<SOAP-ENV:Header>\n";
  s += "<wsa:Action>" + XmlEscape(action) + "</wsa:Action>\n";
  // The MessageID, Timestamp and UsernameToken ids are fixed strings, the same in every request;
  // only the nonce and the times vary.
  s += "<wsa:MessageID>uuid:6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b</wsa:MessageID>\n";
  s += "<wsa:ReplyTo>\n<wsa:Address>http://schemas.xmlsoap.org/ws/2004/03/addressing/role/anonymous</wsa:Address>\n</wsa:ReplyTo>\n";
  s += "<wsa:To>https://127.0.0.1/api/3.0/api.asmx</wsa:To>\n";
  s += "<wsse:Security SOAP-ENV:mustUnderstand=\"1\">\n";
  s += "<wsu:Timestamp wsu:Id=\"Timestamp-0b5e0a8c-1d2e-4f3a-9b8c-7d6e5f4a3b2c\">\n";
  s += "<wsu:Created>" + UtcTime(created) + "</wsu:Created>\n";
  s += "<wsu:Expires>" + UtcTime(expires) + "</wsu:Expires>\n";
  s += "</wsu:Timestamp>\n";
  s += std::string("<wsse:UsernameToken xmlns:wsu=\"") + kWsu +
       "\" wsu:Id=\"SecurityToken-1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f\">\n";
  s += "<wsse:Username>" + std::string(attestra::kIntegratorKey) + XmlEscape(sec.email) + "</wsse:Username>\n";
  s += std::string("<wsse:Password Type=\"") + kPasswordText + "\">" + XmlEscape(sec.password) + "</wsse:Password>\n";
  s += "<wsse:Nonce>" + XmlEscape(nonce) + "</wsse:Nonce>\n";
  // The token's Created repeats the Timestamp's Created value. AccountId sits inside the token
  // with no namespace, because no default namespace is declared above it.
  s += "<wsu:Created>" + UtcTime(created) + "</wsu:Created>\n";
  s += "<AccountId>" + XmlEscape(sec.accountId) + "</AccountId>\n";
  s += "</wsse:UsernameToken>\n</wsse:Security>\n</SOAP-ENV:Header>\n";
  s += "<SOAP-ENV:Body>\n";
  // The operation element declares the API namespace as its default, so unprefixed elements in
  // bodyXml fall into it. bodyXml is inserted without escaping, so it must already be well-formed
  // XML.
  s += "<" + std::string(operation) + " xmlns=\"" + attestra::kApiNamespace + "\">\n";
  s += std::string(bodyXml);
  s += "</" + std::string(operation) + ">\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
  return s;
}

namespace {

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

const xmlNode* FindElement(const xmlNode* node, std::string_view name) {
  for (; node; node = node->next) {
    // Searches depth-first in document order: a node is checked before its descendants, and its
    // descendants before its later siblings. libxml keeps the local name in node->name, so
    // prefixes never affect the match.
    if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name)) return node;
    if (const xmlNode* inner = FindElement(node->children, name)) return inner;
  }
  return nullptr;
}

std::unique_ptr<xmlDoc, DocFree> ReadXml(const std::string& xml) {
  // XML_PARSE_NONET keeps the parser from fetching anything over the network, and the other two
  // flags silence error output. On failure the returned pointer is empty.
  return std::unique_ptr<xmlDoc, DocFree>(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string Content(const xmlNode* node) {
  // xmlNodeGetContent joins the text of all descendants, so an element with children yields their
  // texts run together. The libxml buffer is copied, then freed.
  xmlChar* text = xmlNodeGetContent(node);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

void CollectElements(const xmlNode* node, std::string_view name, std::vector<const xmlNode*>& out) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    // Recursion continues into a matched element, so nested elements of the same name are
    // collected too, each after its ancestor.
    if (name == reinterpret_cast<const char*>(node->name)) out.push_back(node);
    CollectElements(node->children, name, out);
  }
}

}  // namespace

std::string ElementText(const std::string& xml, std::string_view localName) {
  auto doc = ReadXml(xml);
  if (!doc) return {};
  const xmlNode* found = FindElement(xmlDocGetRootElement(doc.get()), localName);
  // An empty result means a failed parse, no match or an empty element alike.
  return found ? Content(found) : std::string();
}

std::vector<std::map<std::string, std::string>> ChildTexts(const std::string& xml, std::string_view localName) {
  std::vector<std::map<std::string, std::string>> out;
  auto doc = ReadXml(xml);
  if (!doc) return out;
  std::vector<const xmlNode*> found;
  CollectElements(xmlDocGetRootElement(doc.get()), localName, found);
  for (const xmlNode* element : found) {
    std::map<std::string, std::string> fields;
    // Only direct element children count. They go into a std::map, so their order is lost, and of
    // two children with the same name the later text wins.
    for (const xmlNode* c = element->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) fields[reinterpret_cast<const char*>(c->name)] = Content(c);
    out.push_back(std::move(fields));
  }
  return out;
}

}  // namespace simsoap
}  // namespace vlrtest
