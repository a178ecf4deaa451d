/*
 * Keeps a simulated service's address book in the SQLite store: entries are added or updated per
 * account, listed in seq order, cleared per account and written as AddressBookItem XML. Each
 * function here that queries the store holds the store's lock while it does.
 */
#include "service-sim/addressbook.h"

#include "service-sim/envelopestore.h"
#include "service-sim/xmltext.h"

namespace sim {
namespace {

// Positions 0 to 9 match the indices EntryOf reads and the ?1 to ?10 parameters of the insert;
// reordering one means reordering all three.
constexpr const char* kColumns =
    "entry_id, account_id, email, user_name, shared, owner, work_phone, mobile_phone, home_phone, other_phone";

AddressBookEntry EntryOf(const Statement& s) {
  // Shared and owner are stored as integers; any nonzero value reads as true.
  return {s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4) != 0, s.Int(5) != 0,
          s.Text(6), s.Text(7), s.Text(8), s.Text(9)};
}

}  // namespace

std::optional<std::string> AddressBook::Put(const AddressBookEntry& e) {
  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  // With an id, the entry is updated only when that id belongs to the same account; an unknown id,
  // or one of another account, yields nullopt and changes nothing.
  if (!e.entryId.empty()) {
    Statement known(db, "SELECT 1 FROM address_book WHERE entry_id = ?1 AND account_id = ?2");
    known.Bind(1, e.entryId).Bind(2, e.accountId);
    if (!known.Step()) return std::nullopt;
    Statement(db,
              "UPDATE address_book SET email = ?3, user_name = ?4, shared = ?5, owner = ?6, work_phone = ?7,"
              " mobile_phone = ?8, home_phone = ?9, other_phone = ?10 WHERE entry_id = ?1 AND account_id = ?2")
        .Bind(1, e.entryId).Bind(2, e.accountId).Bind(3, e.email).Bind(4, e.userName)
        .Bind(5, int64_t{e.shared}).Bind(6, int64_t{e.owner}).Bind(7, e.work).Bind(8, e.mobile).Bind(9, e.home)
        .Bind(10, e.other).Run();
    return e.entryId;
  }
  // Without an id a fresh GUID is made and returned, so the caller learns the new entry's id.
  const std::string id = NewGuid();
  Statement(db, std::string("INSERT INTO address_book (") + kColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
      .Bind(1, id).Bind(2, e.accountId).Bind(3, e.email).Bind(4, e.userName).Bind(5, int64_t{e.shared})
      .Bind(6, int64_t{e.owner}).Bind(7, e.work).Bind(8, e.mobile).Bind(9, e.home).Bind(10, e.other).Run();
  return id;
}

std::vector<AddressBookEntry> AddressBook::List(std::string_view accountId) {
  auto lock = store_.Lock();
  Statement s(store_.Handle(), std::string("SELECT ") + kColumns + " FROM address_book WHERE account_id = ?1 ORDER BY seq");
  s.Bind(1, accountId);
  std::vector<AddressBookEntry> list;
  while (s.Step()) list.push_back(EntryOf(s));
  return list;
}

void AddressBook::Clear(std::string_view accountId) {
  auto lock = store_.Lock();
  Statement(store_.Handle(), "DELETE FROM address_book WHERE account_id = ?1").Bind(1, accountId).Run();
}

std::string AddressBookItemXml(const AddressBookEntry& e) {
  std::string xml = "<AddressBookItem>\n";
  xml += XmlElementLine("AddressBookID", e.entryId);
  xml += XmlElementLine("Email", e.email);
  xml += XmlElementLine("UserName", e.userName);
  xml += XmlElementLine("Shared", e.shared ? "true" : "false");
  xml += XmlElementLine("Owner", e.owner ? "true" : "false");
  // Only non-empty numbers get a PhoneN element, numbered in the order Work, Mobile, Home, Other:
  // with only mobile and other set, Phone1 is Mobile and Phone2 is Other.
  int n = 0;
  const std::pair<const char*, const std::string*> phones[] = {
      {"Work", &e.work}, {"Mobile", &e.mobile}, {"Home", &e.home}, {"Other", &e.other}};
  for (const auto& [designation, number] : phones) {
    if (number->empty()) continue;
    const std::string tag = "Phone" + std::to_string(++n);
    xml += "<" + tag + ">\n" + XmlElementLine("PhoneNumber", *number) + XmlElementLine("Designation", designation) +
           "</" + tag + ">\n";
  }
  return xml + "</AddressBookItem>\n";
}

}  // namespace sim
