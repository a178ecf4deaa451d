#pragma once
// The small web pages through which a person plays the recipients: plain HTML forms, no script.
//
//   GET  /outbox                     the mails the service would have sent: to whom, the subject
//                                    and the signing link
//   GET  /sign/<token>               a recipient's page: subject, message, the documents, and
//                                    when it is the recipient's turn a "Sign" button and a
//                                    "Decline" button with a reason (opening it delivers)
//   POST /sign/<token>               action=sign, or action=decline with reason=TEXT
//   GET  /sign/<token>/document/<i>  the envelope's document i (0 = the first)
//   GET  /Member/MemberLogin.aspx?e=<envelope id>
//                                    where a receipt's status link leads: the envelope's status
//                                    and each recipient's (no login in the simulator)
#include <filesystem>
#include <string>
#include <string_view>

#include "service-sim/control.h"
#include "service-sim/soapreply.h"
#include "service-sim/store.h"

namespace sim {

class SigningPages {
 public:
  SigningPages(Store& store, std::filesystem::path dataDir) : store_(store), dataDir_(std::move(dataDir)) {}

  // True for the paths these pages answer.
  static bool Serves(std::string_view path);
  SoapReply Handle(const std::string& method, const std::string& path, const ParamMap& params);

 private:
  SoapReply Outbox();
  SoapReply Page(const std::string& token, const std::string& notice = {});
  SoapReply Act(const std::string& token, const ParamMap& params);
  SoapReply Document(const std::string& token, const std::string& index);
  SoapReply EnvelopeStatus(const std::string& envelopeId);

  Store& store_;
  std::filesystem::path dataDir_;
};

std::string HtmlEscape(std::string_view text);
// A page of these small sites: `content` (HTML) under the title, in one plain style.
SoapReply HtmlPage(int status, const std::string& title, const std::string& content);

}  // namespace sim
