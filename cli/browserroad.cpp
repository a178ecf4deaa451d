#include "cli/browserroad.h"

#include <cstdio>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/questions.h"
#include "cli/session.h"
#include "foundation/config.h"
#include "foundation/launcher.h"
#include "operations/opgetauthtoken.h"
#include "operations/opreqstat.h"
#include "operations/opsenddoc.h"

namespace {

constexpr const char* kVerb = "send";

int RunOperationStep(CStepOp& step, ProgressLine& progress) {
  progress.SetLabel(step.Name);
  step.Op->SetProgressListener([&progress](const CWebSvrOp& op) {
    if (op.BytesReceived() == 0)
      progress.Update(op.BytesSent(), op.BodySize());
    else
      progress.Update(op.BytesReceived());
  });
  const bool ok = step.Op->Run(nullptr, 0, 0) && step.Op->ResultCode() == S_OK;
  progress.Done();
  if (!ok) return CallFailed(kVerb, *step.Op, step.Name.c_str());
  if (auto* token = dynamic_cast<OpGetAuthToken*>(step.Op.get()); token && token->Token().empty())
    return Refuse(kVerb, "the service gave no address for the envelope", kExitUnreachable);
  step.State = CStepOp::kDone;
  progress.Note(step.CompletedText);
  return kExitOk;
}

// The user's turn: the page opens, and the user says when the work there is done.
int RunBrowserStep(CStepOp& step, ProgressLine& progress) {
  if (CConfig().GetAskTabs() && CanAsk()) {
    const std::optional<bool> open = AskYesNo(step.Prompt);
    if (!open || !*open) {
      step.State = CStepOp::kPassedOver;
      return kExitOk;
    }
  }
  const std::string url = step.UrlSource ? *step.UrlSource : std::string();
  std::string problem;
  if (!CheckBrowserUrl(url, problem)) return Refuse(kVerb, problem, kExitUnreachable);
  step.State = CStepOp::kWaiting;
  if (FAILED(CLauncher::LaunchBrowser(url)))
    return Refuse(kVerb, "the web browser could not be started (the BROWSER variable names one)", kExitFailure);
  std::fprintf(stderr, "Place the signature tabs and send the envelope in your browser, then press Enter here.\n");
  std::fflush(stderr);
  char line[64];
  if (!std::fgets(line, sizeof line, stdin)) progress.Note("No answer came; the envelope's status tells what was done.");
  step.State = CStepOp::kDone;
  return kExitOk;
}

}  // namespace

int RunBrowserRoad(CStepList& steps, ProgressLine& progress) {
  for (auto& step : steps) {
    const int status = step->Op ? RunOperationStep(*step, progress) : RunBrowserStep(*step, progress);
    if (status != kExitOk) return status;
  }
  const std::string& envelopeId = TransactionOf(steps).EnvelopeID;
  const std::string& state = static_cast<OpReqStat&>(*steps.back()->Op).Status().Status;
  std::printf("EnvelopeID: %s\n", envelopeId.c_str());
  if (state == "Created")
    return Refuse(kVerb, "the envelope was created but not sent (it waits on the service); the mail stays as it was",
                  kExitFailure);
  return kExitOk;
}
