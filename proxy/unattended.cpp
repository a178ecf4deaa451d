/*
 * Runs a broadcast without a window: loads and locks the directive through CBroadcast, settles a
 * maybe-sent target when asked, writes receipts left unwritten, logs in once and sends each
 * pending target in turn, with one line per target on standard error. Each send sits between
 * Begin, which must put its journal line on disk first, and Finish, which records the outcome.
 */
#include "proxy/unattended.h"

#include <algorithm>
#include <cstdio>

#include "foundation/diaglog.h"
#include "operations/opsenddoc.h"
#include "proxy/agentsession.h"
#include "proxy/broadcast.h"

namespace {

constexpr int kDirectiveUnusable = 126;

// Picks the most specific reason for a failed send: the service's fault string first, then the
// operation's failure detail, and a fixed sentence when both are empty.
std::string Failure(const OpSendDoc& op) {
  if (!op.FaultString().empty()) return op.FaultString();
  std::string detail = op.FailureDetail();
  return detail.empty() ? "the service did not take the envelope" : detail;
}

}  // namespace

int RunUnattended(const std::string& directivePath, const Settlement& settle) {
  CBroadcast broadcast;
  std::string problem;
  const HRESULT loaded = broadcast.Load(directivePath, problem);
  // The journal says the broadcast was finished and Load has done the rest of the clean-up, so
  // nothing is sent and the run exits 0.
  if (loaded == CBroadcast::kFinished) {
    SignalReady();
    std::fprintf(stderr, "vlrProxy: %s\n", problem.c_str());
    return 0;
  }
  if (const HRESULT hr = loaded; FAILED(hr)) {
    std::fprintf(stderr, "vlrProxy: %s\n", problem.c_str());
    if (hr == CBroadcast::kBusy) SignalReady();  // the other agent does the work
    // Busy is not a failure for the caller: another agent holds the journal and sends what is
    // left, so 0; any other load failure gives 126.
    return hr == CBroadcast::kBusy ? 0 : kDirectiveUnusable;
  }
  SignalReady();
  if (!settle.who.empty() && !broadcast.Settle(settle.who, settle.resend, problem)) {
    std::fprintf(stderr, "vlrProxy: %s\n", problem.c_str());
    return kDirectiveUnusable;
  }
  broadcast.WriteMissingReceipts();
  CCredentials record;
  std::string url, loginProblem;
  const bool loggedIn = SUCCEEDED(AgentLogin(broadcast, record, url, loginProblem));
  auto& targets = broadcast.Targets();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    CBroadcastTarget& t = targets[i];
    if (t.Status == CBroadcastTarget::State::Sent) continue;
    if (t.Status == CBroadcastTarget::State::Unknown) {
      // Its request went out in a run that stopped: it may have been sent. Safe answer: not again.
      DiagLog().CommentText("vlrProxy: %s may have been sent already; not sent again", t.UserName.c_str());
      std::fprintf(stderr,
                   "vlrProxy: %s: may have been sent by an earlier run; not sent again (look for the envelope; then "
                   "vlrProxy --resend '%s' or --give-up '%s' on the directive settles it)\n",
                   t.UserName.c_str(), t.Email.c_str(), t.Email.c_str());
      continue;
    }
    if (t.Status == CBroadcastTarget::State::GivenUp) continue;
    if (!loggedIn) {
      broadcast.Finish(i, nullptr, loginProblem);
      std::fprintf(stderr, "vlrProxy: %s: not sent: %s\n", t.UserName.c_str(), loginProblem.c_str());
      continue;
    }
    std::unique_ptr<OpSendDoc> op = broadcast.MakeOp(i, url, record);
    if (!op) {
      broadcast.Finish(i, nullptr, "its request could not be put together");
      continue;
    }
    // Begin must write the journal line before the request goes out; when it cannot, the target is
    // finished as failed and the request is never run.
    if (!broadcast.Begin(i, problem)) {
      broadcast.Finish(i, nullptr, problem);
      std::fprintf(stderr, "vlrProxy: %s: not sent: %s\n", t.UserName.c_str(), problem.c_str());
      continue;
    }
    // Counts as sent only when Run succeeded, the result is S_OK and an envelope id came back;
    // otherwise Finish decides from the operation whether the target is Failed or Unknown.
    const bool sent = op->Run(nullptr, 0, 0) && op->ResultCode() == S_OK && !op->EnvelopeID.empty();
    broadcast.Finish(i, op.get(), sent ? std::string() : Failure(*op));
    if (sent)
      std::fprintf(stderr, "vlrProxy: %s: sent, envelope %s\n", t.UserName.c_str(), t.EnvelopeID.c_str());
    else if (t.Status == CBroadcastTarget::State::Unknown)
      std::fprintf(stderr, "vlrProxy: %s: may have been sent (the request went out; %s); not sent again\n",
                   t.UserName.c_str(), t.Problem.c_str());
    else
      std::fprintf(stderr, "vlrProxy: %s: not sent: %s\n", t.UserName.c_str(), t.Problem.c_str());
  }
  AgentLogout();
  const std::size_t unsent = broadcast.Unsent(), missing = broadcast.MissingReceipts();
  for (const CBroadcastTarget& t : targets)
    if (t.Status == CBroadcastTarget::State::Sent && !t.ReceiptWritten && broadcast.MakeReceipts())
      std::fprintf(stderr, "vlrProxy: %s: %s\n", t.UserName.c_str(), t.Problem.c_str());
  // EndRun comes after the clean-up, so the journal lock is held while the directive's files are
  // removed.
  const bool done = broadcast.CleanUpIfDone();
  broadcast.EndRun();
  if (!done)
    std::fprintf(stderr, "vlrProxy: %zu of %zu targets not sent, %zu receipts not written; run vlrProxy again on %s\n",
                 unsent, targets.size(), missing, directivePath.c_str());
  // Clamped to 125 so it never reads as 126, the unusable-directive status: 3 unsent plus 1
  // missing receipt exits 4, and 300 exits 125.
  return static_cast<int>(std::min<std::size_t>(unsent + missing, 125));
}
