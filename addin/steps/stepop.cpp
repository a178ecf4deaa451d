/*
 * Builds and describes the steps of the step runner. The constructor takes a step's texts from the
 * string table, and ImageOf maps its state to a picture. BuildBrowserSteps chains four steps
 * through pointers into the transaction and into the token operation. Two helpers compute a
 * stage's progress display and screen a service address before it reaches the browser.
 */
#include "addin/steps/stepop.h"

#include <algorithm>

#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "operations/opgetauthtoken.h"
#include "operations/opreqstat.h"
#include "operations/opsenddoc.h"

CStepOp::CStepOp(int nameId, int completedId) : Name(ResText(nameId)), CompletedText(ResText(completedId)) {}

CStepOp::Image CStepOp::ImageOf() const {
  switch (State) {
    case kDone: return kCheckMark;
    case kPassedOver: return kArrow;
    case kWaiting: return kEmptyBox;
    // A pending browser step shows the wrench and a pending operation step the lightning; any
    // unknown state falls back to the lightning.
    case kPending: return IsBrowserStep() ? kWrench : kLightning;
    default: return kLightning;
  }
}

CStepList BuildBrowserSteps(std::unique_ptr<OpSendDoc> transaction, const std::string& url,
                            const CCredentials& credentials) {
  CStepList steps;
  transaction->PresetAction(sendaction::kCreate);
  // Moving the unique_ptrs into the steps keeps these addresses valid, but only while the list
  // owns the first two steps.
  const std::string* envelopeId = &transaction->EnvelopeID;

  auto create = std::make_unique<CStepOp>(ids::kStepCreate, ids::kStepCreated);
  create->Op = std::move(transaction);
  steps.push_back(std::move(create));

  auto obtain = std::make_unique<CStepOp>(ids::kStepObtainUrl, ids::kStepUrlObtained);
  auto token = std::make_unique<OpGetAuthToken>(url, credentials);
  token->SetEnvelopeId(envelopeId);
  const std::string* tokenUrl = &token->Token();
  obtain->Op = std::move(token);
  steps.push_back(std::move(obtain));

  auto position = std::make_unique<CStepOp>(ids::kStepPosition, ids::kStepPositioned);
  // The position step has no operation; it reads the token's address when the runner reaches it.
  position->Browser = 1;
  position->Prompt = ResText(ids::kAskTabs);
  position->UrlSource = tokenUrl;
  steps.push_back(std::move(position));

  auto verify = std::make_unique<CStepOp>(ids::kStepVerify, ids::kStepVerified);
  auto status = std::make_unique<OpReqStat>(url, credentials);
  status->SetEnvelopeId(envelopeId);
  verify->Op = std::move(status);
  steps.push_back(std::move(verify));
  return steps;
}

// Valid only for a list whose first step holds an OpSendDoc, as BuildBrowserSteps makes it.
OpSendDoc& TransactionOf(const CStepList& steps) { return static_cast<OpSendDoc&>(*steps.front()->Op); }

StageDisplay StageDisplayOf(const CWebSvrOp& op, int stage, bool bytes) {
  StageDisplay shown;
  shown.text = op.ProgressText(stage);
  // Each stage from 0 to 5 is a sixth of the bar: stage 0 gives 16, stage 2 gives 50 and stage 5
  // gives 100.
  shown.percent = (stage + 1) * 100 / 6;
  if (stage != 2 || !bytes) return shown;
  const long long total = std::max(op.BodySize(), 0LL);
  // Bytes sent are clamped into 0..total, so the bar never passes 100; for example, 3000 of 12000
  // bytes gives 25.
  const long long sent = std::clamp(op.BytesSent(), 0LL, total);
  // Without a size the bar keeps the stage's share rather than divide by nothing.
  if (total > 0) shown.percent = static_cast<int>(sent * 100 / total);
  // The first %lu takes the bytes sent and the second the total; any placeholder the text lacks is
  // simply not filled.
  for (const long long n : {sent, total})
    if (const auto at = shown.text.find("%lu"); at != std::string::npos) shown.text.replace(at, 3, std::to_string(n));
  return shown;
}

bool CheckBrowserUrl(const std::string& url, std::string& problem) {
  const bool ssl = CConfig().GetSSL();
  // The scheme is whatever comes before the first "://"; an address without it has an empty scheme
  // and is refused.
  const std::string scheme = url.substr(0, url.find("://") == std::string::npos ? 0 : url.find("://"));
  if (scheme != "https" && !(scheme == "http" && !ssl)) {
    problem = ssl ? "The service gave an address that is not https; it was not opened."
                  : "The service gave an address that is not http or https; it was not opened.";
    return false;
  }
  if (url.size() <= scheme.size() + 3) {
    problem = "The service gave an empty address; nothing was opened.";
    return false;
  }
  for (const unsigned char c : url) {
    // Bytes up to 0x20 cover blanks and control characters; bytes above 0x7F pass.
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '`' || c == '\\') {
      problem = "The service gave an address with blanks, quotes or control characters; it was not opened.";
      return false;
    }
  }
  return true;
}
