/*
 * Exposes store folders and their items as dispatch objects. FolderObject re-reads its record from
 * the session's store on each property get. FoldersCollection lists a parent's child folders.
 * ItemsCollection answers counts, indexing, filtering, sorting and cursors over an ItemQuery.
 * Every store access goes through FromStore, which rethrows a failed StoreCall as a COM error.
 * ItemsCollection caches its id list against the session's generation counter. A folder-bound
 * collection registers with the session as an event source, while a Restrict result does not.
 */
#include "platform/outlook/folder.h"

#include <cstdlib>

#include "platform/outlook/codes.h"
#include "platform/outlook/collection.h"
#include "platform/outlook/events.h"
#include "platform/outlook/item.h"
#include "platform/win/text.h"

namespace outlook {
namespace {

// Runs body inside StoreCall and returns what it produced; a failing HRESULT is rethrown with
// com::Throw rather than handing back the default value. T must be default-constructible because
// the value exists before the call.
template <class T>
T FromStore(const std::function<T()>& body) {
  T value{};
  HRESULT hr = StoreCall([&] { value = body(); });
  if (FAILED(hr)) com::Throw(hr);
  return value;
}

constexpr int kItemsClass = 16;   // olItems
constexpr int kFoldersClass = 15;  // olFolders

}  // namespace

com::ComPtr<FolderObject> MakeFolder(const std::shared_ptr<Session>& session, std::int64_t folderId) {
  return com::Make<FolderObject>(session, folderId);
}

// Both a non-object value and an object of some other type give 0, so callers cannot tell these
// two cases apart.
std::int64_t FolderIdOf(const com::Variant& value) {
  if (!value.IsObject()) return 0;
  auto* folder = dynamic_cast<FolderObject*>(value.Dispatch());
  return folder ? folder->Id() : 0;
}

// Each property re-reads the record at get time instead of caching it, so a rename is seen on the
// next access and a deleted folder makes the getter fail.
FolderObject::FolderObject(std::shared_ptr<Session> session, std::int64_t folderId)
    : session_(std::move(session)), id_(folderId) {
  Property("Class", [] { return static_cast<int>(olFolder); });
  Property("Name", [this] { return Record().name; });
  Property("EntryID", [this] { return Record().entryId; });
  Property("StoreID", [this] { return session_->Store().StoreUid(); });
  Property("DefaultItemType", [this] { return Record().defaultItemType; });
  Property("DefaultMessageClass", [this] {
    return DefaultMessageClass(ClassOfItemType(Record().defaultItemType));
  });
  // Each get makes a new collection object; the Items one registers its own listener with the
  // session.
  Property("Items", [this] { return com::Make<ItemsCollection>(session_, id_); });
  Property("Folders", [this] { return com::Make<FoldersCollection>(session_, id_); });
  // The result-and-HRESULT form lets the root answer E_FAIL without throwing.
  Property("Parent", [this](com::Variant& result) -> HRESULT {
    FolderRecord f = Record();
    if (f.parentId == 0) return E_FAIL;  // the root's parent is the namespace, not a folder
    result = com::Variant(MakeFolder(session_, f.parentId));
    return S_OK;
  });
  // Walks up through parentId links, prepending a backslash and the name at each step, then adds
  // one more leading backslash: Inbox under root Mailbox builds \Mailbox\Inbox and returns
  // \\Mailbox\Inbox.
  Property("FolderPath", [this] {
    std::string path;
    for (FolderRecord f = Record();;) {
      path = "\\" + f.name + path;
      if (f.parentId == 0) break;
      f = FromStore<FolderRecord>([&] { return *session_->Store().FolderById(f.parentId); });
    }
    return "\\" + path;
  });
}

// A folder the store no longer has is thrown as MAPI_E_OBJECT_DELETED from inside the store call.
FolderRecord FolderObject::Record() const {
  return FromStore<FolderRecord>([&] {
    std::optional<FolderRecord> f = session_->Store().FolderById(id_);
    if (!f) com::Throw(MAPI_E_OBJECT_DELETED);
    return *f;
  });
}

FoldersCollection::FoldersCollection(std::shared_ptr<Session> session, std::int64_t parentId)
    : session_(std::move(session)), parentId_(parentId) {
  Property("Class", [] { return kFoldersClass; });
  // Count fetches the whole child list on every get; nothing is cached here.
  Property("Count", [this] {
    return static_cast<int>(
        FromStore<std::vector<FolderRecord>>([&] { return session_->Store().ChildFolders(parentId_); }).size());
  });
  Method("Item", 1, 1, [this](const com::DispParams& a) {
    auto folders = FromStore<std::vector<FolderRecord>>([&] { return session_->Store().ChildFolders(parentId_); });
    // IndexArg turns the argument into a position in the freshly read list, with the lambda
    // supplying each child's name.
    std::size_t i = IndexArg(a[0], folders.size(), [&](std::size_t k) { return folders[k].name; });
    return MakeFolder(session_, folders[i].id);
  });
  // An empty name is rejected before the store is touched.
  Method("Add", 1, 2, [this](const com::DispParams& a) {
    std::string name = a.Text(0);
    if (name.empty()) com::Throw(E_INVALIDARG);
    int type = a.Has(1) ? a.Int(1) : -1;
    FolderRecord made = FromStore<FolderRecord>([&] {
      // Without a second argument the new folder takes its parent's default item type, looked up
      // inside the same store call.
      if (type < 0) type = session_->Store().FolderById(parentId_)->defaultItemType;
      return session_->Store().AddFolder(parentId_, name, type);
    });
    return MakeFolder(session_, made.id);
  });
}

// listening_ records the registration so the destructor unregisters only collections that
// registered.
ItemsCollection::ItemsCollection(std::shared_ptr<Session> session, std::int64_t folderId)
    : session_(std::move(session)), folderId_(folderId) {
  query_.folderId = folderId_;
  AddEventSource(IID_ItemsEvents);
  session_->Listen(folderId_, this);
  listening_ = true;
  AddMembers();
}

// Built by Restrict: no event source and no Listen, so listening_ stays false and the destructor
// leaves the session alone.
ItemsCollection::ItemsCollection(std::shared_ptr<Session> session, ItemQuery query)
    : session_(std::move(session)), folderId_(query.folderId), query_(std::move(query)) {
  AddMembers();
}

void ItemsCollection::AddMembers() {
  Property("Class", [] { return kItemsClass; });
  Property("Count", [this] { return static_cast<int>(Ids().size()); });
  // Returns a new collection over a copy of this query with the filter's tests appended; this
  // collection is unchanged.
  Method("Restrict", 1, 1, [this](const com::DispParams& a) {
    return com::Make<ItemsCollection>(session_, Filtered(a.Text(0)));
  });
  // Keeps the filtered query in finding_ for FindNext and starts at position 0.
  Method("Find", 1, 1, [this](const com::DispParams& a, com::Variant& r) {
    finding_ = Filtered(a.Text(0));
    return FindFrom(0, r);
  });
  Method("FindNext", 0, 0, [this](const com::DispParams&, com::Variant& r) {
    // With no earlier Find there is no query to continue.
    if (!finding_) return E_FAIL;
    // found_ moves only when an item is returned, so after a Nothing the next FindNext asks the
    // same position again.
    return FindFrom(found_ + 1, r);
  });
  // Sort changes this collection's own query; clearing idsAt_ forces Ids() to re-read in the new
  // order even when the store's generation is unchanged. A bracketed name is unwrapped:
  // "[Subject]" is stored as "Subject".
  Method("Sort", 1, 2, [this](const com::DispParams& a) {
    query_.order = ItemQuery::Order{a.Text(0), a.BoolOr(1, false)};
    idsAt_.reset();
    if (!query_.order->name.empty() && query_.order->name.front() == '[' && query_.order->name.back() == ']')
      query_.order->name = query_.order->name.substr(1, query_.order->name.size() - 2);
  });
  Property("Parent", [this] { return MakeFolder(session_, folderId_); });
  Method("Item", 1, 1, [this](const com::DispParams& a, com::Variant& r) { return ItemAt(a[0], r, false); });
  // A text argument is a message class with type left at -1; a number is an item type; no argument
  // uses the folder's default type. Both values go to NewItem.
  Method("Add", 0, 1, [this](const com::DispParams& a) {
    int type = -1;
    std::string messageClass;
    if (a.Has(0)) {
      if (a[0].Type() == com::VarType::Text)
        messageClass = a.Text(0);
      else
        type = a.Int(0);
    } else {
      type = FromStore<int>([&] { return session_->Store().FolderById(folderId_)->defaultItemType; });
    }
    com::ComPtr<ItemObject> item;
    HRESULT hr = session_->NewItem(type, messageClass, folderId_, item);
    if (FAILED(hr)) com::Throw(hr);
    return item;
  });
  // The index is 1-based: with three items, 1 removes the first and 4 throws DISP_E_BADINDEX. An
  // open failure skips Delete and its code is thrown.
  Method("Remove", 1, 1, [this](const com::DispParams& a) {
    const std::vector<std::int64_t> ids = Ids();
    std::int32_t n = a.Int(0);
    if (n < 1 || static_cast<std::size_t>(n) > ids.size()) com::Throw(DISP_E_BADINDEX);
    com::ComPtr<ItemObject> item;
    HRESULT hr = session_->OpenItem(ids[static_cast<std::size_t>(n - 1)], item);
    if (SUCCEEDED(hr)) hr = item->Delete();
    if (FAILED(hr)) com::Throw(hr);
  });
  // The cursor holds 1-based positions: GetFirst sets 1, each GetNext adds one, GetLast sets the
  // count. nothingPastEnd makes running off the end, or GetLast on an empty collection, answer
  // Nothing with S_OK.
  Method("GetFirst", 0, 0, [this](const com::DispParams&, com::Variant& r) {
    cursor_ = 0;
    return ItemAt(com::Variant(static_cast<int>(++cursor_)), r, true);
  });
  Method("GetNext", 0, 0, [this](const com::DispParams&, com::Variant& r) {
    return ItemAt(com::Variant(static_cast<int>(++cursor_)), r, true);
  });
  Method("GetLast", 0, 0, [this](const com::DispParams&, com::Variant& r) {
    cursor_ = Ids().size();
    return ItemAt(com::Variant(static_cast<int>(cursor_)), r, true);
  });
}

ItemsCollection::~ItemsCollection() {
  if (listening_) session_->Unlisten(folderId_, this);
}

// idsAt_ starts empty, so the first call always reads; afterwards the cached list is reused while
// the generation matches. The returned reference stays valid only until a re-read replaces ids_.
const std::vector<std::int64_t>& ItemsCollection::Ids() {
  const std::uint64_t now = session_->Generation();
  if (idsAt_ != now) {
    ids_ = FromStore<std::vector<std::int64_t>>([&] { return session_->Store().ItemIds(query_); });
    idsAt_ = now;
  }
  return ids_;
}

// A text index is compared with each item's Subject in collection order; the first exact match
// wins and items that fail to open are skipped.
HRESULT ItemsCollection::ItemAt(const com::Variant& index, com::Variant& result, bool nothingPastEnd) {
  if (index.Type() == com::VarType::Text) {
    // By the default property, the subject.
    const std::vector<std::int64_t> ids = Ids();
    const std::string subject = index.AsText();
    for (std::int64_t id : ids) {
      com::ComPtr<ItemObject> item;
      if (SUCCEEDED(session_->OpenItem(id, item)) && item->Text("Subject") == subject) {
        result = com::Variant(item);
        return S_OK;
      }
    }
    return DISP_E_BADINDEX;
  }
  // With three ids, n=3 gives ids[2], while n=0 or n=4 gives no id.
  const std::int32_t n = index.AsInt();
  const std::vector<std::int64_t>& ids = Ids();
  const auto id = n >= 1 && static_cast<std::size_t>(n) <= ids.size()
                      ? std::optional<std::int64_t>(ids[static_cast<std::size_t>(n - 1)])
                      : std::nullopt;
  if (!id) {
    // GetFirst/GetNext past the end answer Nothing, as Outlook does.
    result = com::Variant(static_cast<IDispatch*>(nullptr));
    return nothingPastEnd ? S_OK : DISP_E_BADINDEX;
  }
  com::ComPtr<ItemObject> item;
  HRESULT hr = session_->OpenItem(*id, item);
  if (FAILED(hr)) return hr;
  result = com::Variant(item);
  return S_OK;
}

namespace {

// One "[Name] op value" of a filter, from `at`; false when the text is none.
bool ParseTest(std::string_view text, std::size_t& at, std::string& name, bool& equal, com::Variant& value) {
  // Only plain spaces are skipped; a tab where a space may stand makes the parse fail.
  auto skip = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  skip();
  if (at >= text.size() || text[at] != '[') return false;
  // The name runs to the first ']' after '[', so a name cannot itself contain ']'.
  const std::size_t close = text.find(']', at);
  if (close == std::string_view::npos) return false;
  name = std::string(text.substr(at + 1, close - at - 1));
  at = close + 1;
  skip();
  // '<>' is tried before '='; any other operator, such as '<' or '>=', fails the test.
  if (text.substr(at, 2) == "<>") {
    equal = false;
    at += 2;
  } else if (text.substr(at, 1) == "=") {
    equal = true;
    at += 1;
  } else {
    return false;
  }
  skip();
  // Inside quotes a doubled quote is one literal quote: 'it''s' gives it's. Text with no closing
  // quote fails.
  if (at < text.size() && (text[at] == '\'' || text[at] == '"')) {
    const char quote = text[at];
    std::string v;
    for (++at; at < text.size(); ++at) {
      if (text[at] == quote) {
        if (at + 1 < text.size() && text[at + 1] == quote) {  // a doubled quote stands for one
          v += quote;
          ++at;
          continue;
        }
        break;
      }
      v += text[at];
    }
    if (at >= text.size()) return false;
    ++at;
    value = com::Variant(v);
  } else {
    // An unquoted value runs to the next space and must be a whole base-10 number: "12" parses,
    // "12x" leaves rest on 'x' and fails, and an empty value fails.
    const std::size_t end = text.find(' ', at);
    const std::string number(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    char* rest = nullptr;
    const long n = std::strtol(number.c_str(), &rest, 10);
    if (number.empty() || *rest) return false;
    value = com::Variant(static_cast<std::int32_t>(n));
    at += number.size();
  }
  // Trailing spaces are consumed, so the caller finds at either at the end or at the next word.
  skip();
  return true;
}

}  // namespace

// Copies the current query, including earlier tests and order, and appends one test per clause,
// marking it as a user property when the folder has one of that name. Clauses are joined by "and"
// in any case plus one space: "[A] = 1 and [B] <> 'x'" gives two tests, "[A] = 1 or [B] = 2"
// throws E_INVALIDARG.
ItemQuery ItemsCollection::Filtered(const std::string& filter) const {
  ItemQuery q = query_;
  std::size_t at = 0;
  do {
    ItemQuery::Test t;
    if (!ParseTest(filter, at, t.name, t.equal, t.value)) com::Throw(E_INVALIDARG);
    t.userProp = FromStore<bool>([&] { return session_->Store().HasUserProp(folderId_, t.name); });
    q.where.push_back(std::move(t));
    if (at >= filter.size()) break;
    if (filter.size() - at < 4 || !win::EqualsNoCase(std::string_view(filter).substr(at, 3), "and") || filter[at + 3] != ' ')
      com::Throw(E_INVALIDARG);
    at += 4;
  } while (true);
  return q;
}

// Positions here are 0-based matches of finding_, unlike the 1-based Item and cursor positions. A
// missing id answers Nothing with S_OK, and found_ is set only after the item opens.
HRESULT ItemsCollection::FindFrom(std::int64_t position, com::Variant& result) {
  const auto id = FromStore<std::optional<std::int64_t>>([&] { return session_->Store().ItemIdAt(*finding_, position); });
  if (!id) {
    result = com::Variant(static_cast<IDispatch*>(nullptr));  // no (further) match: Nothing
    return S_OK;
  }
  com::ComPtr<ItemObject> item;
  if (const HRESULT hr = session_->OpenItem(*id, item); FAILED(hr)) return hr;
  found_ = position;
  result = com::Variant(item);
  return S_OK;
}

// ItemAdd and ItemChange carry the item as their one argument; ItemRemove carries none.
void ItemsCollection::FireItemAdd(ItemObject* item) {
  FireEvent(IID_ItemsEvents, DISPID_ItemAdd, com::DispParams{com::Variant(static_cast<IDispatch*>(item))});
}

void ItemsCollection::FireItemChange(ItemObject* item) {
  FireEvent(IID_ItemsEvents, DISPID_ItemChange, com::DispParams{com::Variant(static_cast<IDispatch*>(item))});
}

void ItemsCollection::FireItemRemove() { FireEvent(IID_ItemsEvents, DISPID_ItemRemove); }

}  // namespace outlook
