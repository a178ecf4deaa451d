#pragma once
// Editing an envelope that was only created, as the service's web pages let its sender do:
// GetAuthenticationToken hands out a one-time sign-in link for one envelope; following it opens
// an editing session, in which signature tabs are placed on the documents' pages and the
// envelope is sent.
//
//   link     single use, valid for kLinkSeconds after it was issued
//   session  valid for kSessionSeconds after the link was followed
//
// Both are kept in the store, so they survive a restart.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service-sim/store.h"

namespace sim {

// What the editing page shows.
struct EditView {
  struct Recipient {
    std::string recipientId, userName, email, type;
  };
  struct Document {
    int64_t index = 0;
    std::string id, name;
    int pages = 0;  // 0: not a PDF (no tab can be placed on it)
  };
  struct Tab {
    std::string recipientId, type, documentName;
    std::string page, x, y;
  };
  std::string envelopeId, subject, status;
  std::vector<Recipient> recipients;  // those who sign
  std::vector<Document> documents;
  std::vector<Tab> tabs;              // placed by page and position (anchor tabs are not shown)
};

class EnvelopeEditing {
 public:
  static constexpr int64_t kLinkSeconds = 300;
  static constexpr int64_t kSessionSeconds = 3600;

  EnvelopeEditing(Store& store, std::filesystem::path dataDir) : store_(store), dataDir_(std::move(dataDir)) {}

  // A new one-time link token for the envelope.
  std::string IssueLink(std::string_view envelopeId, int64_t now);
  // Uses up the link: the key of a new editing session, or why not (`problem`).
  struct Redeemed {
    std::string sessionKey, problem;
  };
  Redeemed Redeem(std::string_view token, int64_t now);

  // The session's envelope as the page shows it; nothing when the session is unknown or over.
  std::optional<EditView> Open(std::string_view sessionKey, int64_t now);
  // Places a signature tab of a signer at a page and position (points from the page's top-left
  // corner) of a document. Empty when done, else why not.
  std::string AddTab(std::string_view sessionKey, std::string_view recipientId, int64_t documentIndex, int64_t page,
                     double x, double y, int64_t now);
  // Sends the envelope. Empty when done, else why not.
  std::string Send(std::string_view sessionKey, int64_t now);
  // The file of the session's document `index`.
  std::optional<std::filesystem::path> DocumentFile(std::string_view sessionKey, int64_t index, int64_t now);

 private:
  // The envelope of a live session; empty when there is none.
  std::string EnvelopeOf(std::string_view sessionKey, int64_t now);

  Store& store_;
  std::filesystem::path dataDir_;
};

}  // namespace sim
