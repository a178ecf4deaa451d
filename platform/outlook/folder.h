#pragma once
// Folders, a folder's subfolders, and the Items collection that also sources the folder's
// ItemAdd, ItemChange and ItemRemove events.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/dispatchobject.h"
#include "platform/outlook/session.h"

namespace outlook {

class ItemObject;

class FolderObject : public com::DispatchObject {
 public:
  FolderObject(std::shared_ptr<Session> session, std::int64_t folderId);
  std::int64_t Id() const { return id_; }
  FolderRecord Record() const;

 private:
  std::shared_ptr<Session> session_;
  std::int64_t id_;
};

class FoldersCollection : public com::DispatchObject {
 public:
  FoldersCollection(std::shared_ptr<Session> session, std::int64_t parentId);

 private:
  std::shared_ptr<Session> session_;
  std::int64_t parentId_;
};

// Restrict(filter) gives the items that pass a filter, Find(filter) and FindNext the first and
// the next of them, Sort(property, descending) orders the collection; a filter is one or more
// "[Name] = value" or "[Name] <> value" joined by "and", a value 'quoted', "quoted" or a
// number; Name a user property when the folder's items carry one of that name, else a plain
// property. The store's index answers them.
class ItemsCollection : public com::DispatchObject {
 public:
  ItemsCollection(std::shared_ptr<Session> session, std::int64_t folderId);
  // A restricted collection (it hears no events of its own).
  ItemsCollection(std::shared_ptr<Session> session, ItemQuery query);

  void FireItemAdd(ItemObject* item);
  void FireItemChange(ItemObject* item);
  void FireItemRemove();

 protected:
  ~ItemsCollection() override;

 private:
  void AddMembers();
  // The ids the collection stands for, read again only when the store may have changed.
  const std::vector<std::int64_t>& Ids();
  HRESULT ItemAt(const com::Variant& index, com::Variant& result, bool nothingPastEnd);
  ItemQuery Filtered(const std::string& filter) const;
  HRESULT FindFrom(std::int64_t position, com::Variant& result);
  std::shared_ptr<Session> session_;
  std::int64_t folderId_;
  ItemQuery query_;
  bool listening_ = false;
  std::size_t cursor_ = 0;  // GetFirst / GetNext
  std::optional<ItemQuery> finding_;  // Find's filter, for FindNext
  std::int64_t found_ = -1;           // the position Find or FindNext last answered
  std::vector<std::int64_t> ids_;
  std::optional<std::uint64_t> idsAt_;  // the store's generation when ids_ were read
};

// A folder object for a store folder (E_FAIL when the store cannot say).
com::ComPtr<FolderObject> MakeFolder(const std::shared_ptr<Session>& session, std::int64_t folderId);
// The folder an object value stands for (a FolderObject of this process), or 0.
std::int64_t FolderIdOf(const com::Variant& value);

}  // namespace outlook
