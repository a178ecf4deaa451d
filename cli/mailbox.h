#pragma once
// The user's mailbox as vlr sees it: the default profile of the mail-client stand-in (in the
// folder of the user's data), reached through its object model as the add-in reaches Outlook.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"

class Mailbox {
 public:
  ~Mailbox();

  // Opens the default profile, making it first when `create`. False with `problem` said when
  // there is none (or it cannot be opened).
  bool Open(bool create, std::string& problem);

  IDispatch* Application() const { return app_.Get(); }
  IDispatch* Namespace() const { return ns_.Get(); }
  // A default folder by its name ("Inbox", "Drafts", "Sent Items", "Tasks", ...; any letter
  // case); null when there is no such name.
  com::ComPtr<IDispatch> Folder(const std::string& name) const;
  // The item with this entry id; null when there is none.
  com::ComPtr<IDispatch> Item(const std::string& entryId) const;
  // The receipts of a task folder (the items with an "Attestra ID"), found by the store's index,
  // and how many; null when the folder's items cannot be read.
  static com::ComPtr<IDispatch> Receipts(IDispatch* folder, std::int32_t& count);

  // The mailbox works offline (the mail client's Work Offline): nothing may go to the service.
  bool Offline() const;

  // The names Folder knows, in a readable order.
  static std::vector<std::string> FolderNames();

 private:
  com::ComPtr<IDispatch> app_, ns_;
};
