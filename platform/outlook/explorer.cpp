/*
 * Implements the scriptable explorers and their collection. ExplorersCollection creates explorers
 * and tracks the active one. On Close it removes an explorer, detaches it, and then fires that
 * explorer's Close event. Each ExplorerObject keeps a current folder id, a selection of item
 * objects and command bars, and publishes them as dispatch members. Folder and selection changes
 * go through SwitchFolder and Select, which fire events in a fixed order and return E_FAIL once
 * the explorer is detached. Selection and Panes are built fresh on each read.
 */
#include "platform/outlook/explorer.h"

#include <algorithm>

#include "platform/outlook/codes.h"
#include "platform/outlook/collection.h"
#include "platform/outlook/events.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/outlookbar.h"

namespace outlook {
namespace {

constexpr int kExplorerClass = 34;   // olExplorer
constexpr int kExplorersClass = 60;  // olExplorers
constexpr int kSelectionClass = 74;  // olSelection
constexpr int kPanesClass = 62;      // olPanes

// A snapshot of the selection, as Outlook hands it out.
class SelectionObject : public com::DispatchObject {
 public:
  explicit SelectionObject(std::vector<com::ComPtr<ItemObject>> items) : items_(std::move(items)) {
    Property("Class", [] { return kSelectionClass; });
    Property("Count", [this] { return static_cast<int>(items_.size()); });
    Method("Item", 1, 1, [this](const com::DispParams& a) {
      std::size_t i = IndexArg(a[0], items_.size(), [&](std::size_t k) { return items_[k]->Text("Subject"); });
      return items_[i];
    });
  }

 private:
  std::vector<com::ComPtr<ItemObject>> items_;
};

class PanesObject : public com::DispatchObject {
 public:
  explicit PanesObject(com::ComPtr<ExplorerObject> explorer) : explorer_(std::move(explorer)) {
    Property("Class", [] { return kPanesClass; });
    Property("Count", [] { return 1; });
    // There is exactly one pane, so only an index that IndexArg accepts for a count of 1 reaches
    // the pane; each call makes a new pane object.
    Method("Item", 1, 1, [this](const com::DispParams& a) {
      IndexArg(a[0], 1, [](std::size_t) { return std::string("OutlookBar"); });
      return MakeOutlookBarPane(explorer_);
    });
  }

 private:
  com::ComPtr<ExplorerObject> explorer_;
};

}  // namespace

ExplorerObject::ExplorerObject(std::shared_ptr<Session> session, ExplorersCollection* owner, std::int64_t folderId)
    : session_(std::move(session)),
      owner_(owner),
      folderId_(folderId),
      commandBars_(com::Make<CommandBarsObject>()),
      window_(std::make_unique<win::TopWindow>("rctrl_renwnd32", [this] { return Caption(); })) {
  AddEventSource(IID_ExplorerEvents);
  // The same setter serves both property put and putref. A folder id of 0 is rejected. A switch
  // cancelled by a sink returns S_FALSE, which does not throw, so the assignment leaves the folder
  // unchanged without error.
  auto folderArg = [this](const com::Variant& v) {
    std::int64_t id = FolderIdOf(v);
    if (!id) com::Throw(E_INVALIDARG);
    HRESULT hr = SwitchFolder(id);
    if (FAILED(hr)) com::Throw(hr);
  };
  Property("Class", [] { return kExplorerClass; });
  Property("Caption", [this] { return Caption(); });
  Property("CurrentFolder", [this] { return MakeFolder(session_, folderId_); }, folderArg, folderArg);
  Property("Selection", [this] { return com::Make<SelectionObject>(selection_); });
  Property("CommandBars", [this] { return commandBars_; });
  Property("Panes", [this] { return com::Make<PanesObject>(com::ComPtr<ExplorerObject>(this)); });
  Method("AddToSelection", 1, 1, [this](const com::DispParams& a) -> void {
    auto* item = a[0].IsObject() ? dynamic_cast<ItemObject*>(a[0].Dispatch()) : nullptr;
    // Only stored items of the current folder can be added.
    if (!item || item->Record().folderId != folderId_ || !item->IsStored()) com::Throw(E_INVALIDARG);
    auto next = selection_;
    // Re-adding an item that is already selected still fires SelectionChange.
    if (std::none_of(next.begin(), next.end(), [&](const auto& s) { return s.Get() == item; }))
      next.emplace_back(item);
    HRESULT hr = Select(next);
    if (FAILED(hr)) com::Throw(hr);
  });
  Method("RemoveFromSelection", 1, 1, [this](const com::DispParams& a) -> void {
    // A non-item argument leaves the selection as it is but still fires SelectionChange.
    auto* item = a[0].IsObject() ? dynamic_cast<ItemObject*>(a[0].Dispatch()) : nullptr;
    auto next = selection_;
    std::erase_if(next, [&](const auto& s) { return s.Get() == item; });
    HRESULT hr = Select(next);
    if (FAILED(hr)) com::Throw(hr);
  });
  Method("ClearSelection", 0, 0, [this](const com::DispParams&) -> void {
    HRESULT hr = Select({});
    if (FAILED(hr)) com::Throw(hr);
  });
  Method("Activate", 0, 0, [this](const com::DispParams&) {
    if (!owner_) com::Throw(E_FAIL);
    owner_->Activate(this);
    // Only Activate fires the Activate event; Display changes the active explorer silently.
    FireEvent(IID_ExplorerEvents, DISPID_ExplorerActivate);
  });
  Method("Display", 0, 0, [this](const com::DispParams&) {
    if (!owner_) com::Throw(E_FAIL);
    owner_->Activate(this);
  });
  Method("Close", 0, 0, [this](const com::DispParams&) {
    // The reference keeps this object alive while Close drops the collection's reference to it.
    com::ComPtr<IDispatch> keep(this);
    if (owner_) owner_->Close(this);
  });
}

std::string ExplorerObject::Caption() const {
  std::string name;
  HRESULT hr = StoreCall([&] {
    if (std::optional<FolderRecord> f = session_->Store().FolderById(folderId_)) name = f->name;
  });
  // On a store failure the caption uses "Outlook". A missing folder leaves the name empty, giving
  // " - Microsoft Outlook".
  if (FAILED(hr)) name = "Outlook";
  return name + " - Microsoft Outlook";
}

HRESULT ExplorerObject::SwitchFolder(std::int64_t folderId) {
  if (!owner_) return E_FAIL;
  // The reference keeps the explorer alive while sinks run, even if one of them closes it.
  com::ComPtr<IDispatch> keep(this);
  com::ComPtr<FolderObject> target = MakeFolder(session_, folderId);
  // Cancel travels by reference: a sink that sets it keeps the explorer where it is.
  com::DispParams before{com::Variant(target), com::Variant(false)};
  before.MarkByRef(1);
  FireEvent(IID_ExplorerEvents, DISPID_BeforeFolderSwitch, before);
  if (before[1].AsBool()) return S_FALSE;
  folderId_ = folderId;
  // The selection empties before FolderSwitch, so sinks of both events see it empty.
  selection_.clear();
  FireEvent(IID_ExplorerEvents, DISPID_FolderSwitch);
  FireEvent(IID_ExplorerEvents, DISPID_SelectionChange);
  return S_OK;
}

HRESULT ExplorerObject::Select(const std::vector<com::ComPtr<ItemObject>>& items) {
  if (!owner_) return E_FAIL;
  com::ComPtr<IDispatch> keep(this);
  selection_ = items;
  FireEvent(IID_ExplorerEvents, DISPID_SelectionChange);
  return S_OK;
}

void ExplorerObject::FireClose() {
  // The window goes away before Close sinks run.
  window_.reset();
  FireEvent(IID_ExplorerEvents, DISPID_ExplorerClose);
}

ExplorersCollection::ExplorersCollection(std::shared_ptr<Session> session) : session_(std::move(session)) {
  AddEventSource(IID_ExplorersEvents);
  Property("Class", [] { return kExplorersClass; });
  Property("Count", [this] { return static_cast<int>(list_.size()); });
  Method("Item", 1, 1, [this](const com::DispParams& a) {
    std::size_t i = IndexArg(a[0], list_.size(), [&](std::size_t k) { return list_[k]->Caption(); });
    return list_[i];
  });
  // Add(Folder, DisplayMode)
  Method("Add", 1, 2, [this](const com::DispParams& a) {
    std::int64_t folder = FolderIdOf(a[0]);
    if (!folder) com::Throw(E_INVALIDARG);
    return Add(folder);
  });
}

ExplorersCollection::~ExplorersCollection() {
  // Explorers that outlive the collection lose their back pointer, so their Activate, Display and
  // Close find no owner.
  for (auto& e : list_) e->Detach();
}

com::ComPtr<ExplorerObject> ExplorersCollection::Add(std::int64_t folderId) {
  auto explorer = com::Make<ExplorerObject>(session_, this, folderId);
  list_.push_back(explorer);
  // Only the first explorer added becomes active.
  if (!active_) active_ = explorer.Get();
  FireEvent(IID_ExplorersEvents, DISPID_NewExplorer, com::DispParams{com::Variant(explorer)});
  return explorer;
}

void ExplorersCollection::Close(ExplorerObject* explorer) {
  auto it = std::find_if(list_.begin(), list_.end(), [&](const auto& e) { return e.Get() == explorer; });
  if (it == list_.end()) return;
  com::ComPtr<ExplorerObject> closing = *it;
  list_.erase(it);
  // When the active explorer closes, the first remaining explorer becomes active.
  if (active_ == explorer) active_ = list_.empty() ? nullptr : list_.front().Get();
  // Detaching first makes calls from Close sinks, such as SwitchFolder, return E_FAIL.
  closing->Detach();
  closing->FireClose();
}

}  // namespace outlook
