/*
 * Carries out the broadcast hand-over. MarkCommon marks the common recipients in a draft. HandOver
 * prepares the request's files, writes the credentials and the directive, and starts the vlrProxy
 * sibling, then waits on a pipe for it to say it took the directive. Every failing step calls
 * Abandon to remove what was made so far. Once the agent took the directive or stayed unheard, the
 * files are kept for it instead. Targets counts the recipients with BroadcastFixed zero.
 */
#include "addin/send/broadcastsend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "foundation/config.h"
#include "foundation/launcher.h"
#include "foundation/tempfile.h"
#include "operations/mail/senddraft.h"
#include "operations/opsenddoc.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

namespace {

// Everything made for the agent goes when it will not run.
void Abandon(const OpSendDoc& op, const std::string& credentials, const std::string& directive) {
  // Marker pieces are left alone; the temp file of every other piece is removed.
  for (const auto& piece : op.Pieces())
    if (!piece->IsMarker()) RemoveTempFile(piece->Path());
  // Empty paths mean the step that would write them was not reached; the credentials file goes
  // through std::remove, the directive through RemoveTempFile.
  if (!credentials.empty()) std::remove(credentials.c_str());
  if (!directive.empty()) RemoveTempFile(directive);
}

// Where no one can see a window, the agent works without one.
bool NoDisplay() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string qpa = platform ? platform : "";
  // An explicit offscreen or minimal platform counts as headless. With no platform set, headless
  // means that neither DISPLAY nor WAYLAND_DISPLAY holds a value.
  return qpa == "offscreen" || qpa == "minimal" || (qpa.empty() && (!display || !*display) && (!wayland || !*wayland));
}

enum class Start { Taken, Refused, Unheard };

// Starts the agent on the directive and waits until it says it took it (the readiness pipe), it
// ends without saying so, or the wait runs out.
Start StartAgent(const std::string& directive) {
  int ready[2];
  // O_CLOEXEC keeps both ends out of children by default; the write end is passed to LaunchSibling
  // and named to the agent in VLR_READY_FD.
  if (::pipe2(ready, O_CLOEXEC) != 0) return Start::Refused;
  ::setenv("VLR_READY_FD", std::to_string(ready[1]).c_str(), 1);
  if (NoDisplay()) ::setenv("VLR_UNATTENDED", "1", 1);
  // The agent takes everything after its name as the directive's path: quoted, it stays whole.
  const std::string here = win::GetModulePath(reinterpret_cast<const void*>(&StartAgent));
  // A directive path holding a double quote cannot stay whole inside the quotes, so it is not
  // launched and the start counts as refused.
  const bool started = directive.find('"') == std::string::npos &&
                       CLauncher::LaunchSibling(here, "vlrProxy", "\"" + directive + "\"", ready[1]);
  ::unsetenv("VLR_READY_FD");
  ::close(ready[1]);
  // The parent's write end is closed before the wait, so the read below sees end-of-file once the
  // agent exits without writing.
  Start outcome = Start::Refused;
  if (started) {
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    int polled;
    // A poll interrupted by a signal is restarted, each time with the full kAgentReadyMs.
    do {
      polled = ::poll(&wait, 1, CBroadcastSend::kAgentReadyMs);
    } while (polled < 0 && errno == EINTR);
    // A timeout gives Unheard, one byte read gives Taken, and end-of-file or a read error gives
    // Refused.
    outcome = polled == 0 ? Start::Unheard : ::read(ready[0], &byte, 1) == 1 ? Start::Taken : Start::Refused;
  }
  ::close(ready[0]);
  return outcome;
}

}  // namespace

CBroadcastSend::Common CBroadcastSend::MarkCommon(CSendDraft& draft, const std::vector<std::string>& addresses,
                                                  std::string& unknown) {
  // Each address must match some recipient in any letter case. The first address that matches none
  // stops the loop, and the recipients already marked stay marked.
  for (const std::string& address : addresses) {
    auto found = std::find_if(draft.Recipients.begin(), draft.Recipients.end(),
                              [&](const CSendDraft::Recipient& r) { return win::EqualsNoCase(r.address, address); });
    if (found == draft.Recipients.end()) {
      unknown = address;
      return Common::Unknown;
    }
    found->common = true;
  }
  const bool allCommon =
      std::all_of(draft.Recipients.begin(), draft.Recipients.end(), [](const CSendDraft::Recipient& r) { return r.common; });
  // Example: three recipients and two addresses, both found, gives Marked; all three found gives
  // NoTarget.
  return allCommon ? Common::NoTarget : Common::Marked;
}

CBroadcastSend::Outcome CBroadcastSend::HandOver(OpSendDoc& op, const CCredentials& record, const std::string& entryId,
                                                 const std::function<void()>& handedOver,
                                                 const std::function<void()>& takenBack) {
  if (!op.PrepareData()) {
    Abandon(op, {}, {});
    return Outcome::Unprepared;
  }
  // WriteBroadcastDirective takes credentials_ as input, so the credentials are handed over first.
  if (FAILED(CConfig().HandOverCredentials(record, credentials_)) ||
      FAILED(op.WriteBroadcastDirective(entryId, credentials_, directive_))) {
    Abandon(op, credentials_, directive_);
    return Outcome::Unwritten;
  }
  // handedOver runs before the launch, so the mail is already flagged if the process is killed
  // while the agent starts.
  if (handedOver) handedOver();
  const Start start = StartAgent(directive_);
  // Only Refused undoes the hand-over; Unheard keeps the files, since the agent may still be using
  // them.
  if (start == Start::Refused) {
    if (takenBack) takenBack();
    Abandon(op, credentials_, directive_);
    return Outcome::NotStarted;
  }
  // From here the agent owns the files.
  for (const auto& piece : op.Pieces())
    if (!piece->IsMarker()) KeepTempFile(piece->Path());
  KeepTempFile(directive_);
  return start == Start::Taken ? Outcome::Taken : Outcome::Unheard;
}

std::size_t CBroadcastSend::Targets(const OpSendDoc& op) {
  std::size_t targets = 0;
  // Each recipient with BroadcastFixed zero adds one envelope; the others are the common
  // recipients sent in every envelope.
  for (const CRecip& r : op.Recipients) targets += r.BroadcastFixed == 0;
  return targets;
}
