/*
 * Builds the SOAP request of an API 3.0 operation. PrepareData fills the addressing and security
 * header blocks with fresh GUIDs, a random nonce and a timestamp that is valid for five minutes.
 * BuildRequest then writes the envelope, those two blocks and the action element with its children
 * into a memory stream, and that stream becomes body_. The element helpers write either to a FILE
 * or straight into body_, and AppendFileToRequest copies a file's bytes into the stream. action_
 * must be set before BuildRequest runs, or the build fails.
 */
#include "transport/opattestra.h"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/base64.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/xmlio.h"
#include "foundation/tempfile.h"
#include "platform/win/guid.h"
#include "wire/servicenames.h"
#include "wire/soapnames.h"

namespace {

// Expires lies this many seconds after Created: a request built at 12:00:00Z expires at 12:05:00Z.
constexpr std::time_t kLifetimeSeconds = 300;
constexpr std::size_t kNonceBytes = 16;

std::string UtcText(std::time_t t) {
  std::tm parts{};
  // The result is empty when the time cannot be split into parts; strftime returning 0 also gives
  // an empty string rather than a partial one.
  if (!gmtime_r(&t, &parts)) return {};
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, n);
}

std::string LowerGuid() {
  const win::GUID g = win::NewGuid();
  char text[40];
  // Lowercase hex in groups of 8-4-4-4-12, which is 36 characters plus the NUL, inside the 40-byte
  // buffer.
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// The nonce must not repeat: 16 bytes from the system's random source, Base64.
bool MakeNonce(std::string& nonce) {
  unsigned char bytes[kNonceBytes];
  std::size_t got = 0;
  // getrandom may fill fewer bytes than asked, so it is called again until all of them are set; an
  // error or a zero return gives up instead.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  Base64Coder coder;
  coder.Encode(bytes, sizeof bytes);
  nonce.assign(coder.GetEncoded(), coder.GetEncodedLength());
  return true;
}

bool WriteText(std::FILE* file, std::string_view text) {
  // True only when fwrite took every byte of the text.
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace

OpAttestra::OpAttestra(std::string url, const CCredentials& credentials)
    : CWebSvrOp(std::move(url)), credentials_(credentials) {
  CConfig config;
  // PrepareData reads the host again, so each request uses the host configured when it is built.
  config.GetHost(host_);
  faultElement_ = "soap:Fault";
}

OpAttestra::~OpAttestra() = default;

std::string OpAttestra::EnvelopeStart() {
  std::string s = "<SOAP-ENV:Envelope";
  // Each pair adds ` xmlns:prefix="uri"`, which makes seven declarations on the start tag.
  for (const auto& [prefix, uri] : {std::pair{"SOAP-ENV", soapns::kEnvelope}, {"SOAP-ENC", soapns::kEncoding},
                                    {"xsi", soapns::kXsi}, {"xsd", soapns::kXsd}, {"wsse", soapns::kWsse},
                                    {"wsu", soapns::kWsu}, {"wsa", soapns::kWsa}}) {
    s += " xmlns:";
    s += prefix;
    s += "=\"";
    s += uri;
    s += "\"";
  }
  s += ">\n";
  return s;
}

bool OpAttestra::PrepareData() {
  // A single clock reading feeds both Created elements and Expires, so they agree and Expires is
  // exactly kLifetimeSeconds later.
  const std::time_t now = std::time(nullptr);
  const std::string created = UtcText(now);
  const std::string expires = UtcText(now + kLifetimeSeconds);
  // With no action there is nothing to name in wsa:Action or in the body element; both header
  // members keep whatever they held before.
  if (action_.empty()) return false;
  // Every call makes new GUIDs, so a request prepared again gets a new message ID and new element
  // IDs.
  const std::string messageId = LowerGuid();
  const std::string tokenId = LowerGuid();
  const std::string timestampId = LowerGuid();
  CConfig config;
  config.GetHost(host_);
  // The address the request goes to, with the scheme it really uses ("SSL" 0: plain HTTP).
  const char* scheme = config.GetPort() == 443 ? "https://" : "http://";

  // This is a reference to the member: the first assignment replaces the old block, and the later
  // += extend it.
  std::string& a = addressingHeader_;
  a = "<wsa:Action>" + std::string(attestra::kActionBase) + "/" + action_ + "</wsa:Action>\n";
  a += "<wsa:MessageID>uuid:" + messageId + "</wsa:MessageID>\n";
  a += "<wsa:ReplyTo>\n";
  a += "<wsa:Address>" + std::string(soapns::kWsaAnonymous) + "</wsa:Address>\n";
  a += "</wsa:ReplyTo>\n";
  a += "<wsa:To>" + std::string(scheme) + host_ + "/api/3.0/api.asmx</wsa:To>\n";

  std::string nonce;
  if (!MakeNonce(nonce)) {
    DiagLog().Error("OpAttestra::PrepareData: no random bytes for the nonce");
    return false;
  }
  // The user name is the integrator key followed directly by the email; the password goes through
  // XmlEscape.
  const std::string userName = std::string(attestra::kIntegratorKey) + MarkupSafe(credentials_.email);
  const std::string password = XmlEscape(credentials_.password);

  std::string& s = securityHeader_;
  s = "<wsse:Security SOAP-ENV:mustUnderstand=\"1\">\n";
  s += "<wsu:Timestamp wsu:Id=\"Timestamp-" + timestampId + "\">\n";
  s += "<wsu:Created>" + created + "</wsu:Created>\n";
  s += "<wsu:Expires>" + expires + "</wsu:Expires>\n";
  s += "</wsu:Timestamp>\n";
  // The token declares the wsu namespace again on its own element.
  s += "<wsse:UsernameToken xmlns:wsu=\"" + std::string(soapns::kWsu) + "\" wsu:Id=\"SecurityToken-" + tokenId +
       "\">\n";
  s += "<wsse:Username>" + userName + "</wsse:Username>\n";
  s += "<wsse:Password Type=\"" + std::string(soapns::kPasswordText) + "\">" + password + "</wsse:Password>\n";
  s += "<wsse:Nonce>" + nonce + "</wsse:Nonce>\n";
  s += "<wsu:Created>" + created + "</wsu:Created>\n";
  s += "<AccountId>" + MarkupSafe(credentials_.accountId) + "</AccountId>\n";
  s += "</wsse:UsernameToken>\n";
  s += "</wsse:Security>\n";
  return true;
}

HRESULT OpAttestra::WriteElement(std::string_view name, std::string_view value, std::FILE* file,
                                 bool omitWhenEmpty, bool escape) {
  std::string text;
  // The text is built first, so an element that is refused writes nothing to either target.
  if (const HRESULT hr = ElementText(name, value, omitWhenEmpty, escape, text); FAILED(hr)) return hr;
  if (file) {
    if (!WriteText(file, text)) return E_FAIL;
  } else {
    body_ += text;
  }
  return S_OK;
}

HRESULT OpAttestra::ElementText(std::string_view name, std::string_view value, bool omitWhenEmpty, bool escape,
                                std::string& text) {
  // Cleared first, so `text` is left empty whenever the element is omitted or refused.
  text.clear();
  if (!value.empty()) {
    const std::string v = escape ? XmlEscape(value) : std::string(value);
    // With a name, "Title" and "abc" give "<Title>abc</Title>\n"; without a name only the value is
    // written, with no line feed added.
    if (name.empty())
      text = v;
    else
      text = "<" + std::string(name) + ">" + v + "</" + std::string(name) + ">\n";
  } else {
    // An element that has neither a name nor a value has nothing to write.
    if (name.empty()) return E_INVALIDARG;
    if (!omitWhenEmpty) text = "<" + std::string(name) + "></" + std::string(name) + ">\n";
  }
  return S_OK;
}

bool OpAttestra::AppendFileToRequest(std::FILE* file, const std::string& path) {
  FilePtr in(std::fopen(path.c_str(), "rb"));
  if (!in) return false;
  char block[512];
  std::size_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, in.get());
    // fread returns 0 both at end of file and on a read error; the ferror check below tells the
    // two apart.
    if (n == 0) break;
    if (std::fwrite(block, 1, n, file) != n) return false;
    total += n;
  }
  // An empty file counts as a failure, just like one that cannot be read.
  return total > 0 && !std::ferror(in.get());
}

bool OpAttestra::BuildRequest(const std::function<bool(std::FILE*)>& writeChildren) {
  // Written into memory: the request carries the password in its security header, and a file
  // of it would outlive a run that is killed.
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = ::open_memstream(&text, &size);
  if (!file) return false;
  // open_memstream sets `text` and `size` only on fflush or fclose, so the stream is closed before
  // the body is copied. The buffer is zeroed before it is freed because it holds the password.
  auto close = [&](bool keep) {
    const bool closed = std::fclose(file) == 0;
    if (keep && closed) body_.assign(text, size);
    if (text) std::memset(text, 0, size);
    std::free(text);
    return keep && closed;
  };
  bodyFromFile_ = false;
  // An answer read whole (at most kTreeAnswerLimit) stays in memory; a streamed one (a signed
  // PDF) is read as it arrives (TakeAnswerPiece).
  if (!OpAttestra::PrepareData()) return close(false);
  // The && chain stops at the first write that fails; writeChildren runs only after the header
  // blocks and the action's start tag were written.
  const bool written = WriteText(file, EnvelopeStart()) && WriteText(file, "<SOAP-ENV:Header>\n") &&
                       WriteText(file, addressingHeader_) && WriteText(file, securityHeader_) &&
                       WriteText(file, "</SOAP-ENV:Header>\n") && WriteText(file, "<SOAP-ENV:Body>\n") &&
                       WriteText(file, "<" + action_ + " xmlns=\"" + attestra::kApiNamespace + "\">\n") &&
                       writeChildren(file) && WriteText(file, "</" + action_ + ">\n") &&
                       WriteText(file, "</SOAP-ENV:Body>\n") && WriteText(file, "</SOAP-ENV:Envelope>\n");
  // body_ is replaced only when every write and the close succeeded; on failure it keeps its
  // earlier content.
  return close(written);
}
