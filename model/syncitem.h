#pragma once
// One row of the synchronisation: an Outlook item (a task receipt, or a contact) and what is to
// be done with it; in contact mode also an entry of the service's address book as the address-book
// requests read and write it.
#include <cstdint>
#include <string>

class CSyncItem {
 public:
  // The action codes; each is also the row's image.
  enum Action : std::int32_t { kPush = 0, kPull = 1, kNone = 2, kDone = 3, kUndecided = 4, kFailed = 5 };
  // What the service said of the envelope, for the summary.
  enum class Outcome { Unknown, InProgress, Completed, Declined, Voided };

  CSyncItem();

  std::int32_t action = kUndecided;
  std::int32_t rowIndex = -1;
  std::string entryId;
  std::string email, name;         // contact mode
  std::string subject, dueDate;    // task mode
  std::string businessPhone, mobilePhone, homePhone, otherPhone;
  std::string actionText;
  std::string kind;
  std::string attestraId;
  std::int32_t itemType = 3;
  bool pdfPending = false;
  std::string attestraPdf;
  bool share = false;

  // Contact mode: the person's data as both sides held it at the last synchronisation (empty
  // before the first), and whether both sides changed it since.
  std::string syncedState;
  bool conflict = false;

  Outcome outcome = Outcome::Unknown;  // set when the envelope's status was written
  std::string changes;                 // what this run changed, in words ("completed, signed copy attached")
  std::string problem;                 // why the row failed, when it did
};
