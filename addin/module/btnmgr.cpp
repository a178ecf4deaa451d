/*
 * Maps the two ribbon callback names to commands, building a new send or sync button object for
 * each click and running it against the stored application.
 */
#include "addin/module/btnmgr.h"

#include "addin/send/ui/senddialogs.h"
#include "addin/sync/ui/syncbtn.h"
#include "foundation/diaglog.h"

namespace {

// The all-zero entry with a null name ends the table.
const CEventEntry kCallbacks[] = {{2, 1, "vlrSendClicked"}, {3, 1, "vlrSyncClicked"}, {0, 0, nullptr}};

}  // namespace

const CEventEntry* CBtnMgr::Table() { return kCallbacks; }

HRESULT CBtnMgr::Command(std::string_view name) {
  if (name == "vlrSendClicked") {
    DiagLog().Comment("CBtnMgr: vlrSendClicked");
    auto button = com::Make<CSendBtn>(application_);
    button->SetPrompts(std::make_shared<CSendDialogs>(application_));
    // Only the send command asks its button to fetch recipients.
    button->SetFetchRecipients(true);
    button->Click();
  } else if (name == "vlrSyncClicked") {
    DiagLog().Comment("CBtnMgr: vlrSyncClicked");
    auto button = com::Make<CSyncBtn>(application_);
    button->SetFetchRecipients(false);
    button->Click();
  }
  return S_OK;
}
