// vlrAddin: the add-in as an in-process server, with the four entry points the class registry and
// `vlr regsvr` call.
#include "addin/module/outaddin.h"
#include "addin/module/regmgr.h"
#include "platform/com/server.h"
#include "platform/win/module.h"

VLR_COM_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != addin::AddinClsid()) return CLASS_E_CLASSNOTAVAILABLE;
  return com::MakeClassFactory<COutAddIn>()->QueryInterface(iid, out);
}

// Neither a locked factory nor a live add-in object may lose its code.
VLR_COM_EXPORT HRESULT DllCanUnloadNow() {
  return com::ModuleCount() == 0 && COutAddIn::LiveObjects() == 0 ? S_OK : S_FALSE;
}

VLR_COM_EXPORT HRESULT DllRegisterServer() {
  return addin::RegisterAddin(win::GetModulePath(reinterpret_cast<const void*>(&DllRegisterServer)));
}

VLR_COM_EXPORT HRESULT DllUnregisterServer() { return addin::UnregisterAddin(); }
