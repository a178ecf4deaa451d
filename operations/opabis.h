#pragma once
// The account's address book: "GetAddressBookItems" reads every entry, "UpdateAddressBookItems"
// makes or changes one. Entries travel as address-book rows (CSyncItem): id, e-mail, user name,
// the four phones by designation, shared.
#include <memory>
#include <string>
#include <vector>

#include "foundation/credentials.h"
#include "model/syncitem.h"
#include "transport/opattestra.h"

class OpGABIs : public OpAttestra {
 public:
  // `url`: the API 3.0 endpoint held by the connected API object.
  OpGABIs(std::string url, const CCredentials& credentials);
  ~OpGABIs() override;

  bool PrepareData() override;
  // Every AddressBookItem of the answer becomes an entry (fields it lacks stay empty); a phone
  // whose designation is not one of the four is left out.
  bool ParseResponse() override;

  // The entries read, in the answer's order; the caller takes them over.
  std::vector<std::unique_ptr<CSyncItem>> Entries;
};

class OpUABIs : public OpAttestra {
 public:
  OpUABIs(std::string url, const CCredentials& credentials);
  ~OpUABIs() override;

  // Fails when the entry to send has no e-mail. Every text is escaped.
  bool PrepareData() override;
  // The id of the entry sent, into Result: the id it was sent with; for a new entry the id the
  // service gave it (the last returned entry with the sent e-mail, letter case aside: the one
  // just made). The service is asked for the entries sent only, not for the whole book.
  bool ParseResponse() override;

  CSyncItem Send;    // filled by the caller
  CSyncItem Result;  // receives the address-book id
};
