/*
 * Runs one contact synchronisation as a sequence driven from outside. Start makes the address-book
 * read the current request. Each later NextItem either turns the read entries into decisions or
 * settles a finished push, and WorkRows then pulls rows locally until it reaches a push, which it
 * leaves as the next request. Rows live in shown_ and others_; a remote entry that matches one of
 * the others is copied into shown_. Links are kept on each contact as user properties, the
 * service's id and the state both sides held at the last sync, and DecideChanged compares these to
 * tell which side changed.
 */
#include "addin/sync/contactsync.h"

#include <strings.h>

#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "operations/opabis.h"
#include "platform/outlook/codes.h"
#include "platform/win/text.h"

namespace {

// These user property names are written on every linked contact. Renaming any of them unlinks
// contacts synced before, because ReadContact would no longer find their id or last state.
constexpr const char* kIdProp = "Attestra ID";
constexpr const char* kFlagProp = "Attestra";
constexpr const char* kStateProp = "Attestra Sync";  // what both sides held at the last sync
constexpr const char* kConflictText = "Conflict: changed in Outlook and on Attestra";

// Ties an Outlook phone property to the CSyncItem member that holds it, so reading, writing,
// comparing and copying all walk the same phones in the same order.
struct PhoneField {
  const char* property;
  std::string CSyncItem::*number;
};
constexpr PhoneField kPhones[] = {{"BusinessTelephoneNumber", &CSyncItem::businessPhone},
                                  {"MobileTelephoneNumber", &CSyncItem::mobilePhone},
                                  {"HomeTelephoneNumber", &CSyncItem::homePhone},
                                  {"OtherTelephoneNumber", &CSyncItem::otherPhone}};

// The person's data as the other side holds it: everything but the ids.
void TakeData(CSyncItem& row, const CSyncItem& from) {
  // The row's entryId and attestraId are not touched, so the row stays tied to its own contact and
  // entry.
  row.email = from.email;
  row.name = from.name;
  for (const PhoneField& p : kPhones) row.*p.number = from.*p.number;
}

}  // namespace

CContactSync::CContactSync(com::ComPtr<IDispatch> application, CCredentials credentials, std::string url)
    : application_(std::move(application)), credentials_(std::move(credentials)), url_(std::move(url)) {
  CConfig config;
  direction_ = static_cast<int>(config.GetSyncDirection());
  // A stored direction outside 0..2 falls back to both ways; a setting of 5, for example, syncs
  // both ways.
  if (direction_ < kRead || direction_ > kBoth) direction_ = kBoth;
  share_ = config.GetShareContacts();
  // OpenContact and Pull use this MAPI namespace to find contacts by entry id and to reach the
  // default folder.
  CallMethod(application_.Get(), "GetNamespace", {Variant("MAPI")}, namespace_);
  // It starts at the end, so no row is worked before the read sets it to the first row.
  next_ = shown_.end();
}

CContactSync::~CContactSync() = default;

std::string CContactSync::StateOf(const CSyncItem& row) {
  std::string state = win::AsciiLower(row.email) + '\n' + row.name;
  for (const PhoneField& p : kPhones) state += '\n' + row.*p.number;
  return state;
}

std::unique_ptr<CSyncItem> CContactSync::ReadContact(IDispatch* contact) {
  auto row = std::make_unique<CSyncItem>();
  row->itemType = outlook::olContactItem;
  // Only a missing EntryID rejects the contact, because every later step finds the contact by it.
  if (FAILED(GetProp(contact, "EntryID", row->entryId))) return nullptr;
  // A contact without a full name takes its Subject as the name.
  if (FAILED(GetProp(contact, "FullName", row->name)) || row->name.empty()) GetProp(contact, "Subject", row->name);
  GetProp(contact, "Email1Address", row->email);
  for (const PhoneField& p : kPhones) GetProp(contact, p.property, (*row).*p.number);
  // An unlinked contact has neither property. Its empty syncedState later makes DecideChanged
  // treat both sides as changed.
  GetUserProp(contact, kIdProp, row->attestraId);
  GetUserProp(contact, kStateProp, row->syncedState);
  return row;
}

HRESULT CContactSync::LoadContacts(IDispatch* folder, IDispatch* selection) {
  folder_ = folder;
  com::ComPtr<IDispatch> items;
  std::int32_t count = 0, selected = 0;
  HRESULT hr = GetProp(folder, "Items", items);
  if (SUCCEEDED(hr)) hr = GetProp(items.Get(), "Count", count);
  if (FAILED(hr)) return hr;
  if (selection) GetProp(selection, "Count", selected);
  // Outlook collections are indexed from 1 to Count. An item that cannot be fetched, or is not a
  // contact, is skipped rather than failing the load.
  auto load = [this](IDispatch* collection, std::int32_t n, COwnedList<CSyncItem>& into) {
    for (std::int32_t i = 1; i <= n; ++i) {
      com::ComPtr<IDispatch> contact;
      std::int32_t kind = 0;
      if (FAILED(CallMethod(collection, "Item", {Variant(i)}, contact))) continue;
      if (FAILED(GetProp(contact.Get(), "Class", kind)) || kind != outlook::olContact) continue;  // a group
      if (auto row = ReadContact(contact.Get())) into.Append(std::move(row));
    }
  };
  // With a selection, the whole folder is loaded into others_ and the selected contacts are then
  // removed from it by entry id. Each contact is therefore in one list only.
  if (selected > 0) {
    load(selection, selected, shown_);
    load(items.Get(), count, others_);
    others_.RemoveIf([this](const CSyncItem& o) {
      return shown_.FindIf([&](const CSyncItem& s) { return s.entryId == o.entryId; }) != nullptr;
    });
  } else {
    load(items.Get(), count, shown_);
  }
  // The result is S_OK even when single items were skipped; only failing to reach the folder's
  // Items or Count fails the load.
  return S_OK;
}

void CContactSync::Start() {
  // The read request is only created here. The caller runs it and then calls NextItem, which takes
  // its entries.
  op_ = std::make_unique<OpGABIs>(url_, credentials_);
  ShowStatus("Reading the address book...");
}

void CContactSync::Set(CSyncItem& row, std::int32_t action, std::string text) {
  row.action = action;
  row.actionText = std::move(text);
  RowChanged(row);
}

void CContactSync::RequestFailed(std::string why) {
  if (!read_) {
    // Without the address book nothing can be decided: every row says so, and the run ends.
    problem_ = why.empty() ? ResText(ids::kFailedUnknown) : why;
    for (CSyncItem& row : shown_) {
      row.problem = problem_;
      Set(row, CSyncItem::kFailed, ResText(ids::kActionFailed));
      ++tally_.failed;
    }
    op_.reset();
    // Finish runs at once here. A push failure below only drops the request, and the caller's next
    // NextItem goes on with WorkRows because pushing_ is then null.
    Finish();
    return;
  }
  if (pushing_) {
    pushing_->problem = std::move(why);
    Set(*pushing_, CSyncItem::kFailed, ResText(ids::kActionFailed));
    ++tally_.failed;
    pushing_ = nullptr;
  }
  op_.reset();
}

void CContactSync::NextItem() {
  if (finished_) return;
  if (!read_) {
    // If the current op is not the read request, the entries are empty and every contact falls
    // through to DecideUnmatched.
    auto* read = dynamic_cast<OpGABIs*>(op_.get());
    read_ = true;
    std::vector<std::unique_ptr<CSyncItem>> entries = read ? std::move(read->Entries) : decltype(entries){};
    op_.reset();
    // Every entry is decided before DecideUnmatched runs, so only contacts that no entry matched
    // are still undecided there.
    for (auto& entry : entries) {
      DiagLog().CommentText("Compute Action for %s", entry->name.c_str());
      Decide(std::move(entry));
    }
    DecideUnmatched();
    ShowStatus(ResText(ids::kSyncInProgress));
    // next_ is set only after all decisions, so rows that Decide appended (new entries and copies
    // from others_) are worked too.
    next_ = shown_.begin();
  } else if (pushing_) {
    // If pushing_ is still set, the push request ended without RequestFailed, so its result is
    // taken now.
    SettlePush(*pushing_);
    pushing_ = nullptr;
    op_.reset();
  }
  WorkRows();
}

CSyncItem* CContactSync::MatchById(const std::string& id) {
  if (id.empty()) return nullptr;
  auto same = [&](const CSyncItem& r) { return r.attestraId == id; };
  if (CSyncItem* row = shown_.FindIf(same)) return row;
  // A match among the unselected contacts is copied into shown_ so that it is synced and shown
  // like a selected one.
  if (CSyncItem* other = others_.FindIf(same)) return shown_.Append(std::unique_ptr<CSyncItem>(new CSyncItem(*other)));
  return nullptr;
}

// An unlinked contact, not yet matched, with the entry's address (letter case aside) and name.
CSyncItem* CContactSync::MatchByAddress(const CSyncItem& remote) {
  if (remote.email.empty()) return nullptr;
  auto same = [&](const CSyncItem& r) {
    return r.attestraId.empty() && r.action == CSyncItem::kUndecided && r.name == remote.name &&
           strcasecmp(r.email.c_str(), remote.email.c_str()) == 0;
  };
  if (CSyncItem* row = shown_.FindIf(same)) return row;
  if (CSyncItem* other = others_.FindIf(same)) return shown_.Append(std::unique_ptr<CSyncItem>(new CSyncItem(*other)));
  return nullptr;
}

void CContactSync::Decide(std::unique_ptr<CSyncItem> remote) {
  if (CSyncItem* row = MatchById(remote->attestraId)) {
    // A second entry with an id already decided is ignored, so the first entry read wins.
    if (row->action != CSyncItem::kUndecided) return;  // one entry per contact
    DecideChanged(*row, *remote);
    return;
  }
  if (CSyncItem* row = MatchByAddress(*remote)) {
    com::ComPtr<IDispatch> contact;
    // The id is set before Link so that Link writes it to the contact.
    row->attestraId = remote->attestraId;
    if (FAILED(OpenContact(*row, contact))) {
      Set(*row, CSyncItem::kFailed, ResText(ids::kActionFailed));
      ++tally_.failed;
      return;
    }
    // Linked; the data is compared as for any linked pair, without a state of the last time.
    const bool same = StateOf(*row) == StateOf(*remote);
    // When the data differs, the stored state is left empty. DecideChanged then sees both sides as
    // changed and reports a conflict rather than overwriting either side.
    if (FAILED(Link(contact.Get(), *row, same ? StateOf(*row) : std::string()))) {
      Set(*row, CSyncItem::kFailed, ResText(ids::kActionFailed));
      ++tally_.failed;
      return;
    }
    ++tally_.linked;
    if (same) Set(*row, CSyncItem::kNone, "Linked");
    else DecideChanged(*row, *remote);
    return;
  }
  // A person only the service knows.
  remote->entryId.clear();
  remote->itemType = outlook::olContactItem;
  // When data flows only to the service, the new person is shown but no contact is made.
  if (direction_ == kWrite) {
    CSyncItem* row = shown_.Append(std::move(remote));
    Set(*row, CSyncItem::kNone, ResText(ids::kNone));
    return;
  }
  CSyncItem* row = shown_.Append(std::move(remote));
  Set(*row, CSyncItem::kPull, ResText(ids::kUpdateOutlook));
}

void CContactSync::DecideChanged(CSyncItem& row, const CSyncItem& remote) {
  const std::string local = StateOf(row), theirs = StateOf(remote);
  if (local == theirs) {
    ++tally_.unchanged;
    Set(row, CSyncItem::kNone, ResText(ids::kNone));
    if (row.syncedState != local) {  // the same on both sides: the state of now
      com::ComPtr<IDispatch> contact;
      if (SUCCEEDED(OpenContact(row, contact))) Link(contact.Get(), row, local);
    }
    return;
  }
  // An empty last state counts as a change on both sides. For example, with last state S, local S
  // and remote T, only remoteChanged is true and the entry is pulled.
  const bool localChanged = row.syncedState.empty() || local != row.syncedState;
  const bool remoteChanged = row.syncedState.empty() || theirs != row.syncedState;
  if (localChanged && remoteChanged) {
    row.conflict = true;
    ++tally_.conflicts;
    // A conflict gets kNone, so WorkRows neither pushes nor pulls it.
    Set(row, CSyncItem::kNone, kConflictText);
  } else if (remoteChanged) {
    if (direction_ == kWrite) {
      Set(row, CSyncItem::kNone, ResText(ids::kNone));
      return;
    }
    // The ids are saved and restored around TakeData so that the pulled data lands in the same
    // contact and link.
    const std::string entryId = row.entryId, id = row.attestraId;
    TakeData(row, remote);
    row.entryId = entryId;
    row.attestraId = id;
    Set(row, CSyncItem::kPull, ResText(ids::kUpdateOutlook));
  } else if (direction_ == kRead) {
    Set(row, CSyncItem::kNone, ResText(ids::kNone));
  } else {
    Set(row, CSyncItem::kPush, ResText(ids::kUpdateAttestra));
  }
}

void CContactSync::DecideUnmatched() {
  for (CSyncItem& row : shown_) {
    if (row.action != CSyncItem::kUndecided) continue;
    if (!row.attestraId.empty())  // linked once; the service has no such entry any more
      Set(row, CSyncItem::kNone, "Not in the address book any more");
    else if (direction_ != kRead && !row.email.empty())
      Set(row, CSyncItem::kPush, ResText(ids::kUpdateAttestra));
    else
      Set(row, CSyncItem::kNone, ResText(ids::kNone));
  }
}

void CContactSync::WorkRows() {
  while (next_ != shown_.end()) {
    // next_ moves on before the work, so returning for a push resumes at the row after it on the
    // next call.
    CSyncItem& row = *next_++;
    if (row.action == CSyncItem::kPull) {
      ShowStatus(ResFill(ids::kSyncingRow, {row.name}));
      // This is read before Pull, which fills entryId when it creates a contact, so the tally can
      // tell created from pulled.
      const bool creating = row.entryId.empty();
      if (Pull(row)) {
        ++(creating ? tally_.created : tally_.pulled);
        Set(row, CSyncItem::kDone, ResText(ids::kContactUpdated));
      } else {
        ++tally_.failed;
        Set(row, CSyncItem::kFailed, ResText(ids::kActionFailed));
      }
    } else if (row.action == CSyncItem::kPush) {
      ShowStatus(ResFill(ids::kSyncingRow, {row.name}));
      if (StartPush(row)) return;  // the caller runs the request
      ++tally_.failed;
      Set(row, CSyncItem::kFailed, ResText(ids::kActionFailed));
    }
  }
  // This is reached only once every row is past; a pending push returns before it.
  Finish();
}

bool CContactSync::Pull(CSyncItem& row) {
  com::ComPtr<IDispatch> contact;
  const bool created = row.entryId.empty();
  if (created) {
    com::ComPtr<IDispatch> folder = folder_, items;
    // Without a loaded folder, the new contact goes into the default contacts folder.
    if (!folder && FAILED(CallMethod(namespace_.Get(), "GetDefaultFolder", {Variant(outlook::olFolderContacts)}, folder)))
      return false;
    if (FAILED(GetProp(folder.Get(), "Items", items)) ||
        FAILED(CallMethod(items.Get(), "Add", {Variant(outlook::olContactItem)}, contact)))
      return false;
  } else if (FAILED(OpenContact(row, contact))) {
    row.problem = "the contact cannot be opened";
    return false;
  }
  HRESULT hr = PutProp(contact.Get(), "FullName", Variant(row.name));
  if (SUCCEEDED(hr)) hr = PutProp(contact.Get(), "Email1Address", Variant(row.email));
  // Every phone, an emptied one too: what the service holds now is the person's data.
  for (const PhoneField& p : kPhones)
    if (SUCCEEDED(hr) && (!created || !(row.*p.number).empty())) hr = PutProp(contact.Get(), p.property, Variant(row.*p.number));
  if (SUCCEEDED(hr)) hr = CallMethod(contact.Get(), "Save");
  // The entry id exists only after Save. Link comes last so the recorded state matches the saved
  // data.
  if (SUCCEEDED(hr) && created) GetProp(contact.Get(), "EntryID", row.entryId);
  if (SUCCEEDED(hr)) hr = Link(contact.Get(), row, StateOf(row));
  if (FAILED(hr)) row.problem = "the contact could not be written";
  return SUCCEEDED(hr);
}

bool CContactSync::StartPush(CSyncItem& row) {
  com::ComPtr<IDispatch> contact;
  if (FAILED(OpenContact(row, contact))) {
    row.problem = "the contact cannot be opened";
    return false;
  }
  if (row.name.empty() || row.email.empty()) {
    row.problem = "a contact needs a full name and an e-mail address to be pushed";
    return false;
  }
  auto op = std::make_unique<OpUABIs>(url_, credentials_);
  // The request carries its own copy of the row, with the sharing setting added.
  op->Send = row;
  op->Send.share = share_;
  op_ = std::move(op);
  // pushing_ points into shown_; NextItem or RequestFailed clears it once the request ends.
  pushing_ = &row;
  return true;
}

void CContactSync::SettlePush(CSyncItem& row) {
  auto* op = dynamic_cast<OpUABIs*>(op_.get());
  com::ComPtr<IDispatch> contact;
  // A missing op, an empty returned id or a contact that cannot be opened all fail the row with
  // the same reason.
  if (!op || op->Result.attestraId.empty() || FAILED(OpenContact(row, contact))) {
    row.problem = "the service gave no id for the entry";
    ++tally_.failed;
    Set(row, CSyncItem::kFailed, ResText(ids::kActionFailed));
    return;
  }
  row.attestraId = op->Result.attestraId;
  // The recorded state is the local data just sent, so the next sync sees both sides unchanged.
  if (FAILED(Link(contact.Get(), row, StateOf(row)))) {
    ++tally_.failed;
    Set(row, CSyncItem::kFailed, ResText(ids::kActionFailed));
    return;
  }
  ++tally_.pushed;
  Set(row, CSyncItem::kDone, ResText(ids::kContactUpdated));
}

HRESULT CContactSync::Link(IDispatch* contact, CSyncItem& row, const std::string& state) {
  // Flag, id and state are written in that order and the writes stop at the first failure.
  // row.syncedState changes only when all three succeed, so it keeps its old value after a failed
  // write.
  HRESULT hr = SetUserFlag(contact, kFlagProp, true, true, false);
  if (SUCCEEDED(hr)) hr = SetUserProp(contact, kIdProp, row.attestraId, true, false);
  if (SUCCEEDED(hr)) hr = SetUserProp(contact, kStateProp, state, false, true);
  if (SUCCEEDED(hr)) row.syncedState = state;
  return hr;
}

HRESULT CContactSync::OpenContact(const CSyncItem& row, com::ComPtr<IDispatch>& contact) {
  // A row without a contact, such as a new entry not yet pulled, cannot be opened.
  if (row.entryId.empty()) return E_INVALIDARG;
  return CallMethod(namespace_.Get(), "GetItemFromID", {Variant(row.entryId)}, contact);
}

void CContactSync::Finish() {
  // The guard makes AllDone fire once per run, however many paths reach here.
  if (finished_) return;
  finished_ = true;
  ShowStatus(problem_.empty() ? ResText(ids::kSyncComplete) : problem_);
  AllDone();
}
