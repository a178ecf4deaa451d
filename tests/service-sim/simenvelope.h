#pragma once
// What the simulator keeps, as its control interface shows it (GET /_control/envelope and
// /_control/account_settings), read into plain records for tests.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlrtest {

// Account settings as GetAccountSettingsList answers them: names and values, in order.
using SimSettings = std::vector<std::pair<std::string, std::string>>;

// An envelope as the simulator keeps it (GET /_control/envelope, see service-sim/control.h).
// Flags and numbers that the request left out are empty.
struct SimEnvelopeDocument {
  int index = 0;
  std::string id{}, name{}, fileExtension{}, description{};
  int templateSequence = 0;  // 0 in a simple body
  std::optional<bool> transformPdfFields{};
  uint64_t size = 0;
  std::string sha256{};  // lower-case hex of the decoded bytes
};

struct SimEnvelopeRecipient {
  std::string id{}, userName{}, email{}, type{}, routingOrder{}, accessCode{}, note{}, status{}, declineReason{};
  std::optional<bool> requireIdLookup{}, defaultRecipient{};
};

struct SimEnvelopeTab {
  int templateSequence = 0;
  std::string recipientId{}, type{}, documentId{};
  std::map<std::string, std::string> fields{};                 // element name -> text, as sent
  std::optional<std::map<std::string, std::string>> anchor{};  // the AnchorTabItem's elements
};

struct SimCustomField {
  std::string name{}, show{}, value{}, required{};
  bool operator==(const SimCustomField&) const = default;
};

struct SimNotification {
  std::optional<bool> useAccountDefaults{};
  bool reminders = false;  // a Reminders block was sent
  std::optional<bool> reminderEnabled{};
  std::optional<long long> reminderDelay{}, reminderFrequency{};
  bool expirations = false;  // an Expirations block was sent
  std::optional<bool> expireEnabled{};
  std::optional<long long> expireAfter{}, expireWarn{};
};

struct SimEnvelope {
  std::string envelopeId{}, accountId{}, senderEmail{}, senderUserId{}, action{}, status{}, subject{},
      emailBlurb{}, created{}, sent{};
  std::optional<bool> activate{};
  std::map<std::string, std::string> options{};  // SigningLocation and the like, as sent
  SimNotification notification{};
  std::vector<SimEnvelopeDocument> documents{};
  std::vector<SimEnvelopeRecipient> recipients{};
  std::vector<SimEnvelopeTab> tabs{};
  std::vector<SimCustomField> customFields{};
};

// The records from the control interface's JSON answers.
SimEnvelope ReadEnvelope(const std::string& json);
SimSettings ReadSettings(const std::string& json);

}  // namespace vlrtest
