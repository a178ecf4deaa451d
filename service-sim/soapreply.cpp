/*
 * Builds SOAP 1.1 answers and works out their sizes. EnvelopeStart and EnvelopeEnd wrap any body
 * content. EnvelopeReply puts content between them, and FaultReply uses it for a soap:Fault with
 * its own HTTP status. SoapReply::Size gives the number of bytes that will be sent. For an answer
 * that carries documents, that is the body, plus each document's Base64 line length worked out
 * from its file size, plus the text that follows it. Head returns the first bytes of an answer.
 */
#include "service-sim/soapreply.h"

#include <fstream>
#include <system_error>

#include "service-sim/xmltext.h"
#include "wire/soapnames.h"

namespace sim {

uint64_t Base64LinesSize(uint64_t bytes) {
  // Every 3 input bytes, rounded up, become 4 characters, and each line of up to 64 characters
  // gets a line feed. For example, 100 bytes give (102/3)·4 = 136 characters and (136+63)/64 = 3
  // line feeds, so 139 in all. Zero bytes give 0.
  const uint64_t chars = (bytes + 2) / 3 * 4;
  return chars + (chars + 63) / 64;
}

uint64_t SoapReply::Size() const {
  if (!encoded.empty()) {
    uint64_t total = body.size();
    for (const Encoded& e : encoded) {
      std::error_code ec;
      const uint64_t size = std::filesystem::file_size(e.file, ec);
      // A document whose file size can't be read adds no Base64 length, but the text after it is
      // still counted.
      total += (ec ? 0 : Base64LinesSize(size)) + e.after.size();
    }
    return total;
  }
  if (file.empty()) return body.size();
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(file, ec);
  // A streamed file that can't be measured reports 0.
  return ec ? 0 : size;
}

std::string SoapReply::Head(size_t limit) const {
  if (file.empty()) return body.substr(0, limit);  // an encoded document's answer: its head
  std::ifstream in(file, std::ios::binary);
  std::string head(limit, '\0');
  in.read(head.data(), static_cast<std::streamsize>(limit));
  // gcount trims the buffer to what was actually read, so a short file gives a shorter head and an
  // unreadable one gives an empty string.
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

std::string EnvelopeStart() {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<soap:Envelope xmlns:soap=\"";
  s.append(soapns::kEnvelope).append("\" xmlns:xsi=\"").append(soapns::kXsi);
  s.append("\" xmlns:xsd=\"").append(soapns::kXsd);
  s.append("\" xmlns:wsse=\"").append(soapns::kWsse);
  s.append("\" xmlns:wsu=\"").append(soapns::kWsu);
  s.append("\" xmlns:wsa=\"").append(soapns::kWsa).append("\">\n<soap:Body>\n");
  return s;
}

std::string EnvelopeEnd() { return "</soap:Body>\n</soap:Envelope>\n"; }

SoapReply EnvelopeReply(std::string_view bodyContent) {
  SoapReply reply;
  reply.body = EnvelopeStart();
  reply.body.append(bodyContent);
  reply.body += EnvelopeEnd();
  return reply;
}

SoapReply FaultReply(std::string_view code, std::string_view text, int status) {
  std::string fault = "<soap:Fault>\n";
  fault += XmlElementLine("faultcode", code);
  fault += XmlElementLine("faultstring", text);
  fault += "</soap:Fault>\n";
  SoapReply reply = EnvelopeReply(fault);
  reply.status = status;
  return reply;
}

std::string ResultElement(std::string_view ns, std::string_view operation, std::string_view result, bool text) {
  std::string s;
  s.append("<").append(operation).append("Response xmlns=\"").append(XmlEscape(ns)).append("\">\n");
  // A text result follows the start tag on the same line, so no line feed becomes part of the
  // value.
  s.append("<").append(operation).append(text ? "Result>" : "Result>\n").append(result);
  s.append("</").append(operation).append("Result>\n");
  s.append("</").append(operation).append("Response>\n");
  return s;
}

}  // namespace sim
