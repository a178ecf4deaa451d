#include "addin/module/btnmgr.h"

#include "addin/sync/ui/syncbtn.h"
#include "foundation/diaglog.h"

namespace {

const CEventEntry kCallbacks[] = {{3, 1, "vlrSyncClicked"}, {0, 0, nullptr}};

}  // namespace

const CEventEntry* CBtnMgr::Find(std::string_view name) {
  for (const CEventEntry* e = kCallbacks; e->name; ++e)
    if (name == e->name) return e;
  return nullptr;
}

const CEventEntry* CBtnMgr::Find(DISPID id) {
  for (const CEventEntry* e = kCallbacks; e->name; ++e)
    if (id == e->id) return e;
  return nullptr;
}

HRESULT CBtnMgr::Command(std::string_view name) {
  if (name == "vlrSyncClicked") {
    DiagLog().Comment("CBtnMgr: vlrSyncClicked");
    auto button = com::Make<CSyncBtn>(application_);
    button->SetFetchRecipients(false);
    button->Click();
  }
  return S_OK;
}
