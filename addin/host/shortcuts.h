#pragma once
// The "Attestra" group of the Outlook Bar with its two shortcuts: "Sent Items" (the folder of
// the mails sent for signature) and "Receipts" (the Tasks folder where receipts live). Made at
// start-up, removed at shutdown, shown after a receipt was displayed. Failures are silent: a
// missing Outlook Bar means no shortcuts.
#include <string>

#include "foundation/dispatcher.h"
#include "platform/com/dispatch.h"

class CShortcutGroup : public CDispatcher {
 public:
  static constexpr const char* kGroup = "Attestra";

  // Adds the group and whatever shortcut is missing; keeps the Groups collection. The icon is
  // "attestralogo.ico" in `installFolder`.
  void Add(IDispatch* application, const std::string& installFolder);
  // Removes the group named exactly "Attestra" from the kept collection (or from the
  // application's when none was kept), then lets the collection go.
  void Remove(IDispatch* application = nullptr);
  // Shows the Outlook Bar.
  static void Show(IDispatch* application);

  // A "file://" URL for a local folder (the path percent-encoded).
  static std::string FolderUrl(const std::string& path);

 private:
  static com::ComPtr<IDispatch> Groups(IDispatch* application);

  com::ComPtr<IDispatch> groups_;
};
