/*
 * Runs the steps of the browser send in order. A step with an operation runs against the service
 * with a progress line, and a step without one opens its address in the browser and waits for
 * Enter. If Enter never comes, the last step, a status request, is repeated until the envelope
 * leaves "Created" or the wait ends. With a mail, it is marked before the first step and again
 * once the envelope exists, and its last mark follows what the final status says.
 */
#include "cli/browserroad.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/args.h"
#include "cli/mailsend.h"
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
    // Shows upload progress until the first byte of the answer arrives, then download progress.
    if (op.BytesReceived() == 0)
      progress.Update(op.BytesSent(), op.BodySize());
    else
      progress.Update(op.BytesReceived());
  });
  progress.Waiting("waiting for " + ServiceHost());
  // Success needs both a finished run and an S_OK result code.
  const bool ok = step.Op->Run(nullptr, 0, 0) && step.Op->ResultCode() == S_OK;
  progress.Done();
  if (!ok) return CallFailed(kVerb, *step.Op, step.Name.c_str());
  // A token request that succeeds without a token is still a failure, since there is no address to
  // open.
  if (auto* token = dynamic_cast<OpGetAuthToken*>(step.Op.get()); token && token->Token().empty())
    return Refuse(kVerb, "the service gave no address for the envelope", kExitUnreachable);
  step.State = CStepOp::kDone;
  progress.Note(step.CompletedText);
  return kExitOk;
}

// The user's turn: the page opens, and the user says when the work there is done. `answered`
// tells whether Enter came (without it, the envelope's status has to show when it is done).
int RunBrowserStep(CStepOp& step, ProgressLine& progress, bool& answered) {
  // The question is asked only when the AskTabs setting is on and there is a terminal. Declining
  // passes the step over with exit 0 and leaves answered as it was.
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
  // At end of input fgets returns null, so answered becomes false and the envelope's status has to
  // show that it was sent.
  answered = std::fgets(line, sizeof line, stdin) != nullptr;
  if (!answered) progress.Note("No answer came; vlr waits for the envelope to be sent.");
  step.State = CStepOp::kDone;
  return kExitOk;
}

// Asks for the status again, waiting longer each time, while the envelope is still "Created" and
// the wait lasts.
int AwaitSent(CStepOp& step, int waitSeconds, ProgressLine& progress) {
  auto& status = static_cast<OpReqStat&>(*step.Op);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  auto pause = std::chrono::milliseconds(500);
  // Pauses are 0.5, 1, 2, 4 and 8 s, then 15 s each. The loop stops before a pause would reach
  // past the deadline: with 10 s it asks at about 0.5, 1.5, 3.5 and 7.5 s, then stops, because 7.5
  // + 8 passes 10.
  while (status.Status().Status == "Created" && std::chrono::steady_clock::now() + pause < until) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(15000));
    if (const int failed = RunOperationStep(step, progress)) return failed;
  }
  return kExitOk;
}

// What the user can do about an envelope that exists but did not go out.
std::string Unfinished(const std::string& envelopeId, const std::string& state) {
  return "the envelope " + envelopeId + " is " + (state.empty() ? std::string("in an unknown state") : Shown(state)) +
         ", not sent: send it from its page on the service (vlr status " + envelopeId +
         " tells when it went out) or void it there";
}

}  // namespace

int RunBrowserRoad(CStepList& steps, ProgressLine& progress, MailSend* mail, int waitSeconds) {
  if (mail && !mail->MarkSending())
    return Refuse(kVerb, "the mail could not be marked as being sent; nothing was sent", kExitFailure);
  const std::string& envelopeId = TransactionOf(steps).EnvelopeID;
  bool answered = true;
  for (auto& step : steps) {
    int status = step->Op ? RunOperationStep(*step, progress) : RunBrowserStep(*step, progress, answered);
    // The status wait applies only to the last step, and only when Enter did not come.
    if (status == kExitOk && !answered && step.get() == steps.back().get()) status = AwaitSent(*step, waitSeconds, progress);
    if (status == kExitOk) {
      // Once the envelope exists, the mail says which it is: a killed vlr leaves that word.
      if (mail && step.get() == steps.front().get()) mail->MaybeSent("envelope " + envelopeId + " was created; not yet known to be sent");
      continue;
    }
    if (envelopeId.empty()) {
      // Assumes the first step has an operation. With no envelope ID known, the mail is unmarked
      // if that operation cannot have been carried out; otherwise it stays marked as maybe sent.
      const CWebSvrOp& first = *steps.front()->Op;
      if (mail && !first.MaybeCarriedOut()) mail->NotSent();
      if (mail && first.MaybeCarriedOut()) mail->MaybeSent("no answer said whether the envelope was made");
    } else {
      std::fprintf(stderr, "vlr send: %s.\n", Unfinished(envelopeId, {}).c_str());
    }
    return status;
  }
  // Assumes the last step is the status request; its latest answer decides the outcome.
  const CEnvStat& status = static_cast<OpReqStat&>(*steps.back()->Op).Status();
  const std::string& state = status.Status;
  std::printf("EnvelopeID: %s\n", envelopeId.c_str());
  if (!status.WentOut()) {
    if (mail) mail->MaybeSent("envelope " + envelopeId + " was " + state + " when vlr last asked");
    return Refuse(kVerb, Unfinished(envelopeId, state) + (mail ? "; the mail stays as it was, marked" : ""),
                  kExitFailure);
  }
  return kExitOk;
}
