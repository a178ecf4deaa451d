#pragma once
// Answers: SOAP envelopes with the "soap" prefix on Envelope, Body and Fault, the operation's
// elements in the service's namespace as the default namespace.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct SoapReply {
  int status = 200;
  std::string contentType = "text/xml; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;             // the body, unless `file` is set
  std::filesystem::path file;   // big answers are streamed from this file...
  bool removeFile = false;      // ...which is deleted after sending when this is set
  // An answer that carries documents: `body`, then for each document the Base64 text of its
  // file in lines of 64 characters, made while it is sent, and the text that follows it.
  struct Encoded {
    std::filesystem::path file;
    std::string after;
  };
  std::vector<Encoded> encoded;

  uint64_t Size() const;
  // The first `limit` bytes of the body, from memory or from the file.
  std::string Head(size_t limit) const;
};

// "<?xml ...?>", the soap:Envelope start tag (declaring soap, xsi, xsd and the security and
// addressing prefixes that fault codes use) and "<soap:Body>", each on its own line.
std::string EnvelopeStart();
// "</soap:Body>" and "</soap:Envelope>".
std::string EnvelopeEnd();

// The length of the Base64 text of `bytes` bytes in lines of 64 characters and a line feed.
uint64_t Base64LinesSize(uint64_t bytes);

// HTTP 200 with `bodyContent` inside soap:Body.
SoapReply EnvelopeReply(std::string_view bodyContent);
// soap:Fault with faultcode and faultstring (both escaped), HTTP `status`.
SoapReply FaultReply(std::string_view code, std::string_view text, int status = 500);

// "<{operation}Response xmlns=ns><{operation}Result>" result "</...Result></...Response>"; the
// result starts on a line of its own unless it is `text` (a value, not elements).
std::string ResultElement(std::string_view ns, std::string_view operation, std::string_view result,
                          bool text = false);

}  // namespace sim
