#include "cli/broadcastroad.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/questions.h"
#include "foundation/config.h"
#include "foundation/launcher.h"
#include "foundation/stringtable.h"
#include "foundation/tempfile.h"
#include "operations/opsenddoc.h"
#include "platform/win/module.h"

namespace {

constexpr const char* kVerb = "send";
constexpr int kAgentReadyMs = 30000;

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// What the confirmation shows, and whether it is given.
bool Confirmed(const OpSendDoc& op, bool yes) {
  if (yes) return true;
  if (!CanAsk()) return false;
  std::vector<std::string> documents, targets, commons;
  for (const CBodyPart& part : op.BodyParts)
    if (!part.IsMessageBody()) documents.push_back(Shown(part.Name));
  for (const CRecip& r : op.Recipients)
    (r.BroadcastFixed ? commons : targets).push_back(Shown(r.Name + " <" + r.Email + ">"));
  std::fprintf(stderr, "Subject: %s\nDocument(s): %s\nTarget Recipients:\n  %s\nCommon Recipients:\n  %s\n",
               Shown(op.Subject).c_str(), Join(documents, ", ").c_str(), Join(targets, "\n  ").c_str(),
               commons.empty() ? "(none)" : Join(commons, "\n  ").c_str());
  const std::optional<bool> ok = AskYesNo(
      "Are you sure you would like to initiate your e-signature broadcast?  Please confirm the details of this "
      "transaction before pressing OK.");
  return ok && *ok;
}

// Everything made for the agent goes when it will not run.
void Abandon(const OpSendDoc& op, const std::string& credentials, const std::string& directive) {
  for (const auto& piece : op.Pieces())
    if (!piece->IsMarker()) RemoveTempFile(piece->Path());
  if (!credentials.empty()) std::remove(credentials.c_str());
  if (!directive.empty()) RemoveTempFile(directive);
}

// Where no one can see a window, the agent works without one.
bool NoDisplay() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string qpa = platform ? platform : "";
  return qpa == "offscreen" || qpa == "minimal" || (qpa.empty() && (!display || !*display) && (!wayland || !*wayland));
}

enum class HandOver { Taken, Refused, Unknown };

// Starts the agent on the directive and waits until it says it took it (the readiness pipe), it
// ends without saying so, or the wait runs out.
HandOver StartAgent(const std::string& directive) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return HandOver::Refused;
  ::setenv("VLR_READY_FD", std::to_string(ready[1]).c_str(), 1);
  if (NoDisplay()) ::setenv("VLR_UNATTENDED", "1", 1);
  // The agent takes everything after its name as the directive's path: quoted, it stays whole.
  const std::string here = win::GetModulePath(reinterpret_cast<const void*>(&RunBroadcastRoad));
  const bool started = directive.find('"') == std::string::npos &&
                       CLauncher::LaunchSibling(here, "vlrProxy", "\"" + directive + "\"", ready[1]);
  ::unsetenv("VLR_READY_FD");
  ::close(ready[1]);
  HandOver outcome = HandOver::Refused;
  if (started) {
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    int polled;
    do {
      polled = ::poll(&wait, 1, kAgentReadyMs);
    } while (polled < 0 && errno == EINTR);
    outcome = polled == 0 ? HandOver::Unknown : ::read(ready[0], &byte, 1) == 1 ? HandOver::Taken : HandOver::Refused;
  }
  ::close(ready[0]);
  return outcome;
}

}  // namespace

int RunBroadcastRoad(std::unique_ptr<OpSendDoc> op, const CCredentials& record, MailSend& mail, bool yes) {
  if (!Confirmed(*op, yes))
    return Refuse(kVerb, "the broadcast was not confirmed (--yes confirms it without a terminal); nothing was sent");
  if (!op->PrepareData()) {
    Abandon(*op, {}, {});
    return Refuse(kVerb, ResText(ids::kBroadcastUnprepared), kExitFailure);
  }
  std::string credentials, directive;
  const std::string entryId = mail.EntryID();
  if (FAILED(CConfig().HandOverCredentials(record, credentials)) ||
      FAILED(op->WriteBroadcastDirective(entryId, credentials, directive))) {
    Abandon(*op, credentials, directive);
    return Refuse(kVerb, "the broadcast directive could not be written; nothing was sent, the mail stays as it was",
                  kExitFailure);
  }
  // Flagged before the agent starts: a vlr killed from here on leaves the mail marked as handed
  // over, never unmarked while the agent sends.
  const bool wasFlagged = mail.Flagged();
  mail.FlagAndClose();
  const HandOver handOver = StartAgent(directive);
  if (handOver == HandOver::Refused) {
    mail.UndoFlag(wasFlagged);
    Abandon(*op, credentials, directive);
    return Refuse(kVerb, "the broadcast agent (vlrProxy) could not be started, or ended before it took the broadcast; "
                         "nothing was sent, the mail stays as it was",
                  kExitFailure);
  }
  // From here the agent owns the files.
  for (const auto& piece : op->Pieces())
    if (!piece->IsMarker()) KeepTempFile(piece->Path());
  KeepTempFile(directive);
  std::size_t targets = 0;
  for (const CRecip& r : op->Recipients) targets += r.BroadcastFixed == 0;
  if (handOver == HandOver::Unknown)
    return Refuse(kVerb, "the broadcast agent was started but did not say within " + std::to_string(kAgentReadyMs / 1000) +
                             " s that it took the broadcast; it may still be sending (directive " + directive +
                             "). The mail stays flagged: run vlrProxy on the directive to see where it stands",
                  kExitFailure);
  std::printf("Broadcast: %zu envelopes handed to the agent\nDirective: %s\n", targets, directive.c_str());
  return kExitOk;
}
