/*
 * Runs the broadcast send once the user confirms it. Confirmed prints the subject, documents and
 * recipients to stderr and asks, unless --yes was given. CBroadcastSend::HandOver then gets the
 * operation, the credentials, the mail's entry ID and two callbacks: one flags and closes the
 * mail, the other restores the flag it had. Every hand-over outcome except Taken becomes a refusal
 * with exit 1.
 */
#include "cli/broadcastroad.h"

#include <cstdio>
#include <string>

#include "addin/send/broadcastsend.h"
#include "cli/args.h"
#include "cli/output.h"
#include "cli/questions.h"
#include "foundation/stringtable.h"
#include "operations/opsenddoc.h"

namespace {

constexpr const char* kVerb = "send";

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// What the confirmation shows, and whether it is given.
bool Confirmed(const OpSendDoc& op, bool yes) {
  if (yes) return true;
  // Without --yes and without a terminal to ask on, the broadcast counts as not confirmed.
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
  // No answer (nullopt) counts as no.
  return ok && *ok;
}

}  // namespace

int RunBroadcastRoad(std::unique_ptr<OpSendDoc> op, const CCredentials& record, MailSend& mail, bool yes) {
  if (!Confirmed(*op, yes))
    return Refuse(kVerb, "the broadcast was not confirmed (--yes confirms it without a terminal); nothing was sent");
  // This is read before the hand-over, so the undo callback can put back the flag the mail had
  // rather than simply clear it.
  const bool wasFlagged = mail.Flagged();
  CBroadcastSend broadcast;
  switch (broadcast.HandOver(*op, record, mail.EntryID(), [&] { mail.FlagAndClose(); },
                             [&] { mail.UndoFlag(wasFlagged); })) {
    case CBroadcastSend::Outcome::Unprepared:
      return Refuse(kVerb, ResText(ids::kBroadcastUnprepared), kExitFailure);
    case CBroadcastSend::Outcome::Unwritten:
      return Refuse(kVerb, "the broadcast directive could not be written; nothing was sent, the mail stays as it was",
                    kExitFailure);
    case CBroadcastSend::Outcome::NotStarted:
      return Refuse(kVerb,
                    "the broadcast agent (vlrProxy) could not be started, or ended before it took the broadcast; "
                    "nothing was sent, the mail stays as it was",
                    kExitFailure);
    case CBroadcastSend::Outcome::Unheard:
      return Refuse(kVerb,
                    "the broadcast agent was started but did not say within " +
                        std::to_string(CBroadcastSend::kAgentReadyMs / 1000) +
                        " s that it took the broadcast; it may still be sending (directive " + broadcast.Directive() +
                        "). The mail stays flagged: run vlrProxy on the directive to see where it stands",
                    kExitFailure);
    case CBroadcastSend::Outcome::Taken:
      break;
  }
  // Reached only on Taken. The agent is not waited for, so this reports what was handed over, not
  // what was sent.
  std::printf("Broadcast: %zu envelopes handed to the agent\nDirective: %s\n", CBroadcastSend::Targets(*op),
              broadcast.Directive().c_str());
  return kExitOk;
}
