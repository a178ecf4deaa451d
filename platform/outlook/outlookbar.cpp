/*
 * Exposes the navigation pane's shortcuts to scripts as a tree of dispatch objects: pane, storage,
 * groups collection, group, shortcuts collection, shortcut. MakeOutlookBarPane builds the pane
 * from an explorer, and each deeper object keeps only the session and numeric ids. Every property
 * read or write therefore fetches the current record from the profile store through Stored, so a
 * record that is gone raises MAPI_E_OBJECT_DELETED. Collections list their records again on each
 * call, so Item and Remove resolve positions as they stand at that moment. Each write copies the
 * current record, changes one field and stores the whole record back.
 */
#include "platform/outlook/outlookbar.h"

#include "platform/outlook/codes.h"
#include "platform/outlook/collection.h"
#include "platform/outlook/folder.h"

namespace outlook {
namespace {

constexpr int kPaneClass = 63;       // olOutlookBarPane
constexpr int kStorageClass = 64;    // olOutlookBarStorage
constexpr int kGroupsClass = 65;     // olOutlookBarGroups
constexpr int kGroupClass = 66;      // olOutlookBarGroup
constexpr int kShortcutsClass = 68;  // olOutlookBarShortcuts
constexpr int kShortcutClass = 67;   // olOutlookBarShortcut

// One shortcut, addressed by its group id and its own id. It holds no copy of the record, so it
// always reflects the store.
class ShortcutObject : public com::DispatchObject {
 public:
  ShortcutObject(std::shared_ptr<Session> session, std::int64_t groupId, std::int64_t id)
      : session_(std::move(session)), groupId_(groupId), id_(id) {
    Property("Class", [] { return kShortcutClass; });
    // The setter reads the whole record again, replaces only the name and writes it back. Other
    // fields keep their stored values.
    Property("Name", [this] { return Record().name; },
             [this](const com::Variant& v) {
               ShortcutRecord r = Record();
               r.name = v.AsText();
               Stored<int>([&] { session_->Store().UpdateShortcut(r); return 0; });
             });
    // A shortcut points either at a folder, kept as a folder entry id, or at plain text. A folder
    // that no longer exists yields MAPI_E_NOT_FOUND as the call's result rather than a thrown
    // error.
    Property("Target", [this](com::Variant& result) -> HRESULT {
      ShortcutRecord r = Record();
      if (!r.targetFolder.empty()) {
        std::optional<FolderRecord> f = Stored<std::optional<FolderRecord>>(
            [&] { return session_->Store().FolderByEntryId(r.targetFolder); });
        if (!f) return MAPI_E_NOT_FOUND;
        result = com::Variant(MakeFolder(session_, f->id));
      } else {
        result = com::Variant(r.targetText);
      }
      return S_OK;
    });
    // Takes exactly one argument. It reads, changes and stores the record the same way the Name
    // setter does.
    Method("SetIcon", 1, 1, [this](const com::DispParams& a) {
      ShortcutRecord r = Record();
      r.icon = a.Text(0);
      Stored<int>([&] { session_->Store().UpdateShortcut(r); return 0; });
    });
  }

  // Scans the group's shortcuts for this id. If it is not found, it throws MAPI_E_OBJECT_DELETED,
  // so every member of a removed shortcut fails with that code.
  ShortcutRecord Record() const {
    return Stored<ShortcutRecord>([&] {
      for (const ShortcutRecord& r : session_->Store().Shortcuts(groupId_))
        if (r.id == id_) return r;
      com::Throw(MAPI_E_OBJECT_DELETED);
    });
  }

 private:
  std::shared_ptr<Session> session_;
  std::int64_t groupId_, id_;
};

// The shortcuts of one group. It is rebuilt from the store on every member call.
class ShortcutsCollection : public com::DispatchObject {
 public:
  ShortcutsCollection(std::shared_ptr<Session> session, std::int64_t groupId)
      : session_(std::move(session)), groupId_(groupId) {
    Property("Class", [] { return kShortcutsClass; });
    Property("Count", [this] { return static_cast<int>(List().size()); });
    Method("Item", 1, 1, [this](const com::DispParams& a) {
      auto list = List();
      // IndexArg turns the argument into a zero-based position below list.size(). It is given each
      // entry's name so the argument can be matched against names.
      std::size_t i = IndexArg(a[0], list.size(), [&](std::size_t k) { return list[k].name; });
      return com::Make<ShortcutObject>(session_, groupId_, list[i].id);
    });
    // Add(Target, Name, Index): the target is a folder object or a text (a path or URL).
    Method("Add", 2, 3, [this](const com::DispParams& a) {
      ShortcutRecord r;
      if (a[0].IsObject()) {
        std::int64_t folder = FolderIdOf(a[0]);
        if (!folder) com::Throw(E_INVALIDARG);
        r.targetFolder = Stored<std::string>([&] { return session_->Store().FolderById(folder)->entryId; });
      } else {
        r.targetText = a.Text(0);
      }
      r.name = a.Text(1);
      // When Index is omitted, 0 is passed to the store.
      int index = a.IntOr(2, 0);
      ShortcutRecord made = Stored<ShortcutRecord>([&] { return session_->Store().AddShortcut(groupId_, r, index); });
      // The returned object uses the id that the store assigned, not anything taken from the
      // arguments.
      return com::Make<ShortcutObject>(session_, groupId_, made.id);
    });
    Method("Remove", 1, 1, [this](const com::DispParams& a) {
      auto list = List();
      std::size_t i = IndexArg(a[0], list.size(), [&](std::size_t k) { return list[k].name; });
      // Removal goes by the id of the entry found in the list taken at the start of this call.
      Stored<int>([&] { session_->Store().RemoveShortcut(list[i].id); return 0; });
    });
  }

 private:
  std::vector<ShortcutRecord> List() const {
    return Stored<std::vector<ShortcutRecord>>([&] { return session_->Store().Shortcuts(groupId_); });
  }
  std::shared_ptr<Session> session_;
  std::int64_t groupId_;
};

// One shortcut group, addressed only by its id. Its members re-read the group record the same way
// ShortcutObject does.
class GroupObject : public com::DispatchObject {
 public:
  GroupObject(std::shared_ptr<Session> session, std::int64_t id) : session_(std::move(session)), id_(id) {
    Property("Class", [] { return kGroupClass; });
    Property("Name", [this] { return Record().name; },
             [this](const com::Variant& v) {
               ShortcutGroupRecord r = Record();
               r.name = v.AsText();
               Stored<int>([&] { session_->Store().UpdateShortcutGroup(r); return 0; });
             });
    // ViewType is stored as whatever integer the caller passes, through the same read-modify-write
    // step.
    Property("ViewType", [this] { return Record().viewType; },
             [this](const com::Variant& v) {
               ShortcutGroupRecord r = Record();
               r.viewType = v.AsInt();
               Stored<int>([&] { session_->Store().UpdateShortcutGroup(r); return 0; });
             });
    Property("Shortcuts", [this] {
      Record();  // a removed group has no shortcuts to show
      return com::Make<ShortcutsCollection>(session_, id_);
    });
  }

  // Scans every group for this id and throws MAPI_E_OBJECT_DELETED when none matches.
  ShortcutGroupRecord Record() const {
    return Stored<ShortcutGroupRecord>([&] {
      for (const ShortcutGroupRecord& g : session_->Store().ShortcutGroups())
        if (g.id == id_) return g;
      com::Throw(MAPI_E_OBJECT_DELETED);
    });
  }

 private:
  std::shared_ptr<Session> session_;
  std::int64_t id_;
};

// All shortcut groups in the store. It is re-listed on each call, exactly like
// ShortcutsCollection.
class GroupsCollection : public com::DispatchObject {
 public:
  explicit GroupsCollection(std::shared_ptr<Session> session) : session_(std::move(session)) {
    Property("Class", [] { return kGroupsClass; });
    Property("Count", [this] { return static_cast<int>(List().size()); });
    Method("Item", 1, 1, [this](const com::DispParams& a) {
      auto list = List();
      std::size_t i = IndexArg(a[0], list.size(), [&](std::size_t k) { return list[k].name; });
      return com::Make<GroupObject>(session_, list[i].id);
    });
    // Add(Name, Index)
    Method("Add", 1, 2, [this](const com::DispParams& a) {
      std::string name = a.Text(0);
      // Index is optional and defaults to 0, the same way as in the shortcuts collection's Add.
      int index = a.IntOr(1, 0);
      ShortcutGroupRecord made =
          Stored<ShortcutGroupRecord>([&] { return session_->Store().AddShortcutGroup(name, index); });
      return com::Make<GroupObject>(session_, made.id);
    });
    Method("Remove", 1, 1, [this](const com::DispParams& a) {
      auto list = List();
      std::size_t i = IndexArg(a[0], list.size(), [&](std::size_t k) { return list[k].name; });
      Stored<int>([&] { session_->Store().RemoveShortcutGroup(list[i].id); return 0; });
    });
  }

 private:
  std::vector<ShortcutGroupRecord> List() const {
    return Stored<std::vector<ShortcutGroupRecord>>([&] { return session_->Store().ShortcutGroups(); });
  }
  std::shared_ptr<Session> session_;
};

// Stands between the pane and its groups. Each read of Groups returns a new collection over the
// same session.
class StorageObject : public com::DispatchObject {
 public:
  explicit StorageObject(std::shared_ptr<Session> session) : session_(std::move(session)) {
    Property("Class", [] { return kStorageClass; });
    Property("Groups", [this] { return com::Make<GroupsCollection>(session_); });
  }

 private:
  std::shared_ptr<Session> session_;
};

// The pane object keeps the explorer, because visibility is explorer state and the session comes
// from the explorer.
class OutlookBarPaneObject : public com::DispatchObject {
 public:
  explicit OutlookBarPaneObject(com::ComPtr<ExplorerObject> explorer) : explorer_(std::move(explorer)) {
    Property("Class", [] { return kPaneClass; });
    Property("Name", [] { return std::string("OutlookBar"); });
    Property("Visible", [this] { return explorer_->OutlookBarVisible(); },
             [this](const com::Variant& v) { explorer_->SetOutlookBarVisible(v.AsBool()); });
    // Contents is built again on each read, from the explorer's current session.
    Property("Contents", [this] { return com::Make<StorageObject>(explorer_->SessionPtr()); });
  }

 private:
  com::ComPtr<ExplorerObject> explorer_;
};

}  // namespace

// The only entry point from outside this file. It hands the pane back as a plain IDispatch
// pointer.
com::ComPtr<IDispatch> MakeOutlookBarPane(com::ComPtr<ExplorerObject> explorer) {
  return com::ComPtr<IDispatch>(com::Make<OutlookBarPaneObject>(std::move(explorer)).Get());
}

}  // namespace outlook
