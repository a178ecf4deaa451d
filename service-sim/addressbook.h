#pragma once
// Per-account address books: what GetAddressBookItems lists and UpdateAddressBookItems changes.
// Each entry has an id, an e-mail, a user name, up to four phones by designation (Work,
// Mobile, Home, Other), whether it is shared and whether the caller owns it. Seeded, edited and
// read back through the control interface.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service-sim/store.h"

namespace sim {

struct AddressBookEntry {
  std::string entryId;  // empty: a new entry
  std::string accountId;
  std::string email, userName;
  bool shared = false, owner = true;
  std::string work, mobile, home, other;
};

class AddressBook {
 public:
  explicit AddressBook(Store& store) : store_(store) {}

  // Keeps a new entry (its id made when it has none) or changes the entry of its id. Returns
  // the id; nullopt when the id is given but the account has no such entry.
  std::optional<std::string> Put(const AddressBookEntry& entry);
  // The account's entries in the order they were made.
  std::vector<AddressBookEntry> List(std::string_view accountId);
  void Clear(std::string_view accountId);

 private:
  Store& store_;
};

// One entry as an AddressBookItem element of the answers.
std::string AddressBookItemXml(const AddressBookEntry& entry);

}  // namespace sim
