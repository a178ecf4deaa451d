/*
 * Implements Outlook item automation objects over an ItemRecord held in memory, plus the lookups
 * that tie item types, object classes, message classes and default folders together. The
 * constructor registers the common members and then those of the item's class. Properties read and
 * write record_.props through Prop and SetProp, and SetProp marks the object dirty. Save, Move,
 * Delete and Close push the record to the session's store and report additions, changes and
 * removals to the session. A new item becomes stored only once SaveItem gives it an id.
 * BuildMessage turns the record into a MimeMessage, which SaveAs and MessageText write out.
 */
#include "platform/outlook/item.h"

#include <unistd.h>

#include "platform/outlook/attachments.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/collection.h"
#include "platform/outlook/delivery.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/events.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/handover.h"
#include "platform/outlook/inspector.h"
#include "platform/outlook/mime.h"
#include "platform/outlook/recipients.h"
#include "platform/outlook/userproperties.h"
#include "platform/win/folders.h"
#include "platform/win/text.h"

namespace outlook {
namespace {

// One row per item kind: the item type used by CreateItem, the object class, the message class new
// items get and the folder they are created in.
struct KindInfo {
  int itemType;
  int objectClass;
  const char* messageClass;
  int defaultFolder;
};

// Lookups scan in order and take the first match. Distribution lists share the Contacts folder
// with contacts.
constexpr KindInfo kKinds[] = {
    {olMailItem, olMail, "IPM.Note", olFolderDrafts},
    {olAppointmentItem, olAppointment, "IPM.Appointment", olFolderCalendar},
    {olContactItem, olContact, "IPM.Contact", olFolderContacts},
    {olTaskItem, olTask, "IPM.Task", olFolderTasks},
    {olJournalItem, olJournal, "IPM.Activity", olFolderJournal},
    {olNoteItem, olNote, "IPM.StickyNote", olFolderNotes},
    {olDistributionListItem, olDistributionList, "IPM.DistList", olFolderContacts},
};

// Row of an object class, or nullptr when no row has it; each caller turns that into its own
// fallback.
const KindInfo* KindOfClass(int objectClass) {
  for (const KindInfo& k : kKinds)
    if (k.objectClass == objectClass) return &k;
  return nullptr;
}

// Value a typed plain property reports while the record has none: zero, false, kNoDate, or an
// empty string for text and any other type.
com::Variant DefaultOf(com::VarType type) {
  switch (type) {
    case com::VarType::Int:
      return com::Variant(0);
    case com::VarType::Bool:
      return com::Variant(false);
    case com::VarType::Double:
      return com::Variant(0.0);
    case com::VarType::Date:
      return com::Variant::FromDate(kNoDate);
    default:
      return com::Variant(std::string());
  }
}

// Coerces an incoming value through the matching As accessor, so the record keeps the property's
// declared type whatever the caller passed.
com::Variant Convert(com::VarType type, const com::Variant& v) {
  switch (type) {
    case com::VarType::Int:
      return com::Variant(v.AsInt());
    case com::VarType::Bool:
      return com::Variant(v.AsBool());
    case com::VarType::Double:
      return com::Variant(v.AsDouble());
    case com::VarType::Date:
      return com::Variant::FromDate(v.AsDate());
    default:
      return com::Variant(v.AsText());
  }
}

// Strips only spaces and tabs from both ends: "  a b\t" becomes "a b", and other whitespace stays.
std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The SMTP address a resolved recipient reaches, for message headers.
std::string SmtpOf(ProfileStore& store, const RecipientRecord& r) {
  // Unresolved recipients, and address types other than SMTP and EX, give an empty string. An EX
  // address is a legacy DN, looked up in the directory for its primary SMTP address; a DN that is
  // not found also gives empty.
  if (!r.resolved) return {};
  if (r.addressType == "SMTP") return r.address;
  if (r.addressType == "EX") {
    std::optional<DirectoryEntry> e = Directory(store).ByLegacyDn(r.address);
    if (e) return e->PrimarySmtp();
  }
  return {};
}

}  // namespace

// Maps an item type to its object class by table row; 0 when the type is not in the table.
int ClassOfItemType(int itemType) {
  for (const KindInfo& k : kKinds)
    if (k.itemType == itemType) return k.objectClass;
  return 0;
}

// Unknown classes give -1.
int ItemTypeOfClass(int objectClass) {
  const KindInfo* k = KindOfClass(objectClass);
  return k ? k->itemType : -1;
}

// Classes outside the table fall back to the bare "IPM" class.
std::string DefaultMessageClass(int objectClass) {
  const KindInfo* k = KindOfClass(objectClass);
  return k ? k->messageClass : "IPM";
}

// Matches a table prefix case-insensitively and only at a whole dotted segment: "ipm.note.custom"
// is mail, "IPM.Notes" is not, and "IPM" alone matches no row and gives 0.
int ClassOfMessageClass(std::string_view messageClass) {
  for (const KindInfo& k : kKinds) {
    std::string_view base = k.messageClass;
    if (messageClass.size() >= base.size() && win::EqualsNoCase(messageClass.substr(0, base.size()), base) &&
        (messageClass.size() == base.size() || messageClass[base.size()] == '.'))
      return k.objectClass;
  }
  return 0;
}

// Folder constant of the kind's row; 0 for an item type not in the table.
int DefaultFolderOfItemType(int itemType) {
  for (const KindInfo& k : kKinds)
    if (k.itemType == itemType) return k.defaultFolder;
  return 0;
}

// Registers with the session under its id only when already stored; an unsaved item is registered
// later by Save, once the store assigns an id. Appointments and notes get only the common members.
ItemObject::ItemObject(std::shared_ptr<Session> session, ItemRecord record)
    : session_(std::move(session)), record_(std::move(record)) {
  AddEventSource(IID_ItemEvents);
  if (IsStored()) session_->Register(this, record_.id);
  AddCommonMembers();
  switch (record_.objectClass) {
    case olMail:
      AddMailMembers();
      break;
    case olTask:
      AddTaskMembers();
      break;
    case olContact:
      AddContactMembers();
      break;
    case olJournal:
      AddJournalMembers();
      break;
    case olDistributionList:
      AddDistListMembers();
      break;
    default:
      break;
  }
}

// Unregisters whether or not the item was ever registered.
ItemObject::~ItemObject() { session_->Unregister(this); }

// Returns the raw stored value, or an empty Variant when the name is absent. Plain-property
// defaults are applied by AddPlain's getter, not here.
com::Variant ItemObject::Prop(std::string_view name) const {
  auto it = record_.props.find(std::string(name));
  return it == record_.props.end() ? com::Variant() : it->second;
}

// Every write through here marks the item unsaved, even when the value is unchanged.
void ItemObject::SetProp(std::string_view name, com::Variant value) {
  record_.props[std::string(name)] = std::move(value);
  dirty_ = true;
}

// Contacts and groups keep their subject under FullName and DLName. A missing value, or one that
// does not convert to text, gives an empty string.
std::string ItemObject::Text(std::string_view name) const {
  if (name == "Subject" && record_.objectClass == olContact) return Text("FullName");
  if (name == "Subject" && record_.objectClass == olDistributionList) return Text("DLName");
  com::Variant v = Prop(name);
  std::string text;
  if (v.IsEmpty() || FAILED(v.ToText(text))) return {};
  return text;
}

// Registers a property backed directly by record_.props under the same name. Reads fall back to
// DefaultOf for an absent value, writes are converted to the declared type, and read-only
// properties get no setter.
void ItemObject::AddPlain(const char* name, com::VarType type, bool writable) {
  std::string key = name;
  auto get = [this, key, type] {
    com::Variant v = Prop(key);
    return v.IsEmpty() ? DefaultOf(type) : v;
  };
  if (writable)
    Property(name, get, [this, key, type](const com::Variant& v) { SetProp(key, Convert(type, v)); });
  else
    Property(name, get);
}

void ItemObject::AddCommonMembers() {
  using com::VarType;
  Property("Class", [this] { return record_.objectClass; });
  // An empty message class is rejected; any other text is stored unchecked, and the Class property
  // keeps the class fixed at construction.
  Property("MessageClass", [this] { return record_.messageClass; },
           [this](const com::Variant& v) {
             std::string mc = v.AsText();
             if (mc.empty()) com::Throw(E_INVALIDARG);
             record_.messageClass = mc;
             dirty_ = true;
           });
  Property("EntryID", [this] { return record_.entryId; });
  // Writes go to the same key the getter reads, so a contact's Subject and FullName are one value.
  // Setting it this way stores FullName without splitting it into FirstName and LastName.
  Property("Subject", [this] { return Text("Subject"); },
           [this](const com::Variant& v) {
             SetProp(record_.objectClass == olContact            ? "FullName"
                     : record_.objectClass == olDistributionList ? "DLName"
                                                                 : "Subject",
                     com::Variant(v.AsText()));
           });
  // Setting the body of an item whose BodyFormat is HTML regenerates HTMLBody from the plain text,
  // replacing any HTML set before.
  Property("Body", [this] { return Text("Body"); },
           [this](const com::Variant& v) {
             std::string body = v.AsText();
             SetProp("Body", com::Variant(body));
             if (Prop("BodyFormat").Type() == VarType::Int && Prop("BodyFormat").AsInt() == olFormatHTML)
               SetProp("HTMLBody", com::Variant(TextToHtml(body)));
           });
  AddPlain("Categories", VarType::Text);
  // Unset importance reads as 1; only 0 to 2 are accepted.
  Property("Importance", [this] { return Prop("Importance").IsEmpty() ? 1 : Prop("Importance").AsInt(); },
           [this](const com::Variant& v) {
             int n = v.AsInt();
             if (n < 0 || n > 2) com::Throw(E_INVALIDARG);
             SetProp("Importance", com::Variant(n));
           });
  // Unsaved items have no stored times, so both report the current time on each read.
  Property("CreationTime", [this] { return com::Variant::FromDate(IsStored() ? record_.created : NowDate()); });
  Property("LastModificationTime", [this] { return com::Variant::FromDate(IsStored() ? record_.modified : NowDate()); });
  // True only for a stored item with no changes since the last Save or Reload.
  Property("Saved", [this] { return IsStored() && !dirty_; });
  Property("Parent", [this](com::Variant& r) -> HRESULT {
    r = com::Variant(MakeFolder(session_, record_.folderId));
    return S_OK;
  });
  // Collections are built on each read, each holding a reference to this item.
  Property("Attachments", [this] { return com::Make<AttachmentsCollection>(com::ComPtr<ItemObject>(this)); });
  Property("UserProperties", [this] { return com::Make<UserPropertiesCollection>(com::ComPtr<ItemObject>(this)); });
  Property("GetInspector", [this](com::Variant& r) -> HRESULT {
    com::ComPtr<IDispatch> inspector;
    HRESULT hr = OpenInspector(*this, false, inspector);
    if (SUCCEEDED(hr)) r = com::Variant(inspector);
    return hr;
  });
  Method("Save", 0, 0, [this](const com::DispParams&) -> void {
    HRESULT hr = Save();
    if (FAILED(hr)) com::Throw(hr);
  });
  // SaveAs defaults to the MSG type; MSG and olMSGUnicode are both written as a MIME message by
  // WriteMessageFile. olTXT writes a Subject line, a blank line and the body, olHTML writes the
  // body escaped by TextToHtml, and other types are rejected.
  Method("SaveAs", 1, 2, [this](const com::DispParams& a) -> void {
    std::string path = a.Text(0);
    int type = a.Has(1) ? a.Int(1) : olMSG;
    if (path.empty()) com::Throw(E_INVALIDARG);
    HRESULT hr = S_OK;
    if (type == olMSG || type == olMSGUnicode) {
      hr = WriteMessageFile(path);
    } else if (type == olTXT || type == olHTML) {
      std::string text = type == olTXT ? "Subject: " + Text("Subject") + "\r\n\r\n" + Text("Body") + "\r\n"
                                       : TextToHtml(Text("Body"));
      const int fd = win::CreatePrivateFile(path);  // mail is private, whatever the umask
      const bool written = fd >= 0 && win::WriteAll(fd, text);
      // A failed close reports a write fault, but a failed create or write then replaces it with
      // access denied.
      if (fd >= 0 && ::close(fd) != 0) hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
      if (!written) hr = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    } else {
      hr = E_INVALIDARG;
    }
    if (FAILED(hr)) com::Throw(hr);
  });
  // Close, Delete and Display wrap the HRESULT methods below, turning failures into COM
  // exceptions.
  Method("Close", 1, 1, [this](const com::DispParams& a) -> void {
    HRESULT hr = Close(a.Int(0));
    if (FAILED(hr)) com::Throw(hr);
  });
  Method("Delete", 0, 0, [this](const com::DispParams&) -> void {
    HRESULT hr = Delete();
    if (FAILED(hr)) com::Throw(hr);
  });
  Method("Display", 0, 1, [this](const com::DispParams& a) -> void {
    HRESULT hr = Display(a.BoolOr(0, false));
    if (FAILED(hr)) com::Throw(hr);
  });
  // FolderIdOf reduces the argument to a folder id, and 0 means it named no folder. The same
  // object is returned, since Move keeps it for the moved item.
  Method("Move", 1, 1, [this](const com::DispParams& a) {
    std::int64_t folder = FolderIdOf(a[0]);
    if (!folder) com::Throw(E_INVALIDARG);
    HRESULT hr = Move(folder);
    if (FAILED(hr)) com::Throw(hr);
    return com::ComPtr<ItemObject>(this);
  });
}

void ItemObject::AddMailMembers() {
  using com::VarType;
  // With no stored HTML, the getter renders the plain body: "a\nb" reads as
  // "<html><body>a<br>\nb</body></html>".
  Property("HTMLBody",
           [this] {
             std::string html = Text("HTMLBody");
             return html.empty() ? TextToHtml(Text("Body")) : html;
           },
           [this](const com::Variant& v) {
             std::string html = v.AsText();
             SetProp("HTMLBody", com::Variant(html));
             SetProp("BodyFormat", com::Variant(static_cast<int>(olFormatHTML)));
             SetProp("Body", com::Variant(HtmlToText(html)));
           });
  // Unset format reads as plain; values outside plain through rich text are rejected.
  Property("BodyFormat", [this] { return Prop("BodyFormat").IsEmpty() ? int(olFormatPlain) : Prop("BodyFormat").AsInt(); },
           [this](const com::Variant& v) {
             int format = v.AsInt();
             if (format < olFormatPlain || format > olFormatRichText) com::Throw(E_INVALIDARG);
             SetProp("BodyFormat", com::Variant(format));
             if (format == olFormatHTML && Text("HTMLBody").empty())
               SetProp("HTMLBody", com::Variant(TextToHtml(Text("Body"))));
             // Leaving HTML drops the stored HTML, so a later switch back regenerates it from
             // Body.
             if (format != olFormatHTML) record_.props.erase("HTMLBody");
           });
  // To, CC and BCC each read and replace only the recipients of their own type, as a ";
  // "-separated name list.
  for (int type : {olTo, olCC, olBCC}) {
    const char* name = type == olTo ? "To" : type == olCC ? "CC" : "BCC";
    Property(name, [this, type] { return RecipientText(type); },
             [this, type](const com::Variant& v) { SetRecipientText(type, v.AsText()); });
  }
  Property("Recipients", [this] { return com::Make<RecipientsCollection>(com::ComPtr<ItemObject>(this)); });
  // Sender and sending fields are read-only here; only Send and MarkReceived set them.
  AddPlain("Sent", VarType::Bool, false);
  AddPlain("SentOn", VarType::Date, false);
  AddPlain("ReceivedTime", VarType::Date, false);
  AddPlain("SenderName", VarType::Text, false);
  AddPlain("SenderEmailAddress", VarType::Text, false);
  AddPlain("UnRead", VarType::Bool);
  // Send needs at least one recipient, and every recipient must resolve. The item is then stamped
  // as sent with the current user as sender, saved if already stored, and moved to Sent Items; an
  // unsaved item is saved by the move. Last, it is delivered to the local profiles it names.
  Method("Send", 0, 0, [this](const com::DispParams&) -> void {
    if (record_.recipients.empty()) com::Throw(E_FAIL);
    for (const auto& r : record_.recipients) {
      com::ComPtr<RecipientObject> recipient = com::Make<RecipientObject>(session_, com::ComPtr<ItemObject>(this), r);
      if (!recipient->Resolve()) com::Throw(MAPI_E_NOT_FOUND);
    }
    // A missing current user leaves the sender fields unset rather than failing the send.
    std::optional<outlook::Identity> me;
    StoreCall([&] { me = Directory(session_->Store()).CurrentUser(); });
    SetProp("Sent", com::Variant(true));
    SetProp("SentOn", com::Variant::FromDate(NowDate()));
    if (me) {
      SetProp("SenderName", com::Variant(me->displayName));
      SetProp("SenderEmailAddress", com::Variant(me->address));
    }
    std::optional<FolderRecord> sent;
    StoreCall([&] { sent = session_->Store().DefaultFolder(olFolderSentMail); });
    if (!sent) com::Throw(E_FAIL);
    HRESULT hr = IsStored() ? Save() : S_OK;
    if (SUCCEEDED(hr)) hr = Move(sent->id);
    if (FAILED(hr)) com::Throw(hr);
    // The people of this machine it names find it in their Inbox.
    StoreCall([&] { DeliverToLocalProfiles(*session_, record_); });
  });
}

void ItemObject::AddTaskMembers() {
  using com::VarType;
  // Unset status reads as not started and unset percent as 0; the getters and setters below all
  // use these two readers.
  auto status = [this] { return Prop("Status").IsEmpty() ? int(olTaskNotStarted) : Prop("Status").AsInt(); };
  auto percent = [this] { return Prop("PercentComplete").IsEmpty() ? 0 : Prop("PercentComplete").AsInt(); };
  // Complete, Status and PercentComplete move together as in Outlook: a complete task is
  // status 2 at 100 percent.
  Property("Status", status, [this, percent](const com::Variant& v) {
    // Valid statuses run from not started to deferred. Only a change to complete touches the other
    // fields. Moving away from complete keeps PercentComplete, so a task set back to in progress
    // can still read 100.
    int s = v.AsInt();
    if (s < olTaskNotStarted || s > olTaskDeferred) com::Throw(E_INVALIDARG);
    SetProp("Status", com::Variant(s));
    if (s == olTaskComplete) {
      SetProp("PercentComplete", com::Variant(100));
      SetProp("DateCompleted", com::Variant::FromDate(NowDate()));
    }
  });
  Property("Complete", [status] { return status() == olTaskComplete; },
           [this, status, percent](const com::Variant& v) {
             // Unchecking a complete task picks its status from the percent: 50 gives in progress,
             // while 0 or 100 give not started, and 100 is reset to 0. Unchecking a task that is
             // not complete does nothing.
             if (v.AsBool()) {
               SetProp("Status", com::Variant(static_cast<int>(olTaskComplete)));
               SetProp("PercentComplete", com::Variant(100));
               SetProp("DateCompleted", com::Variant::FromDate(NowDate()));
             } else if (status() == olTaskComplete) {
               SetProp("Status", com::Variant(static_cast<int>(percent() > 0 && percent() < 100 ? olTaskInProgress
                                                                                               : olTaskNotStarted)));
               if (percent() == 100) SetProp("PercentComplete", com::Variant(0));
             }
           });
  Property("PercentComplete", percent, [this, status](const com::Variant& v) {
    // Percent is limited to 0..100. Reaching 100 completes the task and stamps DateCompleted,
    // unless it was already complete. Dropping below 100 reopens a complete task as in progress,
    // or as not started at 0.
    int p = v.AsInt();
    if (p < 0 || p > 100) com::Throw(E_INVALIDARG);
    SetProp("PercentComplete", com::Variant(p));
    if (p == 100 && status() != olTaskComplete) {
      SetProp("Status", com::Variant(static_cast<int>(olTaskComplete)));
      SetProp("DateCompleted", com::Variant::FromDate(NowDate()));
    } else if (p < 100 && status() == olTaskComplete) {
      SetProp("Status", com::Variant(static_cast<int>(p > 0 ? olTaskInProgress : olTaskNotStarted)));
    }
  });
  AddPlain("StartDate", VarType::Date);
  AddPlain("DueDate", VarType::Date);
  // DateCompleted is read-only; only the status rules above set it.
  AddPlain("DateCompleted", VarType::Date, false);
  AddPlain("Owner", VarType::Text);
  Property("Recipients", [this] { return com::Make<RecipientsCollection>(com::ComPtr<ItemObject>(this)); });
}

void ItemObject::AddContactMembers() {
  using com::VarType;
  Property("FullName", [this] { return Text("FullName"); },
           [this](const com::Variant& v) {
             // "Smith, John" gives last Smith and first John. "Mary Ann Lee" gives first "Mary
             // Ann" and last Lee. A single word such as "Cher" is all first name, with an empty
             // last name.
             std::string full = Trimmed(v.AsText());
             SetProp("FullName", com::Variant(full));
             // Outlook splits a full name into its parts: "Last, First" or "First ... Last".
             std::string first, last;
             std::size_t comma = full.find(", ");
             if (comma != std::string::npos) {
               last = full.substr(0, comma);
               first = full.substr(comma + 2);
             } else if (std::size_t blank = full.rfind(' '); blank != std::string::npos) {
               first = full.substr(0, blank);
               last = full.substr(blank + 1);
             } else {
               first = full;
             }
             SetProp("FirstName", com::Variant(first));
             SetProp("LastName", com::Variant(last));
           });
  // Setter factory shared by FirstName and LastName. After storing the part, it rebuilds FullName
  // as the trimmed "First Last", so first "" and last "Lee" give "Lee".
  auto namePart = [this](const char* part) {
    return [this, part](const com::Variant& v) {
      SetProp(part, com::Variant(v.AsText()));
      std::string full = Trimmed(Text("FirstName") + " " + Text("LastName"));
      SetProp("FullName", com::Variant(full));
    };
  };
  Property("FirstName", [this] { return Text("FirstName"); }, namePart("FirstName"));
  Property("LastName", [this] { return Text("LastName"); }, namePart("LastName"));
  AddPlain("CompanyName", VarType::Text);
  AddPlain("JobTitle", VarType::Text);
  AddPlain("FileAs", VarType::Text);
  Property("Email1Address", [this] { return Text("Email1Address"); },
           [this](const com::Variant& v) {
             // The address is trimmed. An empty address type is filled with SMTP, but a type
             // already set is kept.
             SetProp("Email1Address", com::Variant(Trimmed(v.AsText())));
             if (Text("Email1AddressType").empty()) SetProp("Email1AddressType", com::Variant("SMTP"));
           });
  AddPlain("Email1AddressType", VarType::Text);
  // With no display name stored, the getter shows "FullName (address)", or just the address when
  // there is no full name, or empty when there is no address either.
  Property("Email1DisplayName",
           [this] {
             std::string shown = Text("Email1DisplayName");
             if (!shown.empty() || Text("Email1Address").empty()) return shown;
             return Text("FullName").empty() ? Text("Email1Address")
                                             : Text("FullName") + " (" + Text("Email1Address") + ")";
           },
           [this](const com::Variant& v) { SetProp("Email1DisplayName", com::Variant(v.AsText())); });
  AddPlain("BusinessTelephoneNumber", VarType::Text);
  AddPlain("HomeTelephoneNumber", VarType::Text);
  AddPlain("MobileTelephoneNumber", VarType::Text);
  AddPlain("OtherTelephoneNumber", VarType::Text);
}

// A contact group: its name and its members, each kept as the resolved recipient it was added
// as (a contact, an address, a directory entry or another group).
void ItemObject::AddDistListMembers() {
  using com::VarType;
  // Members live in one text property, DLMembers, decoded by GroupMembers and re-encoded by
  // GroupMembersText on each change; DLName doubles as the group's Subject.
  AddPlain("DLName", VarType::Text);
  Property("MemberCount", [this] { return static_cast<int>(GroupMembers(Text("DLMembers")).size()); });
  // Only a RecipientObject that resolves is accepted; any other dispatch object fails with
  // MAPI_E_NOT_FOUND. Duplicates are not checked, so adding one twice counts twice.
  Method("AddMember", 1, 1, [this](const com::DispParams& a) {
    com::ComPtr<IDispatch> recipient = a[0].AsDispatch();
    if (!recipient) com::Throw(E_INVALIDARG);
    auto* r = dynamic_cast<RecipientObject*>(recipient.Get());
    if (!r || !r->Resolve()) com::Throw(MAPI_E_NOT_FOUND);
    std::vector<RecipientRecord> members = GroupMembers(Text("DLMembers"));
    members.push_back(r->Record());
    SetProp("DLMembers", com::Variant(GroupMembersText(members)));
  });
  // The index is 1-based: with three members, 1..3 are valid and 0 or 4 give DISP_E_BADINDEX. The
  // returned recipient wraps a copy of the member record and has no owning item.
  Method("GetMember", 1, 1, [this](const com::DispParams& a) {
    std::vector<RecipientRecord> members = GroupMembers(Text("DLMembers"));
    const std::int32_t i = a.Int(0);
    if (i < 1 || static_cast<std::size_t>(i) > members.size()) com::Throw(DISP_E_BADINDEX);
    auto record = std::make_shared<RecipientRecord>(members[static_cast<std::size_t>(i - 1)]);
    return com::Make<RecipientObject>(session_, nullptr, record);
  });
}

void ItemObject::AddJournalMembers() {
  using com::VarType;
  // Journal items get plain Type, Start and Duration properties plus a Recipients collection.
  AddPlain("Type", VarType::Text);
  AddPlain("Start", VarType::Date);
  AddPlain("Duration", VarType::Int);
  Property("Recipients", [this] { return com::Make<RecipientsCollection>(com::ComPtr<ItemObject>(this)); });
}

// Joins the names of one type's recipients in list order: To recipients Ann and Bob give "Ann;
// Bob", and none give an empty string.
std::string ItemObject::RecipientText(int type) const {
  std::string out;
  for (const auto& r : record_.recipients) {
    if (r->type != type) continue;
    if (!out.empty()) out += "; ";
    out += r->name;
  }
  return out;
}

// Drops every recipient of this type and rebuilds them from the text, split on ';', trimmed, with
// empty pieces skipped: "Ann; ;Bob;" gives Ann and Bob. New records carry only type and name. The
// loop runs while start <= size, so the piece after the last ';' is read; empty text just clears
// the type.
void ItemObject::SetRecipientText(int type, std::string_view text) {
  auto& list = record_.recipients;
  std::erase_if(list, [type](const auto& r) { return r->type == type; });
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string name = Trimmed(text.substr(start, end - start));
    if (!name.empty()) {
      auto r = std::make_shared<RecipientRecord>();
      r->type = type;
      r->name = name;
      list.push_back(std::move(r));
    }
    start = end + 1;
  }
  dirty_ = true;
}

// A deleted object, or one with no folder, cannot be saved. SaveItem reports whether the record
// was new. A new item is registered under the id it now has and announced as added; an existing
// one is announced as changed. A failed store call leaves dirty_ set.
HRESULT ItemObject::Save() {
  if (deleted_) return MAPI_E_OBJECT_DELETED;
  if (record_.folderId == 0) return E_FAIL;
  com::ComPtr<IDispatch> keep(this);  // events below may drop every other reference
  bool isNew = false;
  HRESULT hr = StoreCall([&] { isNew = session_->Store().SaveItem(record_); });
  if (FAILED(hr)) return hr;
  dirty_ = false;
  if (isNew) {
    session_->Register(this, record_.id);
    session_->ItemAdded(record_.folderId, this);
  } else {
    session_->ItemChanged(record_.folderId, this);
  }
  return S_OK;
}

// An unsaved item is reset to empty content and counts as clean. A stored one takes the store's
// copy; if loading fails or finds nothing, the in-memory record and its dirty flag stay as they
// were.
void ItemObject::Reload() {
  if (!IsStored()) {
    record_.props.clear();
    record_.recipients.clear();
    record_.attachments.clear();
    record_.userProps.clear();
    dirty_ = false;
    return;
  }
  std::optional<ItemRecord> fresh;
  if (SUCCEEDED(StoreCall([&] { fresh = session_->Store().LoadItem(record_.id); })) && fresh) {
    record_ = std::move(*fresh);
    dirty_ = false;
  }
}

// Holds a reference as Save does, since event sinks run here. The Cancel argument starts false and
// is read back after the sinks have run.
bool ItemObject::FireCloseEvent() {
  com::ComPtr<IDispatch> keep(this);
  com::DispParams closing{com::Variant(false)};
  closing.MarkByRef(0);  // Cancel: a sink that sets it keeps the item open
  FireEvent(IID_ItemEvents, DISPID_ItemClose, closing);
  return closing[0].AsBool();
}

// Save modes outside olSave..olPromptForSave are rejected before any event fires. A cancelled
// Close returns S_FALSE and leaves the inspector open. A deleted item skips saving but still
// closes its inspector, and a stored, unchanged item is not saved again.
HRESULT ItemObject::Close(int saveMode) {
  if (saveMode < olSave || saveMode > olPromptForSave) return E_INVALIDARG;
  if (FireCloseEvent()) return S_FALSE;
  HRESULT hr = S_OK;
  if (!deleted_) {
    // There is nobody to prompt: a prompt counts as saving.
    if (saveMode == olDiscard)
      Reload();
    else if (dirty_ || !IsStored())
      hr = Save();
  }
  CloseInspectorOf(*this);
  return hr;
}

// Closes any inspector first. An unsaved item is only marked deleted. A stored item outside
// Deleted Items is moved there; one already there is deleted from the store for good, unregistered
// and announced as removed.
HRESULT ItemObject::Delete() {
  if (deleted_) return MAPI_E_OBJECT_DELETED;
  com::ComPtr<IDispatch> keep(this);
  CloseInspectorOf(*this);
  if (!IsStored()) {
    deleted_ = true;
    return S_OK;
  }
  std::optional<FolderRecord> trash;
  HRESULT hr = StoreCall([&] { trash = session_->Store().DefaultFolder(olFolderDeletedItems); });
  if (FAILED(hr)) return hr;
  if (!trash) return E_FAIL;
  std::int64_t from = record_.folderId;
  if (from == trash->id) {
    hr = StoreCall([&] { session_->Store().DeleteItem(record_.id); });
    if (FAILED(hr)) return hr;
    deleted_ = true;
    session_->Unregister(this);
    session_->ItemRemoved(from);
    return S_OK;
  }
  hr = Move(trash->id);
  if (FAILED(hr)) return hr;
  // The object stands for the item that was deleted; the moved item opens afresh.
  deleted_ = true;
  session_->Unregister(this);
  return S_OK;
}

// For an unsaved item, the move just sets the folder and saves; this is how new items first reach
// the store. Moving to the current folder does nothing. Otherwise the store moves the item, and
// the session sees it removed from the old folder and added to the new one.
HRESULT ItemObject::Move(std::int64_t folderId) {
  if (deleted_) return MAPI_E_OBJECT_DELETED;
  com::ComPtr<IDispatch> keep(this);
  std::int64_t from = record_.folderId;
  if (!IsStored()) {
    record_.folderId = folderId;
    return Save();
  }
  if (from == folderId) return S_OK;
  HRESULT hr = StoreCall([&] { session_->Store().MoveItem(record_.id, folderId); });
  if (FAILED(hr)) return hr;
  record_.folderId = folderId;
  session_->ItemRemoved(from);
  session_->ItemAdded(folderId, this);
  return S_OK;
}

// The modal flag is not used. When display is handed over, the item is saved first so the other
// side can open it by entry id. Any problem text from the handover is recorded whatever the
// result.
HRESULT ItemObject::Display(bool) {
  if (deleted_) return MAPI_E_OBJECT_DELETED;
  if (HandsDisplaysOver()) {
    HRESULT hr = Save();
    if (FAILED(hr)) return hr;
    std::string problem;
    hr = HandOverDisplay(GetSession().ProfileName(), record_.entryId, problem);
    SetHandOverProblem(problem);
    return hr;
  }
  com::ComPtr<IDispatch> inspector;
  return OpenInspector(*this, true, inspector);
}

// Stamps sent and received with one shared time and marks the item unread. It only sets
// properties; saving is left to the caller.
void ItemObject::MarkReceived(std::string_view senderName, std::string_view senderAddress) {
  double now = NowDate();
  SetProp("Sent", com::Variant(true));
  SetProp("SentOn", com::Variant::FromDate(now));
  SetProp("ReceivedTime", com::Variant::FromDate(now));
  SetProp("SenderName", com::Variant(std::string(senderName)));
  SetProp("SenderEmailAddress", com::Variant(std::string(senderAddress)));
  SetProp("UnRead", com::Variant(true));
}

namespace {

// Builds the headers inside one StoreCall, since they need directory lookups. A sent mail keeps
// its recorded sender. Anything else is sent as the current user, with an EX identity turned into
// its primary SMTP address, and with no From at all when no SMTP address is found.
MimeMessage BuildMessage(ItemObject& item) {
  ItemRecord& rec = item.Record();
  ProfileStore& store = item.GetSession().Store();
  MimeMessage m;
  StoreCall([&] {
    if (item.ObjectClass() == olMail && item.Prop("Sent").Type() == com::VarType::Bool && item.Prop("Sent").AsBool()) {
      m.from = FormatAddress(item.Text("SenderName"), item.Text("SenderEmailAddress"));
    } else if (std::optional<Identity> me = Directory(store).CurrentUser()) {
      std::string smtp = me->address;
      if (me->addressType == "EX")
        if (auto e = Directory(store).ById(me->directoryEntry)) smtp = e->PrimarySmtp();
      if (!smtp.empty()) m.from = FormatAddress(me->displayName, smtp);
    }
    // Recipients without an SMTP address, and every BCC, are left out. To and CC entries are
    // comma-separated, with folded lines.
    for (const auto& r : rec.recipients) {
      std::string smtp = SmtpOf(store, *r);
      if (smtp.empty() || r->type == olBCC) continue;
      std::string& list = r->type == olTo ? m.to : m.cc;
      if (!list.empty()) list += ",\r\n ";
      list += FormatAddress(r->name, smtp);
    }
  });
  m.subject = item.Text("Subject");
  com::Variant when = item.Prop("SentOn");
  // The Date header prefers SentOn, then the stored modification time, then the current time for
  // an unsaved item.
  m.date = RfcDate(when.Type() == com::VarType::Date ? when.AsDate() : (item.IsStored() ? rec.modified : NowDate()));
  m.extraHeaders.emplace_back("X-Message-Class", rec.messageClass);
  // Items not marked sent carry an X-Unsent header. The HTML alternative is added only while
  // BodyFormat is HTML.
  if (!(item.Prop("Sent").Type() == com::VarType::Bool && item.Prop("Sent").AsBool()))
    m.extraHeaders.emplace_back("X-Unsent", "1");
  m.textBody = item.Text("Body");
  com::Variant format = item.Prop("BodyFormat");
  if (format.Type() == com::VarType::Int && format.AsInt() == olFormatHTML) m.htmlBody = item.Text("HTMLBody");
  // Attachment content is not read here. Each entry gets a reader that holds references to the
  // item and the attachment record, so both stay alive until the MIME writer pulls the bytes. The
  // name falls back to the display name when there is no file name.
  for (const auto& a : rec.attachments) {
    std::shared_ptr<AttachmentRecord> held = a;
    com::ComPtr<ItemObject> owner(&item);
    m.attachments.push_back({a->fileName.empty() ? a->displayName : a->fileName,
                             [owner, held](const ChunkSink& sink) { ReadAttachmentContent(*owner, *held, sink); }});
  }
  return m;
}

}  // namespace

// COM errors raised while building or writing, such as an attachment reader's, come back as their
// HRESULT instead of propagating.
HRESULT ItemObject::WriteMessageFile(const std::string& path) {
  try {
    return WriteMimeFile(BuildMessage(*this), path);
  } catch (const com::ComError& e) {
    return e.code;
  }
}

// Produces the same message as WriteMessageFile, returned as text; here COM errors propagate to
// the caller.
std::string ItemObject::MessageText() { return MimeText(BuildMessage(*this)); }

}  // namespace outlook
