#pragma once
// A broadcast sent from a mail item: every target recipient gets an envelope of their own with
// the common recipients, sent by the broadcast agent (vlrProxy). This is what the send command
// does for it, whoever asks (the add-in's button, `vlr send --broadcast`): the common recipients
// marked among the mail's, then the hand-over — the request prepared in pieces, the credentials
// handed over for this run, the directive written, the agent started and heard to take it.
// When anything of that fails nothing is left behind.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CCredentials;
class CSendDraft;
class OpSendDoc;

class CBroadcastSend {
 public:
  // How long the agent has to say that it took the directive.
  static constexpr int kAgentReadyMs = 30000;

  enum class Outcome {
    Unprepared,   // the request's pieces could not be made; nothing is left
    Unwritten,    // the credentials or the directive could not be written; nothing is left
    NotStarted,   // the agent did not start, or ended before it took the broadcast; nothing is left
    Unheard,      // started, but it did not say in time that it took it: it may be sending
    Taken,        // the agent took the broadcast and owns its files
  };

  enum class Common {
    Marked,
    Unknown,   // `unknown` is none of the mail's recipients
    NoTarget,  // every recipient would be common: a broadcast needs at least one target
  };
  // Marks the draft's recipients with these addresses (any letter case) as common.
  static Common MarkCommon(CSendDraft& draft, const std::vector<std::string>& addresses, std::string& unknown);

  // Hands the filled operation over to the agent. `handedOver` runs just before the agent starts
  // (the mail is flagged then, so that a send killed from there on never leaves it unflagged
  // while the agent sends); `takenBack` runs when the agent did not start.
  Outcome HandOver(OpSendDoc& op, const CCredentials& record, const std::string& entryId,
                   const std::function<void()>& handedOver, const std::function<void()>& takenBack);

  const std::string& Directive() const { return directive_; }
  // The envelopes the agent will send: one per target recipient.
  static std::size_t Targets(const OpSendDoc& op);

 private:
  std::string credentials_, directive_;
};
