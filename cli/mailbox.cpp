#include "cli/mailbox.h"

#include <utility>

#include "foundation/dispatcher.h"
#include "platform/com/classregistry.h"
#include "platform/outlook/standin.h"
#include "platform/win/text.h"

namespace {

// Outlook's default folder numbers.
const std::pair<const char*, int> kFolders[] = {
    {"Inbox", 6},   {"Drafts", 16},  {"Sent Items", 5}, {"Outbox", 4},  {"Deleted Items", 3},
    {"Tasks", 13},  {"Contacts", 10}, {"Calendar", 9},  {"Journal", 11}, {"Notes", 12},
};

}  // namespace

Mailbox::~Mailbox() {
  ns_.Reset();
  // Quit is sent only when an application object was created, so a failed Open leaves nothing to
  // quit.
  if (app_) CDispatcher::CallMethod(app_.Get(), "Quit");
  app_.Reset();
  outlook::RevokeStandIn();
}

bool Mailbox::Open(bool create, std::string& problem) {
  outlook::OpenFailure failure;
  std::unique_ptr<outlook::ProfileStore> store;
  // The profile store is opened only to learn whether the default profile exists, and it is
  // released at once.
  HRESULT hr = outlook::OpenProfileStore("", store, &failure);
  store.reset();
  // Only with `create` is a profile made when the default one is missing or cannot be opened.
  if (FAILED(hr) && create) hr = outlook::CreateProfile("", &failure);
  if (FAILED(hr)) {
    // The failure's own message is preferred; the fallback text covers a failure that says
    // nothing.
    problem = failure.message.empty() ? "there is no mailbox yet (make a mail with 'vlr mail new')" : failure.message;
    return false;
  }
  // Creatable in this process only; the registry's record of Outlook's version is left alone.
  if (FAILED(outlook::RegisterStandIn(0)) || FAILED(com::CreateInstance("Outlook.Application", app_)) ||
      FAILED(CDispatcher::CallMethod(app_.Get(), "GetNamespace", {com::Variant("MAPI")}, ns_))) {
    problem = "the mailbox cannot be opened";
    return false;
  }
  return true;
}

com::ComPtr<IDispatch> Mailbox::Folder(const std::string& name) const {
  // The name is matched against kFolders in any letter case and the first match wins: "sent items"
  // gives 5, which becomes GetDefaultFolder(5). A failed call returns a null folder.
  for (const auto& [folderName, number] : kFolders) {
    if (!win::EqualsNoCase(name, folderName)) continue;
    com::ComPtr<IDispatch> folder;
    CDispatcher::CallMethod(ns_.Get(), "GetDefaultFolder", {com::Variant(number)}, folder);
    return folder;
  }
  // A name not in kFolders gives null without any call to the mailbox.
  return nullptr;
}

com::ComPtr<IDispatch> Mailbox::Item(const std::string& entryId) const {
  com::ComPtr<IDispatch> item;
  CDispatcher::CallMethod(ns_.Get(), "GetItemFromID", {com::Variant(entryId)}, item);
  return item;
}

std::vector<std::string> Mailbox::FolderNames() {
  std::vector<std::string> names;
  // The names come out in the order of kFolders.
  for (const auto& [name, number] : kFolders) names.push_back(name);
  return names;
}

bool Mailbox::Offline() const {
  bool offline = false;
  // A failed read counts as online.
  return SUCCEEDED(CDispatcher::GetProp(ns_.Get(), "Offline", offline)) && offline;
}

com::ComPtr<IDispatch> Mailbox::Receipts(IDispatch* folder, std::int32_t& count) {
  com::ComPtr<IDispatch> all, receipts;
  count = 0;
  // Restrict keeps the items whose "Attestra ID" is not empty. When any step fails, `count` stays
  // 0 and null is returned.
  if (!folder || FAILED(CDispatcher::GetProp(folder, "Items", all)) ||
      FAILED(CDispatcher::CallMethod(all.Get(), "Restrict", {com::Variant("[Attestra ID] <> ''")}, receipts)) ||
      FAILED(CDispatcher::GetProp(receipts.Get(), "Count", count)))
    return nullptr;
  return receipts;
}
