/*
 * Serves the control interface that seeds and inspects simulator state and queues injected
 * misbehaviour. ControlPanel::Handle dispatches on method and path to helpers that read or change
 * the store through classes such as EnvelopeStore, EnvelopeLife, TemplateStore and AddressBook.
 * Every result is built as a JSON reply or a streamed file. ParseInjection turns form parameters
 * into an Injection, and ControlState keeps injections in a mutex-guarded queue that Next consumes
 * from the front. Bad parameters are thrown as std::invalid_argument and answered with 400; any
 * other exception is answered with 500.
 */
#include "service-sim/control.h"

#include <openssl/evp.h>

#include <charconv>
#include <fstream>
#include <stdexcept>

#include "service-sim/accountsettings.h"
#include "service-sim/envelopestore.h"
#include "service-sim/knownnames.h"
#include "service-sim/lifecycle.h"
#include "service-sim/addressbook.h"
#include "service-sim/templatestore.h"
#include "service-sim/jsontext.h"

namespace sim {
namespace {

// Returns a pointer into params, or nullptr when the name is absent. The pointer lives as long as
// params does.
const std::string* Find(const ParamMap& params, const std::string& name) {
  auto it = params.find(name);
  return it == params.end() ? nullptr : &it->second;
}

// The fallback is used only when the name is absent. A parameter sent with an empty value returns
// empty.
std::string Get(const ParamMap& params, const std::string& name, std::string fallback = {}) {
  const std::string* v = Find(params, name);
  return v ? *v : fallback;
}

// The whole value must be a plain decimal within [min, max], so "12x", "", " 5" and "+5" are
// refused. An absent value returns the fallback unchecked; this lets callers use an out-of-range
// fallback, as Truncate does with -1.
int64_t GetInt(const ParamMap& params, const std::string& name, int64_t fallback, int64_t min, int64_t max) {
  const std::string* v = Find(params, name);
  if (!v) return fallback;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size() || n < min || n > max)
    throw std::invalid_argument(name + " must be a number from " + std::to_string(min) + " to " +
                                std::to_string(max));
  return n;
}

// Gives the same words ParseInjection accepts, so the injections listing round-trips. The final
// "?" is reached only for a value outside the enum.
const char* ModeName(InjectionMode m) {
  switch (m) {
    case InjectionMode::Status: return "status";
    case InjectionMode::Body: return "body";
    case InjectionMode::Fault: return "fault";
    case InjectionMode::Delay: return "delay";
    case InjectionMode::Truncate: return "truncate";
    case InjectionMode::Trickle: return "trickle";
    case InjectionMode::Large: return "large";
    case InjectionMode::Drop: return "drop";
    case InjectionMode::ProxyAuth: return "proxy_auth";
  }
  return "?";
}

std::string Base64(std::string_view in) {
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a terminating NUL,
  // hence the extra byte. For example, 3 input bytes need 5 bytes of room, and n comes back as 4.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  // Drops the NUL by resizing to the length EVP_EncodeBlock returned.
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string FaultBody(const std::string& code, const std::string& text) {
  // Only the body is used. ParseInjection sets the injection's status and content type itself.
  return FaultReply(code, text).body;
}

std::string Json(std::string_view s) { return JsonString(s); }

SoapReply JsonReply(int status, std::string body) {
  SoapReply r;
  r.status = status;
  r.contentType = "application/json";
  // Every JSON reply ends with a newline.
  r.body = std::move(body) + "\n";
  return r;
}

SoapReply JsonError(int status, const std::string& message) {
  return JsonReply(status, "{\"error\":" + Json(message) + "}");
}

// Reads at most limit bytes, allocating the full limit before reading. A file that cannot be
// opened yields an empty string, because gcount is then 0.
std::string ReadPart(const std::filesystem::path& file, uint64_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::string data(static_cast<size_t>(limit), '\0');
  in.read(data.data(), static_cast<std::streamsize>(limit));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

// Returns -1 for any character that is not a hex digit. UrlDecode relies on this to leave a
// malformed escape as literal text.
int FromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' becomes a space and %XX becomes one byte in either letter case, so "a%2Bb+c" decodes to "a+b
// c". A '%' without two hex digits after it is copied unchanged.
std::string UrlDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && FromHex(s[i + 1]) >= 0 && FromHex(s[i + 2]) >= 0) {
      out += static_cast<char>(FromHex(s[i + 1]) * 16 + FromHex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Splits on '&' before decoding, so an encoded %26 stays inside its value. Empty pairs, as in
// "a=1&&b=2", are skipped. A name with no '=' gets an empty value. The split happens at the first
// '=', so "x=a=b" gives x the value "a=b".
void ParseFormText(std::string_view text, ParamMap& params) {
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    // With no '&' left, the rest becomes empty, which ends the loop after this pair.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name = UrlDecode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : UrlDecode(pair.substr(eq + 1));
    params.emplace(std::move(name), std::move(value));
  }
}

// Delay, Truncate, ProxyAuth and Trickle return true whatever process says. Every other mode
// returns the process flag, which comes from process=1.
bool Injection::RunsEndpoint() const {
  switch (mode) {
    case InjectionMode::Delay:
    case InjectionMode::Truncate:
    case InjectionMode::ProxyAuth:
    case InjectionMode::Trickle:
      return true;
    default:
      return process;
  }
}

// For example, a Status injection of 503 with delay_ms=200 reads "injected status 503, delayed 200
// ms". A Truncate with no bytes parameter omits the "to ... bytes" part.
std::string Injection::Describe() const {
  std::string s = std::string("injected ") + ModeName(mode);
  switch (mode) {
    case InjectionMode::Status:
    case InjectionMode::Body:
    case InjectionMode::Fault:
      s += " " + std::to_string(status);
      break;
    case InjectionMode::Truncate:
      if (truncateBytes >= 0) s += " to " + std::to_string(truncateBytes) + " bytes";
      break;
    default:
      break;
  }
  if (delayMs > 0) s += ", delayed " + std::to_string(delayMs) + " ms";
  return s;
}

Injection ParseInjection(const ParamMap& params) {
  Injection inj;
  std::string mode = Get(params, "mode");
  if (mode == "status") inj.mode = InjectionMode::Status;
  else if (mode == "body") inj.mode = InjectionMode::Body;
  else if (mode == "fault") inj.mode = InjectionMode::Fault;
  else if (mode == "delay") inj.mode = InjectionMode::Delay;
  else if (mode == "truncate") inj.mode = InjectionMode::Truncate;
  else if (mode == "drop") inj.mode = InjectionMode::Drop;
  else if (mode == "proxy_auth") inj.mode = InjectionMode::ProxyAuth;
  else if (mode == "trickle") inj.mode = InjectionMode::Trickle;
  else if (mode == "large") inj.mode = InjectionMode::Large;
  else throw std::invalid_argument("mode must be status, body, fault, delay, truncate, drop, proxy_auth, trickle or large");

  // count says how many requests the injection applies to; Next decrements remaining once per use.
  inj.remaining = static_cast<int>(GetInt(params, "count", 1, 1, 1000000));
  // delay_ms applies to every mode. In Delay mode the ms parameter below overwrites it.
  inj.delayMs = static_cast<int>(GetInt(params, "delay_ms", 0, 0, 600000));
  inj.process = GetInt(params, "process", 0, 0, 1) == 1;
  // When content_type is absent, the default already in Injection is kept.
  inj.contentType = Get(params, "content_type", inj.contentType);
  inj.body = Get(params, "body");
  // header takes the form "Name: value". Spaces after the colon are skipped, so "X-A:  b" gives
  // name "X-A" and value "b". A leading colon, or a CR or LF anywhere in the line, is refused.
  if (const std::string* header = Find(params, "header")) {
    size_t colon = header->find(':');
    if (colon == std::string::npos || colon == 0) throw std::invalid_argument("header must be \"Name: value\"");
    inj.headerName = header->substr(0, colon);
    size_t value = header->find_first_not_of(' ', colon + 1);
    inj.headerValue = value == std::string::npos ? std::string() : header->substr(value);
    for (char c : *header)
      if (c == '\r' || c == '\n') throw std::invalid_argument("header must be one line");
  }
  switch (inj.mode) {
    case InjectionMode::Status:
      // Status mode needs an explicit status even though GetInt has a fallback.
      if (!Find(params, "status")) throw std::invalid_argument("mode=status needs status");
      inj.status = static_cast<int>(GetInt(params, "status", 200, 100, 599));
      break;
    case InjectionMode::Body:
      if (!Find(params, "body")) throw std::invalid_argument("mode=body needs body");
      inj.status = static_cast<int>(GetInt(params, "status", 200, 100, 599));
      break;
    case InjectionMode::Fault:
      // Fault mode replaces any body parameter with a SOAP fault built from faultcode and
      // faultstring, and forces an XML content type. The status defaults to 500.
      inj.status = static_cast<int>(GetInt(params, "status", 500, 100, 599));
      inj.body = FaultBody(Get(params, "faultcode", "soap:Server"), Get(params, "faultstring", "Injected fault"));
      inj.contentType = "text/xml; charset=utf-8";
      break;
    case InjectionMode::Delay:
      if (!Find(params, "ms")) throw std::invalid_argument("mode=delay needs ms");
      inj.delayMs = static_cast<int>(GetInt(params, "ms", 0, 0, 600000));
      break;
    case InjectionMode::Truncate:
      // bytes is optional here. When absent, truncateBytes stays at -1, outside the accepted range
      // of 0 and up, which marks that no length was given.
      inj.truncateBytes = GetInt(params, "bytes", -1, 0, INT64_MAX);
      break;
    case InjectionMode::Drop:
      break;
    case InjectionMode::Trickle:
      // Defaults to 2 and accepts 1 up to 2^30 (1073741824).
      inj.rate = GetInt(params, "rate", 2, 1, 1 << 30);
      break;
    case InjectionMode::Large:
      if (!Find(params, "bytes")) throw std::invalid_argument("mode=large needs bytes");
      // Large mode needs at least 256 bytes. The upper limit is half of INT64_MAX.
      inj.largeBytes = GetInt(params, "bytes", 0, 256, INT64_MAX / 2);
      break;
    case InjectionMode::ProxyAuth:
      // When user and password are both empty, Next accepts any non-empty Proxy-Authorization
      // header.
      inj.realm = Get(params, "realm", inj.realm);
      inj.user = Get(params, "user");
      inj.password = Get(params, "password");
      // The realm is refused if it contains a quote, CR or LF.
      for (char c : inj.realm)
        if (c == '"' || c == '\r' || c == '\n') throw std::invalid_argument("realm must not hold quotes or line breaks");
      break;
  }
  return inj;
}

// Injections are appended, so they take effect in the order they were added.
void ControlState::Add(Injection injection) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(injection));
}

// A ProxyAuth entry at the head blocks every request until one brings matching credentials. A
// refused request gets a challenge and the entry stays. An accepted request removes the entry and
// the loop goes on, so the same request can also receive the next injection. Any other head is
// copied into the decision. An empty queue gives a default Decision.
ControlState::Decision ControlState::Next(std::string_view proxyAuthorization) {
  std::lock_guard lock(mutex_);
  Decision d;
  while (!queue_.empty()) {
    Injection& head = queue_.front();
    if (head.mode == InjectionMode::ProxyAuth) {
      bool accepted = head.user.empty() && head.password.empty()
                          ? !proxyAuthorization.empty()
                          : proxyAuthorization == "Basic " + Base64(head.user + ":" + head.password);
      if (!accepted) {
        d.challenge = true;
        d.realm = head.realm;
        return d;
      }
      queue_.pop_front();
      continue;
    }
    // The copy is taken before the decrement, so the decision carries the count as it was before
    // this use.
    d.injection = head;
    // With count=3 the head serves three requests and is removed on the third.
    if (--head.remaining <= 0) queue_.pop_front();
    return d;
  }
  return d;
}

std::deque<Injection> ControlState::Pending() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so callers can iterate it without holding the mutex.
  return queue_;
}

size_t ControlState::PendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void ControlState::Clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
}

SoapReply ControlPanel::Handle(const std::string& method, const std::string& path, const ParamMap& params) {
  // The paths are matched in sequence. A GET-only path requested with POST, or the reverse, falls
  // through to 404; the helpers that take several methods answer 405 themselves.
  try {
    if (method == "POST" && path == "inject") {
      state_.Add(ParseInjection(params));
      // Reports the queue length after the new injection was added.
      return JsonReply(200, "{\"pending\":" + std::to_string(state_.PendingCount()) + "}");
    }
    if (method == "GET" && path == "injections") {
      std::string out = "{\"injections\":[";
      bool first = true;
      for (const Injection& i : state_.Pending()) {
        out += first ? "" : ",";
        first = false;
        out += "{\"mode\":" + Json(ModeName(i.mode)) + ",\"remaining\":" + std::to_string(i.remaining) +
               ",\"description\":" + Json(i.Describe()) + "}";
      }
      return JsonReply(200, out + "]}");
    }
    if (method == "GET" && path == "requests") return Requests(params);
    if (method == "GET" && path == "request") return OneRequest(params);
    if (method == "POST" && path == "account") {
      Account a{Get(params, "email"), Get(params, "password"), Get(params, "account_id"),
                Get(params, "account_name"), Get(params, "user_id")};
      if (a.email.empty() || a.accountId.empty())
        throw std::invalid_argument("account needs email and account_id");
      store_.PutAccount(a);
      return JsonReply(200, "{\"added\":true}");
    }
    if (path == "account_settings") return AccountSettingsReply(method, params);
    if (method == "GET" && path == "envelopes") return Envelopes(params);
    if (method == "GET" && path == "envelope") return OneEnvelope(params);
    if (method == "GET" && path == "envelope_document") return EnvelopeDocument(params);
    if (method == "GET" && path == "signing_links") return SigningLinks(params);
    if (method == "GET" && path == "signed_pdf") return SignedPdf(params);
    if (path == "recipient_names") return RecipientNames(method, params);
    if (path == "template" || path == "templates") return Templates(method, path, params);
    if (path == "address_book" || path == "address_book_entry") return AddressBookReply(method, path, params);
    if (method == "POST" && (path == "sign" || path == "decline" || path == "void" || path == "send"))
      return Lifecycle(path, params);
    // Clears only the injections, the journal and the remembered nonces. Accounts, envelopes,
    // templates and address books stay.
    if (method == "POST" && path == "reset") {
      state_.Clear();
      journal_.Clear();
      store_.ForgetNonces();
      return JsonReply(200, "{\"reset\":true}");
    }
    return JsonError(404, "no control function " + method + " /_control/" + path);
  } catch (const std::invalid_argument& e) {
    return JsonError(400, e.what());
  } catch (const std::exception& e) {
    return JsonError(500, e.what());
  }
}

SoapReply ControlPanel::Requests(const ParamMap& params) {
  // count defaults to 10, up to Journal::kKeep. max_body defaults to 1 MiB (1048576) and is capped
  // at 64 MiB (67108864).
  size_t count = static_cast<size_t>(GetInt(params, "count", 10, 1, Journal::kKeep));
  uint64_t maxBody = static_cast<uint64_t>(GetInt(params, "max_body", 1 << 20, 0, 64 << 20));
  std::string out = "{\"requests\":[";
  bool first = true;
  for (const RecordedRequest& r : journal_.Latest(count)) {
    out += first ? "\n{" : ",\n{";
    first = false;
    out += "\"seq\":" + std::to_string(r.seq) + ",\"time\":" + Json(r.time) + ",\"method\":" + Json(r.method) +
           ",\"target\":" + Json(r.target) + ",\"remote\":" + Json(r.remote) + ",\"headers\":[";
    for (size_t i = 0; i < r.headers.size(); ++i)
      out += (i ? ",[" : "[") + Json(r.headers[i].first) + "," + Json(r.headers[i].second) + "]";
    out += "],\"body_size\":" + std::to_string(r.bodySize) + ",\"body\":" + Json(ReadPart(r.bodyFile, maxBody));
    // With max_body=0 the body is empty, and body_truncated is set whenever a body was recorded.
    if (r.bodySize > maxBody) out += ",\"body_truncated\":true";
    out += ",\"status\":" + std::to_string(r.status) + ",\"note\":" + Json(r.note) + "}";
  }
  return JsonReply(200, out + "]}");
}

SoapReply ControlPanel::OneRequest(const ParamMap& params) {
  // index counts positions in the list Latest returns and must be below kKeep.
  size_t index = static_cast<size_t>(GetInt(params, "index", 0, 0, Journal::kKeep - 1));
  std::string part = Get(params, "part", "body");
  if (part != "head" && part != "body") throw std::invalid_argument("part must be head or body");
  std::vector<RecordedRequest> latest = journal_.Latest(index + 1);
  // Answers 404 when fewer than index+1 requests are recorded.
  if (latest.size() <= index) return JsonError(404, "no request recorded at index " + std::to_string(index));
  const RecordedRequest& r = latest[index];
  SoapReply reply;
  reply.contentType = "application/octet-stream";
  if (part == "head") {
    reply.body = r.HeadText();
  } else {
    reply.file = r.bodyFile;  // streamed; the journal keeps the file
  }
  return reply;
}

// Both GET and POST answer with the account's resulting settings list.
SoapReply ControlPanel::AccountSettingsReply(const std::string& method, const ParamMap& params) {
  std::string accountId = Get(params, "account_id");
  if (accountId.empty()) throw std::invalid_argument("account_settings needs account_id");
  AccountSettings settings(store_);
  AccountSettingList list;
  if (method == "GET") {
    list = settings.Get(accountId);
  } else if (method == "POST") {
    AccountSettingsChange change;
    change.fromDefaults = GetInt(params, "defaults", 0, 0, 1) == 1;
    change.clear = GetInt(params, "clear", 0, 0, 1) == 1;
    // defaults and clear cannot both be set.
    if (change.fromDefaults && change.clear) throw std::invalid_argument("defaults and clear exclude each other");
    // unset and set may each be repeated, so they are read with equal_range.
    auto [unsetFrom, unsetTo] = params.equal_range("unset");
    for (auto it = unsetFrom; it != unsetTo; ++it) change.unset.push_back(it->second);
    auto [setFrom, setTo] = params.equal_range("set");
    for (auto it = setFrom; it != setTo; ++it) {
      size_t eq = it->second.find('=');
      if (eq == std::string::npos || eq == 0) throw std::invalid_argument("set must be NAME=VALUE");
      // Splits at the first '=', so "a=b=c" sets a to "b=c". An empty value is allowed; an empty
      // name is not.
      change.set.push_back({it->second.substr(0, eq), it->second.substr(eq + 1)});
    }
    list = settings.Change(accountId, change);
  } else {
    return JsonError(405, "account_settings takes GET or POST");
  }
  std::vector<std::string> items;
  for (const AccountSetting& s : list) items.push_back(JsonObject().Add("name", s.name).Add("value", s.value).Text());
  return JsonReply(200, JsonObject().Add("account_id", accountId).AddRaw("settings", JsonArray(items)).Text());
}

SoapReply ControlPanel::Envelopes(const ParamMap& params) {
  std::vector<std::string> items;
  // account_id is passed as given, which is empty when absent.
  for (const EnvelopeSummary& e : EnvelopeStore(store_, dataDir_).List(Get(params, "account_id")))
    items.push_back(JsonObject()
                        .Add("envelope_id", e.envelopeId).Add("account_id", e.accountId).Add("status", e.status)
                        .Add("subject", e.subject).Add("created", e.created)
                        .Text());
  return JsonReply(200, JsonObject().AddRaw("envelopes", JsonArray(items)).Text());
}

SoapReply ControlPanel::OneEnvelope(const ParamMap& params) {
  std::string id = Get(params, "id");
  if (id.empty()) throw std::invalid_argument("envelope needs id");
  // Json returns JSON text that is already complete, so it is sent as the body unchanged.
  std::optional<std::string> json = EnvelopeStore(store_, dataDir_).Json(id);
  if (!json) return JsonError(404, "no envelope " + id);
  return JsonReply(200, *json);
}

SoapReply ControlPanel::EnvelopeDocument(const ParamMap& params) {
  std::string id = Get(params, "id");
  if (id.empty()) throw std::invalid_argument("envelope_document needs id");
  // index may run from 0 to INT32_MAX.
  int64_t index = GetInt(params, "index", 0, 0, INT32_MAX);
  std::optional<std::filesystem::path> file = EnvelopeStore(store_, dataDir_).DocumentFile(id, index);
  if (!file) return JsonError(404, "no document " + std::to_string(index) + " in envelope " + id);
  SoapReply reply;
  reply.contentType = "application/octet-stream";
  reply.file = *file;
  return reply;
}

SoapReply ControlPanel::SigningLinks(const ParamMap& params) {
  const std::string id = Get(params, "id");
  if (id.empty()) throw std::invalid_argument("signing_links needs id");
  std::vector<std::string> items;
  for (const SigningParty& p : EnvelopeLife(store_, dataDir_).Parties(id))
    items.push_back(JsonObject()
                        .Add("recipient_id", p.recipientId).Add("user_name", p.userName).Add("email", p.email)
                        .Add("type", p.type).Add("status", p.status).Add("token", p.token)
                        .Add("link", "/sign/" + p.token)
                        .Text());
  return JsonReply(200, JsonObject().AddRaw("links", JsonArray(items)).Text());
}

SoapReply ControlPanel::Lifecycle(const std::string& action, const ParamMap& params) {
  EnvelopeLife life(store_, dataDir_);
  std::string problem;
  // sign and decline find the party by token. void and send find the envelope by id.
  if (action == "sign" || action == "decline") {
    const std::string token = Get(params, "token");
    if (token.empty()) throw std::invalid_argument(action + " needs token");
    if (action == "sign") {
      problem = life.Sign(token);
    } else {
      const std::string reason = Get(params, "reason");
      if (reason.empty()) throw std::invalid_argument("decline needs reason");
      problem = life.Decline(token, reason);
    }
  } else {
    const std::string id = Get(params, "id");
    if (id.empty()) throw std::invalid_argument(action + " needs id");
    // A void reason is optional, while decline needs one.
    problem = action == "void" ? life.Void(id, Get(params, "reason")) : life.Send(id);
  }
  // A non-empty problem from EnvelopeLife means the step was refused, and it is answered with 409.
  if (!problem.empty()) return JsonError(409, problem);
  return JsonReply(200, "{\"done\":true}");
}

SoapReply ControlPanel::SignedPdf(const ParamMap& params) {
  const std::string id = Get(params, "id");
  if (id.empty()) throw std::invalid_argument("signed_pdf needs id");
  // Reports 404 when EnvelopeLife::SignedPdf gives no file.
  const std::optional<std::filesystem::path> file = EnvelopeLife(store_, dataDir_).SignedPdf(id);
  if (!file) return JsonError(404, "envelope " + id + " has no signed PDF");
  SoapReply reply;
  reply.contentType = "application/pdf";
  reply.file = *file;
  return reply;
}

SoapReply ControlPanel::RecipientNames(const std::string& method, const ParamMap& params) {
  const std::string email = Get(params, "email");
  if (email.empty()) throw std::invalid_argument("recipient_names needs email");
  KnownNames known(store_);
  // POST passes every name parameter, possibly none, to Set. reserved counts only when it is
  // exactly "1". The reply always shows the state read back after any write.
  if (method == "POST") {
    std::vector<std::string> names;
    const auto [first, last] = params.equal_range("name");
    for (auto it = first; it != last; ++it) names.push_back(it->second);
    known.Set(email, names, Get(params, "reserved") == "1");
  } else if (method != "GET") {
    return JsonError(405, "recipient_names takes GET or POST");
  }
  const KnownRecipient now = known.Get(email);
  std::vector<std::string> names;
  // Each name is JSON-encoded here, because JsonArray takes its items as raw JSON text.
  for (const std::string& n : now.names) names.push_back(Json(n));
  return JsonReply(200, JsonObject().Add("email", email).AddRaw("names", JsonArray(names))
                            .AddRaw("reserved", now.reserved ? "true" : "false").Text());
}

SoapReply ControlPanel::Templates(const std::string& method, const std::string& path, const ParamMap& params) {
  const std::string account = Get(params, "account_id");
  if (account.empty()) throw std::invalid_argument(path + " needs account_id");
  TemplateStore templates(store_, dataDir_);
  if (path == "template") {
    if (method != "POST") return JsonError(405, "template takes POST");
    // shared defaults to the text "false". The other fields default to empty.
    TemplateSeed seed{account, Get(params, "template_id"), Get(params, "name"), Get(params, "shared", "false"),
                      Get(params, "page_count"), Get(params, "envelope")};
    if (seed.name.empty()) throw std::invalid_argument("template needs name");
    // Answers with the template id that Add returns.
    return JsonReply(200, JsonObject().Add("template_id", templates.Add(seed)).Text());
  }
  // POST needs clear=1; it clears the account's templates and then lists them like GET. POST
  // without clear=1 gets 405.
  if (method == "POST" && Get(params, "clear") == "1") templates.Clear(account);
  else if (method != "GET") return JsonError(405, "templates takes GET, or POST with clear=1");
  std::vector<std::string> list;
  for (const TemplateSummary& t : templates.List(account))
    list.push_back(JsonObject().Add("template_id", t.templateId).Add("name", t.name).Text());
  return JsonReply(200, JsonObject().Add("account_id", account).AddRaw("templates", JsonArray(list)).Text());
}

SoapReply ControlPanel::AddressBookReply(const std::string& method, const std::string& path, const ParamMap& params) {
  const std::string account = Get(params, "account_id");
  if (account.empty()) throw std::invalid_argument(path + " needs account_id");
  AddressBook book(store_);
  if (path == "address_book_entry") {
    if (method != "POST") return JsonError(405, "address_book_entry takes POST");
    // The aggregate order follows AddressBookEntry's fields. shared and owner count as true only
    // for the exact text "true", and owner defaults to "true". Unlike the API, owner can be set
    // false here.
    AddressBookEntry e{Get(params, "entry_id"), account, Get(params, "email"), Get(params, "user_name"),
                       Get(params, "shared") == "true", Get(params, "owner", "true") == "true",
                       Get(params, "work"), Get(params, "mobile"), Get(params, "home"), Get(params, "other")};
    if (e.email.empty()) throw std::invalid_argument("address_book_entry needs email");
    const std::optional<std::string> id = book.Put(e);
    // Put gives nullopt when an entry_id was given that the account does not have.
    if (!id) return JsonError(404, "no entry " + e.entryId);
    return JsonReply(200, JsonObject().Add("entry_id", *id).Text());
  }
  // POST with clear=1 empties the account's book before the list below is read.
  if (method == "POST" && Get(params, "clear") == "1") book.Clear(account);
  else if (method != "GET") return JsonError(405, "address_book takes GET, or POST with clear=1");
  std::vector<std::string> list;
  for (const AddressBookEntry& e : book.List(account))
    list.push_back(JsonObject()
                       .Add("entry_id", e.entryId)
                       .Add("email", e.email)
                       .Add("user_name", e.userName)
                       .AddRaw("shared", e.shared ? "true" : "false")
                       .AddRaw("owner", e.owner ? "true" : "false")
                       .Add("work", e.work)
                       .Add("mobile", e.mobile)
                       .Add("home", e.home)
                       .Add("other", e.other)
                       .Text());
  return JsonReply(200, JsonObject().Add("account_id", account).AddRaw("entries", JsonArray(list)).Text());
}

}  // namespace sim
