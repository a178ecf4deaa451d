/*
 * Implements two address-book requests: one reads every entry of the account's book, the other
 * creates or updates a single entry. Both constructors use Configure for their progress texts,
 * action name, SOAP action and fault handling. kPhones links the service's phone designations to
 * the four phone members of CSyncItem, and is used both when reading slots and when writing them.
 * PrepareData writes the request body through BuildRequest. ParseResponse walks the parsed answer
 * from the body node into Entries or Result.
 */
#include "operations/opabis.h"

#include <strings.h>

#include "foundation/xmldoc.h"

namespace {

// Links a designation text of the service to the CSyncItem member holding that phone; the member
// pointer lets one loop read or write any of the four.
struct Phone {
  const char* designation;
  std::string CSyncItem::*number;
};
// Order matters when writing: the non-empty phones are numbered in this order, so an entry with
// only Mobile and Other sends them as Phone1 and Phone2.
constexpr Phone kPhones[] = {{"Work", &CSyncItem::businessPhone},
                             {"Mobile", &CSyncItem::mobilePhone},
                             {"Home", &CSyncItem::homePhone},
                             {"Other", &CSyncItem::otherPhone}};

// The settings both requests share, but their names and texts.
void Configure(std::string& kind, const char* (&progress)[6], std::string& action, std::string& soapAction,
               const std::string& host, const char* name, const char* doing, const char* done, const char* opKind) {
  kind = opKind;
  progress[0] = "Preparing Data";
  progress[1] = "Connecting to Attestra";
  progress[2] = doing;
  progress[3] = "Receiving Response";
  progress[4] = "Confirming Result";
  progress[5] = done;
  action = name;
  soapAction = "http://" + host + "/api/3.0/" + name;
}

// The lookup's result is not checked, so callers cannot tell a missing element from an empty one.
std::string Text(CXMLDoc& doc, const char* path) {
  std::string value;
  doc.GetSingleNodeValue(path, value);
  return value;
}

}  // namespace

OpGABIs::OpGABIs(std::string url, const CCredentials& credentials) : OpAttestra(std::move(url), credentials) {
  Configure(kind_, progress_, action_, soapAction_, host_, "GetAddressBookItems",
            "Requesting Address Book Items", "Address Book Items Received", "OpGABIs");
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

OpGABIs::~OpGABIs() = default;

bool OpGABIs::PrepareData() {
  return BuildRequest([this](std::FILE* file) {
    return WriteElement("AccountID", MarkupSafe(credentials_.accountId), file, false, false) == S_OK;
  });
}

bool OpGABIs::ParseResponse() {
  CXMLDoc* doc = doc_.get();
  if (!doc) {
    result_ = E_FAIL;
    return false;
  }
  // The steps run in turn, and the first failure's code stays in result_ with no entries added.
  long count = 0;
  if ((result_ = doc->GotoNode("GetAddressBookItemsResponse")) != S_OK ||
      (result_ = doc->GotoNode("GetAddressBookItemsResult")) != S_OK ||
      (result_ = doc->LoadNodesByName("AddressBookItem")) != S_OK || (result_ = doc->GetNodeCount(count)) != S_OK)
    return false;
  for (long i = 0; i < count; ++i) {
    // An item that cannot be selected is skipped, so Entries can end up with fewer than count
    // entries.
    if (doc->GotoNodeAt(i) != S_OK) continue;
    auto entry = std::make_unique<CSyncItem>();
    entry->itemType = 2;
    entry->attestraId = Text(*doc, "AddressBookID");
    entry->email = Text(*doc, "Email");
    entry->name = Text(*doc, "UserName");
    // Only the exact text "true" sets share; "True" or a missing element leaves it false.
    entry->share = Text(*doc, "Shared") == "true";
    // Each of the four slots is matched on its Designation; when two slots carry the same
    // designation, the later slot's number wins.
    for (int slot = 1; slot <= 4; ++slot) {
      const std::string element = "Phone" + std::to_string(slot);
      const std::string designation = Text(*doc, (element + "/Designation").c_str());
      for (const Phone& phone : kPhones)
        if (designation == phone.designation) (*entry).*phone.number = Text(*doc, (element + "/PhoneNumber").c_str());
    }
    Entries.push_back(std::move(entry));
  }
  result_ = S_OK;
  return true;
}

OpUABIs::OpUABIs(std::string url, const CCredentials& credentials) : OpAttestra(std::move(url), credentials) {
  Configure(kind_, progress_, action_, soapAction_, host_, "UpdateAddressBookItems",
            "Updating Address Book Items", "Address Book Items Updated", "OpUABIs");
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
  Send.itemType = Result.itemType = 2;
}

OpUABIs::~OpUABIs() = default;

bool OpUABIs::PrepareData() {
  // With no e-mail nothing is written and result_ is left as it was.
  if (Send.email.empty()) return false;
  // Everything a person typed is escaped: "a&b@x.com" is an address like any other.
  return BuildRequest([this](std::FILE* file) {
    auto element = [&](const char* name, const std::string& value) {
      return WriteElement(name, MarkupSafe(value), file, false, false) == S_OK;
    };
    // Only the entry sent comes back, with its id: the whole book after every entry would make
    // a sync of n contacts read n books.
    bool ok = WriteElement("ReturnAddressBook", "false", file, false, false) == S_OK &&
              WriteElement({}, "<AddressBookItems>\n<AddressBookItem>\n", file, false, false) == S_OK &&
              element("AddressBookID", Send.attestraId) && element("AccountName", credentials_.accountName) &&
              WriteElement("Shared", Send.share ? "true" : "false", file, false, false) == S_OK &&
              WriteElement("Owner", "true", file, false, false) == S_OK && element("Email", Send.email) &&
              element("UserName", Send.name);
    // n counts only the phones actually written, so the slot numbers run from 1 with no gaps.
    int n = 0;
    for (const Phone& phone : kPhones) {
      const std::string& number = Send.*phone.number;
      // After a failed write the remaining phones are skipped and ok stays false, so the closing
      // tags are not written either.
      if (!ok || number.empty()) continue;
      const std::string tag = "Phone" + std::to_string(++n);
      ok = WriteElement({}, "<" + tag + ">\n", file, false, false) == S_OK && element("PhoneNumber", number) &&
           WriteElement("Designation", phone.designation, file, false, false) == S_OK &&
           WriteElement({}, "</" + tag + ">\n", file, false, false) == S_OK;
    }
    return ok && WriteElement({}, "</AddressBookItem>\n</AddressBookItems>\n", file, false, false) == S_OK;
  });
}

bool OpUABIs::ParseResponse() {
  CXMLDoc* doc = doc_.get();
  if (!doc) {
    result_ = E_FAIL;
    return false;
  }
  // The id the entry was sent with is kept as is, without reading the returned items.
  if ((result_ = doc->GotoNode("UpdateAddressBookItemsResponse/UpdateAddressBookItemsResult")) != S_OK) return false;
  Result.email = Send.email;
  // The entry was sent with its id: that id is the answer, whatever else shares the address.
  if (!Send.attestraId.empty()) {
    Result.attestraId = Send.attestraId;
    result_ = S_OK;
    return true;
  }
  long count = 0;
  // Each item whose Email matches, ignoring case, overwrites the id, so the last match is kept.
  // With no match, or no readable list, attestraId keeps its value and the call still succeeds.
  if (doc->GotoNode("AddressBookItems") == S_OK && doc->LoadNodesByName("AddressBookItem") == S_OK &&
      doc->GetNodeCount(count) == S_OK)
    for (long i = 0; i < count; ++i)
      if (doc->GotoNodeAt(i) == S_OK && strcasecmp(Text(*doc, "Email").c_str(), Send.email.c_str()) == 0)
        Result.attestraId = Text(*doc, "AddressBookID");
  result_ = S_OK;
  return true;
}
