/*
 * Creates, removes and shows an Outlook Bar group holding shortcuts to the sent-items folder and
 * the Tasks folder, using late-bound calls on the mail client's objects. Add reaches the bar's
 * Groups collection, reuses or appends the group, adds only the shortcuts missing by name, and
 * keeps the collection in groups_ for Remove, which clears it again. Any failing call ends the
 * step quietly.
 */
#include "addin/host/shortcuts.h"

#include "addin/receipts/receipt.h"
#include "foundation/guard.h"
#include "platform/outlook/codes.h"
#include "platform/win/text.h"

namespace {

using outlook::olFolderTasks;

// Callers read an empty result as no member by that name.
com::ComPtr<IDispatch> ItemNamed(IDispatch* collection, const char* name) {
  com::ComPtr<IDispatch> item;
  CDispatcher::CallMethod(collection, "Item", {com::Variant(name)}, item);
  return item;
}

void AddShortcut(IDispatch* shortcuts, const com::Variant& target, const char* name, const std::string& icon) {
  com::ComPtr<IDispatch> added;
  // The icon is set only on a shortcut whose Add returned S_OK.
  if (CDispatcher::CallMethod(shortcuts, "Add", {target, com::Variant(name), com::Variant(1)}, added) == S_OK)
    CDispatcher::CallMethod(added.Get(), "SetIcon", {com::Variant(icon)});
}

}  // namespace

// The first failing link of explorer, panes, "OutlookBar" pane, contents and groups yields null,
// which Add and Remove both take as no Outlook Bar.
com::ComPtr<IDispatch> CShortcutGroup::Groups(IDispatch* application) {
  com::ComPtr<IDispatch> explorer, panes, bar, contents, groups;
  if (CallMethod(application, "ActiveExplorer", {}, explorer) != S_OK) return nullptr;
  if (GetProp(explorer.Get(), "Panes", panes) != S_OK) return nullptr;
  if (CallMethod(panes.Get(), "Item", {com::Variant("OutlookBar")}, bar) != S_OK) return nullptr;
  if (GetProp(bar.Get(), "Contents", contents) != S_OK) return nullptr;
  if (GetProp(contents.Get(), "Groups", groups) != S_OK) return nullptr;
  return groups;
}

std::string CShortcutGroup::FolderUrl(const std::string& path) { return "file://" + win::PercentEncoded(path, "/"); }

void CShortcutGroup::Add(IDispatch* application, const std::string& installFolder) {
  LogBlock block("COutAddIn::AddShortcuts");
  std::string folder = installFolder;
  // "C:/App" and "C:/App/" both give "C:/App/attestralogo.ico"; an empty folder leaves the bare
  // file name.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string icon = folder + "attestralogo.ico";
  groups_ = Groups(application);
  if (!groups_) return;
  com::ComPtr<IDispatch> group = ItemNamed(groups_.Get(), kGroup);
  if (!group) {
    std::int32_t count = 0;
    GetProp(groups_.Get(), "Count", count);
    // The new group goes last: with 3 groups it is added at position 4, and an unreadable Count
    // leaves 0, so position 1.
    if (CallMethod(groups_.Get(), "Add", {com::Variant(kGroup), com::Variant(count + 1)}, group) != S_OK) return;
    PutProp(group.Get(), "ViewType", com::Variant(2));
  }
  com::ComPtr<IDispatch> shortcuts;
  if (GetProp(group.Get(), "Shortcuts", shortcuts) != S_OK) return;
  std::string sentItems;
  if (!ItemNamed(shortcuts.Get(), "Sent Items") && CReceipt::GetSentItemsFolder(sentItems) == S_OK)
    AddShortcut(shortcuts.Get(), com::Variant(FolderUrl(sentItems)), "Sent Items", icon);
  if (!ItemNamed(shortcuts.Get(), "Receipts")) {
    com::ComPtr<IDispatch> ns, tasks;
    if (CallMethod(application, "GetNamespace", {com::Variant("MAPI")}, ns) == S_OK &&
        CallMethod(ns.Get(), "GetDefaultFolder", {com::Variant(olFolderTasks)}, tasks) == S_OK)
      AddShortcut(shortcuts.Get(), com::Variant(tasks), "Receipts", icon);
  }
}

void CShortcutGroup::Remove(IDispatch* application) {
  LogBlock block("COutAddIn::RemoveShortcuts");
  // Without a collection kept from the start (no explorer then), the group is looked for now.
  if (!groups_ && application) groups_ = Groups(application);
  if (!groups_) return;
  std::int32_t count = 0;
  GetProp(groups_.Get(), "Count", count);
  // Positions are 1-based; the loop stops at the first removal, after which the later positions
  // would have shifted.
  for (std::int32_t i = 1; i <= count; ++i) {
    com::ComPtr<IDispatch> group;
    if (CallMethod(groups_.Get(), "Item", {com::Variant(i)}, group) != S_OK) break;
    std::string name;
    if (GetProp(group.Get(), "Name", name) != S_OK) continue;
    if (name == kGroup) {
      CallMethod(groups_.Get(), "Remove", {com::Variant(i)});
      break;
    }
  }
  // Cleared even when no group matched, so the next Remove looks the collection up again.
  groups_ = nullptr;
}

void CShortcutGroup::Show(IDispatch* application) {
  LogBlock block("CSendBtn::ShowShortcuts");
  com::ComPtr<IDispatch> explorer, panes, bar;
  if (CallMethod(application, "ActiveExplorer", {}, explorer) == S_OK && GetProp(explorer.Get(), "Panes", panes) == S_OK &&
      CallMethod(panes.Get(), "Item", {com::Variant("OutlookBar")}, bar) == S_OK)
    PutProp(bar.Get(), "Visible", com::Variant(true));
}
