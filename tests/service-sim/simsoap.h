#pragma once
// Requests as the client writes them, for tests that speak to the simulator directly, and
// small readers of its answers.
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlrtest {

// Request bodies as the client writes them, for tests that call the simulator directly.
namespace simsoap {

std::string LoginEnvelope(std::string_view email, std::string_view password);

struct Security {
  std::string email{}, password{}, accountId{};
  std::string action{};                  // empty: the action base URI + "/" + the operation
  std::string nonce{};                   // empty: RandomNonce()
  std::optional<std::time_t> created{};  // empty: now
  std::optional<std::time_t> expires{};  // empty: created + 300 s
};

// The API 3.0 request: SOAP 1.1 envelope, WS-Addressing and WS-Security header, and
// `<operation xmlns=api namespace>` + bodyXml + `</operation>` in the body.
std::string ApiEnvelope(std::string_view operation, std::string_view bodyXml, const Security& security);

std::string RandomNonce();  // 16 random bytes, Base64
std::string UtcTime(std::time_t t);  // "%Y-%m-%dT%H:%M:%SZ"
std::string XmlEscape(std::string_view text);

// The text of the first element with that local name in an answer (any prefix); empty if none.
std::string ElementText(const std::string& xml, std::string_view localName);
// For every element with that local name, in document order: its child elements' local names
// and texts (as for the Account entries of a login answer).
std::vector<std::map<std::string, std::string>> ChildTexts(const std::string& xml, std::string_view localName);

}  // namespace simsoap
}  // namespace vlrtest
