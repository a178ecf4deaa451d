// vlrOpts: the options page as an in-process server ("vlrOpts.PropPage"), with the four entry
// points the class registry and `vlr regsvr` call.
#include "options/proppage.h"
#include "platform/com/server.h"
#include "platform/win/module.h"

namespace {

com::ServerRegistration Registration() {
  com::ServerRegistration reg;
  reg.clsid = CPropPage::kClsid;
  reg.name = "PropPage Class";
  reg.path = win::GetModulePath(reinterpret_cast<const void*>(&Registration));
  reg.progId = "vlrOpts.PropPage.1";
  reg.versionIndependentProgId = "vlrOpts.PropPage";
  reg.threadingModel = "Apartment";
  return reg;
}

}  // namespace

VLR_COM_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CPropPage::kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return com::MakeClassFactory<CPropPage>()->QueryInterface(iid, out);
}

VLR_COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCount() == 0 ? S_OK : S_FALSE; }
VLR_COM_EXPORT HRESULT DllRegisterServer() { return com::RegisterInprocServer(Registration()); }
VLR_COM_EXPORT HRESULT DllUnregisterServer() { return com::UnregisterInprocServer(Registration()); }
