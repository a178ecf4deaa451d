/*
 * Checks the WS-Security and WS-Addressing headers of an incoming SOAP envelope, throwing a
 * SoapFault with a matching fault code at the first failure. CheckSecurity works in a fixed order:
 * timestamp, then password type, then the user name and password against the store's accounts,
 * then the nonce, then the AccountId among those accounts, returning the one account that passes.
 * The nonce is recorded only after the credentials pass, so a wrong password does not use one up.
 * CheckAction compares wsa:Action with the operation's name, and ParseUtcTime turns the timestamp
 * texts into seconds since 1970.
 */
#include "service-sim/wssecurity.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "service-sim/soapfault.h"
#include "wire/servicenames.h"
#include "wire/soapnames.h"

namespace sim {
namespace {

// How far wsu:Created may lie ahead of now; it also sets the least time a nonce is kept.
constexpr int64_t kFutureSkewSeconds = 300;

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Exactly len ASCII digits are needed, so a sign or a space fails here and from_chars cannot fail;
// four digits always fit an int.
bool Number(std::string_view s, size_t pos, size_t len, int& out) {
  if (pos + len > s.size()) return false;
  for (size_t i = pos; i < pos + len; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  std::from_chars(s.data() + pos, s.data() + pos + len, out);
  return true;
}

[[noreturn]] void Invalid(const std::string& why) {
  throw SoapFault(faultcode::kInvalidSecurity,
                  "An error was discovered processing the <wsse:Security> header: " + why);
}

[[noreturn]] void Unauthenticated(const std::string& why) {
  throw SoapFault(faultcode::kFailedAuthentication,
                  "The security token could not be authenticated or authorized: " + why);
}

int64_t RequiredTime(const XmlElement& timestamp, const char* name) {
  const XmlElement* e = timestamp.Child(soapns::kWsu, name);
  if (!e) Invalid(std::string("the timestamp has no wsu:") + name + ".");
  std::optional<int64_t> t = ParseUtcTime(Trim(e->text));
  if (!t) Invalid(std::string("wsu:") + name + " \"" + Trim(e->text) + "\" is not a UTC time.");
  return *t;
}

// Matches by name in any namespace and returns the first match.
const XmlElement* AnyChild(const XmlElement& parent, std::string_view name) {
  for (const auto& c : parent.children)
    if (c->name == name) return c.get();
  return nullptr;
}

}  // namespace

std::optional<int64_t> ParseUtcTime(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The shortest accepted form is 19 characters of date and time plus "Z", so anything under 20
  // characters fails at once.
  if (s.size() < 20 || !Number(s, 0, 4, year) || s[4] != '-' || !Number(s, 5, 2, month) ||
      s[7] != '-' || !Number(s, 8, 2, day) || s[10] != 'T' || !Number(s, 11, 2, hour) ||
      s[13] != ':' || !Number(s, 14, 2, minute) || s[16] != ':' || !Number(s, 17, 2, second))
    return std::nullopt;
  size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t digits = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A fraction needs at least one digit, and it is dropped, so the result is in whole seconds.
    if (pos == digits) return std::nullopt;
  }
  int offset = 0;
  // "Z" leaves the offset at 0.
  if (pos + 1 == s.size() && s[pos] == 'Z') {
  } else if (pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && s[pos + 3] == ':') {
    int oh, om;
    if (!Number(s, pos + 1, 2, oh) || !Number(s, pos + 4, 2, om) || oh > 14 || om > 59)
      return std::nullopt;
    // "+02:00" gives 7200 and "-05:30" gives -19800; the offset is subtracted below, so
    // 12:00+02:00 and 10:00Z give the same value.
    offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // Day 31 passes for every month and second 60 passes too; timegm carries such fields over into
  // the next month or minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm)) - offset;
}

Account CheckSecurity(const SoapEnvelope& envelope, Store& store,
                      std::chrono::system_clock::time_point nowPoint) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(nowPoint.time_since_epoch()).count();
  const XmlElement* security = envelope.header ? envelope.header->Child(soapns::kWsse, "Security") : nullptr;
  if (!security) Invalid("the message has no wsse:Security header.");

  const XmlElement* timestamp = security->Child(soapns::kWsu, "Timestamp");
  if (!timestamp) Invalid("the message has no wsu:Timestamp.");
  int64_t created = RequiredTime(*timestamp, "Created");
  int64_t expires = RequiredTime(*timestamp, "Expires");
  if (expires < created) Invalid("wsu:Expires lies before wsu:Created.");
  // An expired message gets its own fault code instead of the generic invalid-security fault.
  if (expires < now) throw SoapFault(faultcode::kMessageExpired, "The message has expired.");
  if (created > now + kFutureSkewSeconds)
    Invalid("wsu:Created lies more than five minutes in the future.");

  const XmlElement* token = security->Child(soapns::kWsse, "UsernameToken");
  if (!token) Invalid("the message has no wsse:UsernameToken.");
  const XmlElement* password = token->Child(soapns::kWsse, "Password");
  if (!password) Invalid("the username token has no wsse:Password.");
  // A missing Type is accepted; a present one must equal the plain-text type after trimming, while
  // the fault quotes it untrimmed.
  if (const std::string* type = password->Attribute("", "Type"); type && Trim(*type) != soapns::kPasswordText)
    throw SoapFault(faultcode::kUnsupportedToken,
                    "An unsupported token was provided: password type \"" + *type + "\".");

  std::string userName = Trim(token->ChildText(soapns::kWsse, "Username"));
  std::string_view key = attestra::kIntegratorKey;
  // The name must be strictly longer than the key; what follows the key is the e-mail, looked up
  // without regard to ASCII case.
  if (userName.size() <= key.size() || userName.compare(0, key.size(), key) != 0)
    Unauthenticated("the user name does not begin with the integrator key.");
  std::vector<Account> accounts = store.AccountsByEmail(userName.substr(key.size()));
  // The password is compared exactly, without trimming.
  std::erase_if(accounts, [&](const Account& a) { return a.password != password->text; });
  if (accounts.empty()) Unauthenticated("unknown user name or wrong password.");

  std::string nonce = Trim(token->ChildText(soapns::kWsse, "Nonce"));
  if (nonce.empty()) Invalid("the username token has no wsse:Nonce.");
  // Keep-until is the later of expires and now + 300, plus 60: with now 1000, expires 1100 gives
  // 1360, and expires 2000 gives 2060. The nonce stays recorded for as long as the same message
  // could still pass the timestamp checks.
  if (!store.UseNonce(nonce, now, std::max(expires, now + kFutureSkewSeconds) + 60))
    Unauthenticated("the nonce has been used before; the message is a replay.");

  // AccountId is written without a namespace prefix inside the token.
  const XmlElement* accountElement = AnyChild(*token, "AccountId");
  std::string accountId = accountElement ? Trim(accountElement->text) : std::string();
  if (accountId.empty()) Unauthenticated("the username token names no AccountId.");
  // Several accounts may share an e-mail and password; AccountId picks among them, taking the
  // first match.
  auto match = std::find_if(accounts.begin(), accounts.end(),
                            [&](const Account& a) { return a.accountId == accountId; });
  if (match == accounts.end())
    Unauthenticated("the account \"" + accountId + "\" does not belong to this user.");
  return *match;
}

void CheckAction(const SoapEnvelope& envelope) {
  const XmlElement* action = envelope.header ? envelope.header->Child(soapns::kWsa, "Action") : nullptr;
  if (!action) throw SoapFault(faultcode::kClient, "The message has no wsa:Action header.");
  // envelope.operation must be set; the expected value is kActionBase, "/" and the operation name.
  std::string expected = std::string(attestra::kActionBase) + "/" + envelope.operation->name;
  std::string actual = Trim(action->text);
  if (actual != expected)
    throw SoapFault(faultcode::kClient, "The action \"" + actual + "\" does not match the operation \"" +
                                            envelope.operation->name + "\".");
}

}  // namespace sim
