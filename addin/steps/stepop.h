#pragma once
// One step of the step runner: an operation to run stage by stage, or a browser step that opens
// a page for the user and waits until the user says the work there is done. The browser road of
// the send command is four such steps: create the envelope (not sent), obtain its one-time
// sign-in address, let the user place the tabs and send it in the browser, verify its status.
#include <memory>
#include <string>
#include <vector>

#include "foundation/credentials.h"
#include "transport/webop.h"

class OpSendDoc;

class CStepOp {
 public:
  enum State { kPending = 0, kDone = 1, kPassedOver = 2, kWaiting = 3 };
  // The pictures a step's state is shown with, in the order of the runner's image list.
  enum Image { kCheckMark = 0, kArrow = 1, kWrench = 2, kLightning = 3, kEmptyBox = 4 };

  // Two string-table numbers: the step's name and its completed text.
  CStepOp(int nameId, int completedId);
  CStepOp(std::string name, std::string completedText)
      : Name(std::move(name)), CompletedText(std::move(completedText)) {}

  Image ImageOf() const;
  bool IsBrowserStep() const { return Browser != 0; }

  std::string Name, CompletedText;
  std::unique_ptr<CWebSvrOp> Op;        // an operation step's operation (owned)
  std::string Prompt;                   // a browser step's question
  const std::string* UrlSource = nullptr;  // where a browser step reads its address when reached
  int Browser = 0;
  int State = kPending;
  int ListIndex = -1;
};

using CStepList = std::vector<std::unique_ptr<CStepOp>>;

// The browser road's four steps around the transaction (whose action becomes "CreateEnvelope");
// the steps after the first read the envelope id the first one obtains.
CStepList BuildBrowserSteps(std::unique_ptr<OpSendDoc> transaction, const std::string& url,
                            const CCredentials& credentials);
// The transaction of steps made by BuildBrowserSteps.
OpSendDoc& TransactionOf(const CStepList& steps);

// What a runner shows for stage `stage` of an operation: the progress bar's percentage and the
// stage's text. With `bytes` stage 2 shows the bytes sent against the request's size (its
// "%lu of %lu" filled in); a size of 0 falls back to the stage's share.
struct StageDisplay {
  int percent = 0;
  std::string text;
};
StageDisplay StageDisplayOf(const CWebSvrOp& op, int stage, bool bytes);

// An address from the service may be opened in the browser only when it is http(s) (https
// unless the "SSL" setting is off) and holds no blank, quote or control character: it goes to
// the browser as one argument. False with the reason otherwise.
bool CheckBrowserUrl(const std::string& url, std::string& problem);
