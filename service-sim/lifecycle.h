#pragma once
// The life of an envelope after it was created, kept in the store (it survives a restart):
//
//   envelope   Created -> Sent -> Delivered -> Completed       (or Declined, or Voided)
//   recipient  Created -> Sent -> Delivered -> Completed       (or Declined)
//
// A sent envelope mails its recipients in routing order: those of the lowest routing order
// that have not acted are "Sent" (a missing or unreadable order counts as 1); when they have all
// signed the next order's turn comes. Carbon copies are sent at once and complete when the
// envelope does. Opening the signing page delivers; the last signature completes the envelope
// and makes its signed PDF; a decline ends it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service-sim/store.h"

namespace sim {

// One recipient of an envelope, with its signing link.
struct SigningParty {
  std::string recipientId, userName, email, type, routingOrder, status, declineReason;
  std::string token, mailed, delivered, signed_, declined;
};

// What a recipient's signing page shows.
struct SigningView {
  std::string envelopeId, subject, emailBlurb, envelopeStatus;
  SigningParty party;
  bool canAct = false;  // its turn: it may sign or decline now
  std::vector<std::pair<int64_t, std::string>> documents;  // index, name
};

// The status of an envelope, as RequestStatus answers it.
struct EnvelopeState {
  std::string envelopeId, accountId, status, changed;
  std::vector<SigningParty> parties;
};

class EnvelopeLife {
 public:
  EnvelopeLife(Store& store, std::filesystem::path dataDir) : store_(store), dataDir_(std::move(dataDir)) {}

  // Inside the transaction that records a new envelope (the store's lock held): the signing
  // links, and for a sent envelope the first round of mails.
  static void Begin(sqlite3* db, const std::string& envelopeId, bool sent, const std::string& time);

  std::optional<EnvelopeState> State(std::string_view envelopeId);
  std::vector<SigningParty> Parties(std::string_view envelopeId);
  // Every mail the service would have sent (a recipient's turn came), newest first, with the
  // envelope's id and subject.
  struct Mail {
    std::string envelopeId, subject, time;
    SigningParty party;
  };
  std::vector<Mail> Outbox();

  // The page of the link's recipient; opening it delivers. Nothing for an unknown token.
  std::optional<SigningView> Open(std::string_view token);
  // Signs or declines for the link's recipient. Empty when done, else why not.
  std::string Sign(std::string_view token);
  std::string Decline(std::string_view token, std::string_view reason);
  // Voids an envelope that has not ended. Empty when done, else why not.
  std::string Void(std::string_view envelopeId, std::string_view reason);
  // Sends an envelope that was only created. Empty when done, else why not.
  std::string Send(std::string_view envelopeId);

  // The signed PDF of a completed envelope (made when it completed, or now when it is missing);
  // nothing when the envelope is not completed.
  std::optional<std::filesystem::path> SignedPdf(std::string_view envelopeId);

 private:
  // Mails the next round, or completes the envelope when nobody is left to act; true when it
  // completed. The lock is held.
  static bool Advance(sqlite3* db, const std::string& envelopeId, const std::string& time);
  std::filesystem::path BuildSignedPdf(const std::string& envelopeId);

  Store& store_;
  std::filesystem::path dataDir_;
};

}  // namespace sim
