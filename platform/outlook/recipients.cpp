/*
 * Implements an item's Recipients collection, single Recipient objects, and address entries
 * together with the members of distribution lists. It also provides the tab-and-line text in which
 * a contact group keeps its members. Recipient objects share the item's RecipientRecord through a
 * shared_ptr, so edits made through them change the item's list directly and mark the item with
 * Touch; Index and Delete find a record by pointer identity. Resolve replaces a record only on a
 * full match. Address entries are value copies; their Members come either from a contact group's
 * DLMembers text or from the directory.
 */
#include "platform/outlook/recipients.h"

#include <algorithm>
#include <cstdlib>

#include "platform/outlook/abentry.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/collection.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/resolver.h"

namespace outlook {
namespace {

constexpr int kRecipientsClass = 17;        // olRecipients
constexpr int kAddressEntriesClass = 21;    // olAddressEntries

// Only mail, task, journal and appointment items can take new recipients. Any other class fails as
// if the member did not exist.
void RequireRecipients(ItemObject& item) {
  int cls = item.ObjectClass();
  if (cls != olMail && cls != olTask && cls != olJournal && cls != olAppointment) com::Throw(DISP_E_MEMBERNOTFOUND);
}

// A field of a member's line: tabs and line breaks cannot be part of it.
std::string Field(std::string_view text) {
  // For example, "Ann\tLee" becomes "Ann Lee", so the value can no longer split a field or a line.
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// Always returns at least one field. An empty line gives one empty field, "a\t\tb" gives "a", ""
// and "b", and a trailing tab adds an empty last field.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// The members of the contact group that a private list's entry ID names.
std::vector<AddressData> GroupMemberAddresses(ProfileStore& store, std::string_view entryIdHex) {
  // A bad hex string, an entry id of another kind, a missing item or an item that is not a
  // distribution list all fail with MAPI_E_NOT_FOUND. A group without DLMembers text has no
  // members, which is not an error.
  std::optional<Bytes> bytes = FromHex(entryIdHex);
  std::optional<ParsedEntryId> parsed = bytes ? ParseEntryId(*bytes) : std::nullopt;
  if (!parsed || parsed->kind != EntryKind::Contact) com::Throw(MAPI_E_NOT_FOUND);
  std::optional<ItemRecord> group = store.LoadItemByEntryId(parsed->contactEntryId);
  if (!group || group->objectClass != olDistributionList) com::Throw(MAPI_E_NOT_FOUND);
  std::vector<AddressData> out;
  const auto text = group->props.find("DLMembers");
  if (text == group->props.end()) return out;
  for (const RecipientRecord& m : GroupMembers(text->second.AsText()))
    out.push_back({m.name, m.addressType, m.address, m.displayType, m.entryId});
  return out;
}

}  // namespace

// Splits the text on '\n' and keeps only lines with exactly five tab-separated fields. Blank or
// malformed lines are dropped silently, and a final newline ends the loop.
std::vector<RecipientRecord> GroupMembers(std::string_view text) {
  std::vector<RecipientRecord> members;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = SplitFields(text.substr(start, end - start));
    start = end + 1;
    if (f.size() != 5) continue;
    RecipientRecord m;
    m.name = std::string(f[0]);
    m.addressType = std::string(f[1]);
    m.address = std::string(f[2]);
    // atoi gives 0 for text that is not a number.
    m.displayType = std::atoi(std::string(f[3]).c_str());
    m.entryId = std::string(f[4]);
    // Members are kept only in resolved form, so every parsed member counts as resolved.
    m.resolved = true;
    members.push_back(std::move(m));
  }
  return members;
}

// Writes one member per line, each ending in '\n'. For example, Ann, SMTP, a@x, 0, AB gives
// "Ann\tSMTP\ta@x\t0\tAB\n". Field keeps separators out of the values, so GroupMembers reads back
// the same five fields.
std::string GroupMembersText(const std::vector<RecipientRecord>& members) {
  std::string text;
  for (const RecipientRecord& m : members)
    text += Field(m.name) + "\t" + Field(m.addressType) + "\t" + Field(m.address) + "\t" +
            std::to_string(m.displayType) + "\t" + Field(m.entryId) + "\n";
  return text;
}

// Fills the same fields as FromDirectory in the resolver. The entry id kind follows the display
// type: olDistList gives a list id, and anything else gives a user id.
AddressData AddressOfDirectoryEntry(const DirectoryEntry& e) {
  AddressData d;
  d.name = e.displayName;
  d.addressType = "EX";
  d.address = e.legacyDn;
  d.displayType = e.displayType;
  d.entryId = ToHex(DirectoryEntryId(e.displayType == olDistList ? kDirectoryList : kDirectoryUser, e.legacyDn));
  return d;
}

// Holds the item rather than a copy of its list, so Count and Item always see the current
// recipients.
RecipientsCollection::RecipientsCollection(com::ComPtr<ItemObject> item) : item_(std::move(item)) {
  Property("Class", [] { return kRecipientsClass; });
  Property("Count", [this] { return static_cast<int>(item_->Record().recipients.size()); });
  Method("Item", 1, 1, [this](const com::DispParams& a) {
    auto& list = item_->Record().recipients;
    std::size_t i = IndexArg(a[0], list.size(), [&](std::size_t k) { return list[k]->name; });
    // The new object shares the list's record pointer, so changes made through it land in the
    // item.
    return com::Make<RecipientObject>(item_->SessionPtr(), item_, list[i]);
  });
  // Appends a new recipient at the end of the list and marks the item changed. An empty name is
  // rejected before anything is added.
  Method("Add", 1, 1, [this](const com::DispParams& a) {
    RequireRecipients(*item_);
    auto record = std::make_shared<RecipientRecord>();
    record->name = a.Text(0);
    if (record->name.empty()) com::Throw(E_INVALIDARG);
    item_->Record().recipients.push_back(record);
    item_->Touch();
    return com::Make<RecipientObject>(item_->SessionPtr(), item_, record);
  });
  // Takes only a one-based integer, unlike Item. Anything outside 1..Count fails with
  // DISP_E_BADINDEX.
  Method("Remove", 1, 1, [this](const com::DispParams& a) {
    auto& list = item_->Record().recipients;
    std::int32_t n = a.Int(0);
    if (n < 1 || static_cast<std::size_t>(n) > list.size()) com::Throw(DISP_E_BADINDEX);
    list.erase(list.begin() + (n - 1));
    item_->Touch();
  });
  // Tries every recipient even after one fails. The result is true only if all of them end up
  // resolved. A store failure inside Resolve throws and stops the loop.
  Method("ResolveAll", 0, 0, [this](const com::DispParams&) {
    bool all = true;
    for (const auto& record : item_->Record().recipients) {
      com::ComPtr<RecipientObject> r = com::Make<RecipientObject>(item_->SessionPtr(), item_, record);
      if (!r->Resolve()) all = false;
    }
    return all;
  });
}

RecipientObject::RecipientObject(std::shared_ptr<Session> session, com::ComPtr<ItemObject> item,
                                 std::shared_ptr<RecipientRecord> record)
    : session_(std::move(session)), item_(std::move(item)), record_(std::move(record)) {
  Property("Class", [] { return static_cast<int>(olRecipient); });
  Property("Name", [this] { return record_->name; });
  Property("Address", [this](com::Variant& r) -> HRESULT {
    // Outlook has no address for a name it could not resolve.
    r = com::Variant(record_->resolved ? record_->address : std::string());
    return S_OK;
  });
  // Only values from olTo to olBCC are accepted. The item is marked changed only when the
  // recipient belongs to one.
  Property("Type", [this] { return record_->type; },
           [this](const com::Variant& v) {
             int type = v.AsInt();
             if (type < olTo || type > olBCC) com::Throw(E_INVALIDARG);
             record_->type = type;
             if (item_) item_->Touch();
           });
  Property("Resolved", [this] { return record_->resolved; });
  // An unresolved recipient reports 0 whatever its record holds.
  Property("DisplayType", [this] { return record_->resolved ? record_->displayType : 0; });
  Property("EntryID", [this](com::Variant& r) -> HRESULT {
    if (!record_->resolved) return MAPI_E_NOT_FOUND;
    r = com::Variant(record_->entryId);
    return S_OK;
  });
  // Finds this record in the item's list by pointer and reports a one-based position. A recipient
  // already removed from the list gives MAPI_E_OBJECT_DELETED, and one without an item gives
  // E_FAIL.
  Property("Index", [this](com::Variant& r) -> HRESULT {
    if (!item_) return E_FAIL;
    auto& list = item_->Record().recipients;
    auto it = std::find(list.begin(), list.end(), record_);
    if (it == list.end()) return MAPI_E_OBJECT_DELETED;
    r = com::Variant(static_cast<int>(it - list.begin() + 1));
    return S_OK;
  });
  // The address entry gets a copy of the current fields. Resolving or changing the recipient later
  // does not update it.
  Property("AddressEntry", [this](com::Variant& r) -> HRESULT {
    if (!record_->resolved) return MAPI_E_NOT_FOUND;
    AddressData d{record_->name, record_->addressType, record_->address, record_->displayType, record_->entryId};
    r = com::Variant(com::Make<AddressEntryObject>(session_, d));
    return S_OK;
  });
  Method("Resolve", 0, 0, [this](const com::DispParams&) { return Resolve(); });
  // Removes by pointer identity, so it still works after other recipients have shifted this one's
  // position.
  Method("Delete", 0, 0, [this](const com::DispParams&) {
    if (!item_) com::Throw(E_FAIL);
    auto& list = item_->Record().recipients;
    auto it = std::find(list.begin(), list.end(), record_);
    if (it == list.end()) com::Throw(MAPI_E_OBJECT_DELETED);
    list.erase(it);
    item_->Touch();
  });
}

// Resolves into a copy so that an ambiguous, unresolved or failed lookup leaves the shared record
// untouched. Ambiguous and Unresolved both return false, and a store error is rethrown.
bool RecipientObject::Resolve() {
  if (record_->resolved) return true;
  RecipientRecord resolved = *record_;
  Resolution outcome = Resolution::Unresolved;
  HRESULT hr = StoreCall([&] { outcome = ResolveName(session_->Store(), record_->name, resolved); });
  if (FAILED(hr)) com::Throw(hr);
  if (outcome != Resolution::Resolved) return false;
  *record_ = resolved;
  if (item_) item_->Touch();
  return true;
}

// A fixed set of address values. Only Members goes back to the store.
AddressEntryObject::AddressEntryObject(std::shared_ptr<Session> session, AddressData data)
    : session_(std::move(session)), data_(std::move(data)) {
  Property("Class", [] { return static_cast<int>(olAddressEntry); });
  Property("Name", [this] { return data_.name; });
  Property("Address", [this] { return data_.address; });
  Property("Type", [this] { return data_.addressType; });
  Property("DisplayType", [this] { return data_.displayType; });
  Property("ID", [this] { return data_.entryId; });
  // A private list reads its members from the contact group its entry id names. An EX directory
  // list reads them from the directory. Every other entry gets a null object with S_OK.
  Property("Members", [this](com::Variant& r) -> HRESULT {
    std::vector<AddressData> members;
    if (data_.displayType == olPrivateDistList) {
      const HRESULT hr = StoreCall([&] { members = GroupMemberAddresses(session_->Store(), data_.entryId); });
      if (FAILED(hr)) return hr;
      r = com::Variant(com::Make<AddressEntriesCollection>(session_, std::move(members)));
      return S_OK;
    }
    if (data_.displayType != olDistList || data_.addressType != "EX") {
      r = com::Variant(static_cast<IDispatch*>(nullptr));
      return S_OK;
    }
    HRESULT hr = StoreCall([&] {
      Directory directory(session_->Store());
      std::optional<DirectoryEntry> list = directory.ByLegacyDn(data_.address);
      if (!list) com::Throw(MAPI_E_NOT_FOUND);
      // Member ids that no longer have a directory entry are skipped instead of failing the call.
      for (std::int64_t id : directory.Members(list->id))
        if (std::optional<DirectoryEntry> m = directory.ById(id)) members.push_back(AddressOfDirectoryEntry(*m));
    });
    if (FAILED(hr)) return hr;
    r = com::Variant(com::Make<AddressEntriesCollection>(session_, std::move(members)));
    return S_OK;
  });
}

// A collection over a fixed vector. Item returns a new object built on a copy of the chosen entry.
AddressEntriesCollection::AddressEntriesCollection(std::shared_ptr<Session> session, std::vector<AddressData> entries)
    : session_(std::move(session)), entries_(std::move(entries)) {
  Property("Class", [] { return kAddressEntriesClass; });
  Property("Count", [this] { return static_cast<int>(entries_.size()); });
  Method("Item", 1, 1, [this](const com::DispParams& a) {
    std::size_t i = IndexArg(a[0], entries_.size(), [&](std::size_t k) { return entries_[k].name; });
    return com::Make<AddressEntryObject>(session_, entries_[i]);
  });
}

}  // namespace outlook
