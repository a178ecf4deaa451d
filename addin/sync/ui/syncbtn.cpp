/*
 * Runs the explorer's sync button. OnClick reads the active explorer's current folder and acts on
 * its default item type: contact folders go to SyncContacts, task folders to the task sync, and
 * any other type ends the click. Both paths take the selection, or a fallback when nothing is
 * selected, log in through LogIn, and then run a modal dialog with the application, the
 * credentials and the API endpoint. LogIn creates the shared protocol object on first use, with
 * the explorer window as its parent. It reports success only after the login returned S_OK and the
 * web service started.
 */
#include "addin/sync/ui/syncbtn.h"

#include "addin/host/buttonpicture.h"
#include "addin/sync/ui/dlgcontactsync.h"
#include "addin/sync/ui/dlgsync.h"
#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "operations/protocol.h"
#include "operations/ui/protocolui.h"
#include "platform/outlook/codes.h"
#include "platform/ui/qtwindows.h"
#include "transport/ui/dlgerror.h"
#include "transport/webapi.h"

namespace {

using outlook::olTaskItem;

// Returns the widget for the application's explorer window, which is the owner of each dialog the
// button opens.
QWidget* ExplorerWidget(IDispatch* application) {
  return WindowWidget(CDispatcher::GetParentWindow(application, CDispatcher::kExplorer));
}

}  // namespace

CSyncBtn::CSyncBtn(com::ComPtr<IDispatch> application)
    : CCmdBtn(std::move(application), {ids::kSyncCaption, bitmaps::kSyncFace, bitmaps::kSyncMask}, false) {}

void CSyncBtn::ShowError(const std::string& text) {
  CDlgError error(ExplorerWidget(Application()));
  error.SetDetail(QString::fromStdString(text));
  error.exec();
}

// The login the sync runs with: the add-in's one protocol object, asking when it must.
bool CSyncBtn::LogIn(CCredentials& record) {
  // The protocol object is created only when none exists yet, so later clicks reuse whatever
  // TheProtocol returns.
  if (!TheProtocol()) {
    auto protocol = std::make_unique<CProtocolUI>();
    protocol->SetParentWindow(ExplorerWidget(Application()));
    SetTheProtocol(std::move(protocol));
  }
  // Any result other than S_OK counts as no login, including other success codes. The caller uses
  // the credentials filled into `record` only after this returns true.
  if (const HRESULT hr = TheProtocol()->Login(record); hr != S_OK) {
    DiagLog().CommentNumber("CSyncBtn::OnClick: no login (0x%lx)", static_cast<long>(hr));
    return false;
  }
  // The protocol connection is disconnected after the login, and the web service is started
  // separately; a failure there also stops the sync.
  TheProtocol()->Disconnect();
  if (FAILED(CWebService::FireUpProtocol())) {
    DiagLog().Comment("CSyncBtn::OnClick: the service cannot be reached");
    return false;
  }
  return true;
}

void CSyncBtn::SyncContacts(com::ComPtr<IDispatch> explorer, com::ComPtr<IDispatch> folder) {
  com::ComPtr<IDispatch> selection;
  std::int32_t selected = 0;
  // If the selection cannot be read or is empty, it is reset, so SetContacts receives a null
  // selection alongside the folder.
  if (FAILED(GetProp(explorer.Get(), "Selection", selection)) || FAILED(GetProp(selection.Get(), "Count", selected)) ||
      selected == 0)
    selection.Reset();
  CCredentials record;
  if (!LogIn(record)) return;
  CDlgContactSync dialog(ExplorerWidget(Application()), com::ComPtr<IDispatch>(Application()), record,
                         TheApi()->Endpoint());
  dialog.SetContacts(folder, selection);
  dialog.exec();
}

void CSyncBtn::OnClick() {
  try {
    com::ComPtr<IDispatch> explorer, folder, selection, items;
    std::int32_t type = 0, selected = 0;
    if (FAILED(GetProp(Application(), "ActiveExplorer", explorer)) ||
        FAILED(GetProp(explorer.Get(), "CurrentFolder", folder)) || FAILED(GetProp(folder.Get(), "DefaultItemType", type)))
      return;
    if (type == outlook::olContactItem) {
      SyncContacts(explorer, folder);
      return;
    }
    // Only task folders go on. A failed property read here also ends the click silently.
    if (type != olTaskItem) return;
    if (FAILED(GetProp(explorer.Get(), "Selection", selection)) || FAILED(GetProp(selection.Get(), "Count", selected)) ||
        FAILED(GetProp(folder.Get(), "Items", items)))
      return;
    // The Restrict filter keeps only items whose ID field is not empty, and `selected` becomes
    // their count. For example, 12 receipts in a folder of 40 tasks give SetItems a collection of
    // 12 and a count of 12.
    if (selected == 0) {  // nothing selected: every receipt of the folder, found by the index
      com::ComPtr<IDispatch> receipts;
      if (FAILED(CallMethod(items.Get(), "Restrict", {com::Variant("[Attestra ID] <> ''")}, receipts)) ||
          FAILED(GetProp(receipts.Get(), "Count", selected)))
        return;
      selection = receipts;
    }
    CCredentials record;
    if (!LogIn(record)) return;
    CDlgSync dialog(ExplorerWidget(Application()), com::ComPtr<IDispatch>(Application()), record,
                    TheApi()->Endpoint());
    // The dialog loads the collection and its count when it starts; exec blocks until the dialog
    // closes.
    dialog.SetItems(selection, selected);
    dialog.exec();
  } catch (const std::exception& e) {
    DiagLog().CommentText("CSyncBtn::OnClick: %s", e.what());
  }
}
