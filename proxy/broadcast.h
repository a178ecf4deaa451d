#pragma once
// One broadcast as the agent carries it out: the directive and the pieces it names, one target
// recipient after the other, each sent in an envelope of its own with the common recipients,
// and a receipt document for each envelope sent.
//
// What was done is kept in a journal beside the directive ("<directive>.journal": "sending N"
// before target N's request goes out, "sent N ENVELOPE-ID", "failed N" (refused) or "unknown N"
// (it went out and no answer said what became of it) after), so that a run
// that stopped, was refused for some targets or was killed can be started again on the same
// directive: targets already sent are not sent again, and a target whose request went out
// without an answer (the agent stopped meanwhile) is sent again only when the user says so.
// Once every target is sent the directive, its pieces, the journal and every temporary file go.
// A run holds an advisory lock on the journal: a second agent on the same directive ends.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/credentials.h"
#include "operations/directive.h"
#include "platform/win/hresult.h"

class OpSendDoc;

struct CBroadcastTarget {
  // Unknown: its request went out and no answer said what became of it. GivenUp: the user
  // settled an Unknown target as not to be sent (it may have its envelope).
  enum class State { Pending, Sent, Failed, Unknown, GivenUp };
  std::string UserName;
  std::string Email;
  std::string RecipientXml;  // the target's Recipient element, as the request writes it
  State Status = State::Pending;
  std::string EnvelopeID;
  bool ReceiptWritten = false;  // its receipt document is in the Receipts folder (when wanted)
  std::string Problem;       // why its send (or its receipt) failed
};

class CBroadcast {
 public:
  CBroadcast();
  ~CBroadcast();

  // Reads the directive, the options and the recipients pieces, and the journal of an earlier
  // run, which it locks. S_OK, kBusy when another agent holds the journal, or a failure with
  // `problem` said (a journal that cannot be opened among them: without it nothing is sent).
  HRESULT Load(const std::string& directivePath, std::string& problem);
  static constexpr HRESULT kBusy = HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);
  // The journal says the broadcast was finished (a run was stopped while cleaning up): the
  // rest of the clean-up was done now, nothing is to be sent.
  static constexpr HRESULT kFinished = S_FALSE;

  // The credentials handed over for this run (read and their file deleted as the directive was
  // loaded), else none.
  bool TakeHandedCredentials(CCredentials& record);

  std::vector<CBroadcastTarget>& Targets() { return targets_; }
  const std::vector<CBroadcastTarget>& Targets() const { return targets_; }
  const CBroadcastDirective& Directive() const { return directive_; }
  bool MakeReceipts() const { return makeReceipts_; }
  const std::string& DirectivePath() const { return directivePath_; }

  // The envelope of target `i`: a fresh request start, the Head piece, the target and the
  // common recipients, the Tail piece (the files are opened only while the request is
  // written). Null when its recipients piece cannot be made.
  std::unique_ptr<OpSendDoc> MakeOp(std::size_t i, const std::string& url, const CCredentials& credentials);
  // Target `i`'s request is about to go out: true once the journal says so on disk; false (with
  // `problem`) when it cannot, and then the request must not go out.
  bool Begin(std::size_t i, std::string& problem);
  // Target `i`'s send ended: with an envelope id it was sent (and, when receipts are wanted,
  // its receipt document is written); a request that went out whole without an answer that
  // refused it may have been sent (Unknown); otherwise it failed with `problem`. Its recipients
  // piece is deleted either way (a later run makes a new one).
  void Finish(std::size_t i, const OpSendDoc* op, const std::string& problem);

  std::size_t Unsent() const;
  // The user settles a target that may have been sent (by name or address): sent again by this
  // run (`resend`), or given up. False with `problem` when no such target waits to be settled.
  bool Settle(const std::string& who, bool resend, std::string& problem);
  // Sent targets whose receipt document is still to be written (receipts wanted).
  std::size_t MissingReceipts() const;
  // Writes the receipt of every sent target that has none yet (an earlier run was killed
  // between the two, or could not write into the Receipts folder). Each failure is said in the
  // target's Problem.
  void WriteMissingReceipts();
  // The run is over: the journal is closed and its lock released (a later run may take it).
  void EndRun();
  // After EndRun, the same run goes on (its window's Retry): the journal is locked again and read
  // again (another agent may have sent targets meanwhile). S_OK; kBusy when another agent holds
  // it, kFinished when another run finished the broadcast, or a failure; `problem` says which.
  HRESULT ResumeRun(std::string& problem);
  // Makes the refused targets pending again (their reasons cleared); how many.
  std::size_t RetryFailed();
  // When every target was sent and has its receipt: removes the directive, every piece, the journal and the
  // temporary files of this run; true then. Otherwise everything stays for the next run.
  bool CleanUpIfDone();

 private:
  HRESULT LoadOptions(std::string& problem);
  HRESULT LoadRecipients(std::string& problem);
  void ReadJournal();
  bool Journal(const std::string& line);
  HRESULT LockJournal(std::string& problem);
  HRESULT CheckFiles(std::string& problem);
  bool JournalSaysDone() const;
  void RemoveEverything();
  void SweepPartialReceipts();
  bool WriteReceipt(std::size_t i, const OpSendDoc* op);
  std::string WriteReceiptDocument(std::size_t i, const OpSendDoc& op, const std::string& folder, bool inReceipts);
  bool MakePiece(std::size_t i);

  std::string directivePath_, journalPath_;
  int journalFd_ = -1;  // open and locked while this run lasts
  CCredentials handed_;  // taken over (and their file deleted) as the directive was loaded
  bool handedOver_ = false;
  CBroadcastDirective directive_;
  bool makeReceipts_ = true;
  std::vector<CBroadcastTarget> targets_;
  std::string commonXml_;  // the common recipients' elements, in order
  std::vector<std::string> pieceOf_;  // each target's recipients piece, until the target is done
};
