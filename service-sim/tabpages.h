#pragma once
// The sender's pages for an envelope that was only created: where GetAuthenticationToken's
// one-time link leads. Plain HTML forms, no script.
//
//   GET  /auth/<token>               uses up the link and leads (303) to a new editing session
//   GET  /edit/<key>                 the envelope: its documents with their pages, the tabs
//                                    placed so far, a form to place a signature tab and "Send"
//   POST /edit/<key>                 action=add_tab recipient=ID document=INDEX page=N x=X y=Y
//                                    (points from the page's top-left corner), or action=send
//   GET  /edit/<key>/document/<i>    the envelope's document i (0 = the first)
#include <filesystem>
#include <string>
#include <string_view>

#include "service-sim/control.h"
#include "service-sim/soapreply.h"
#include "service-sim/store.h"

namespace sim {

class TabPages {
 public:
  TabPages(Store& store, std::filesystem::path dataDir) : store_(store), dataDir_(std::move(dataDir)) {}

  // True for the paths these pages answer.
  static bool Serves(std::string_view path);
  SoapReply Handle(const std::string& method, const std::string& path, const ParamMap& params);

 private:
  SoapReply FollowLink(const std::string& token);
  SoapReply Page(const std::string& key, const std::string& notice = {}, int status = 200);
  SoapReply Act(const std::string& key, const ParamMap& params);
  SoapReply Document(const std::string& key, const std::string& index);

  Store& store_;
  std::filesystem::path dataDir_;
};

}  // namespace sim
