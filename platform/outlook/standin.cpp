#include "platform/outlook/standin.h"


#include "platform/com/classregistry.h"
#include "platform/com/server.h"
#include "platform/outlook/application.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/events.h"
#include "platform/outlook/item.h"
#include "platform/outlook/session.h"
#include "platform/outlook/word.h"
#include "platform/win/guid.h"
#include "platform/win/registry.h"

namespace outlook {
namespace {

// The cookies returned by CoRegisterClassObject. Zero means not registered: RegisterStandIn uses
// this to register only once, and RevokeStandIn resets both to zero.
struct Registration {
  DWORD outlookCookie = 0;
  DWORD wordCookie = 0;
};
Registration registration;

HRESULT FromRegistry(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err); }

// Writes ProgID\CLSID = the class id. When curVer is given, it also writes ProgID\CurVer = curVer
// and curVer\CLSID = the same id, so "Outlook.Application.16" resolves to the same class as
// "Outlook.Application". The first registry error skips the remaining steps and is returned as an
// HRESULT.
HRESULT WriteClassKeys(std::string_view progId, const CLSID& clsid, std::string_view curVer) {
  const std::string guid = win::GuidToString(clsid);
  win::RegKey key;
  LONG err = win::RegKey::Create(win::Hive::ClassesRoot, std::string(progId) + "\\CLSID", "", key);
  if (err == ERROR_SUCCESS) err = key.SetString("", guid);
  if (err == ERROR_SUCCESS && !curVer.empty()) {
    err = win::RegKey::Create(win::Hive::ClassesRoot, std::string(progId) + "\\CurVer", "", key);
    if (err == ERROR_SUCCESS) err = key.SetString("", curVer);
    if (err == ERROR_SUCCESS) err = win::RegKey::Create(win::Hive::ClassesRoot, std::string(curVer) + "\\CLSID", "", key);
    if (err == ERROR_SUCCESS) err = key.SetString("", guid);
  }
  return FromRegistry(err);
}

}  // namespace

HRESULT CreateProfile(std::string_view profileName, OpenFailure* failure) {
  return ProfileStore::Create(ProfilePath(profileName), failure);
}

HRESULT OpenProfileStore(std::string_view profileName, std::unique_ptr<ProfileStore>& out, OpenFailure* failure) {
  return ProfileStore::Open(ProfilePath(profileName), out, failure);
}

HRESULT SetOutlookVersion(int major) {
  return WriteClassKeys("Outlook.Application", CLSID_OutlookApplication,
                        "Outlook.Application." + std::to_string(major));
}

HRESULT RegisterStandIn(int outlookMajorVersion) {
  HRESULT hr = S_OK;
  // A version of zero or less leaves the registry untouched. Word's CurVer is always written as
  // version 16, whatever Outlook version is given.
  if (outlookMajorVersion > 0) {
    hr = SetOutlookVersion(outlookMajorVersion);
    if (SUCCEEDED(hr)) hr = WriteClassKeys("Word.Application", CLSID_WordApplication, "Word.Application.16");
    if (FAILED(hr)) return hr;
  }
  // After the first successful registration, a later call only rewrites the registry keys above.
  if (!registration.outlookCookie) {
    // Outlook and Word run once: creating either hands out the running instance.
    auto outlookFactory = com::Make<com::ClassFactory>([](const IID& iid, void** out) {
      return ApplicationObject::Running()->QueryInterface(iid, out);
    });
    auto wordFactory = com::Make<com::ClassFactory>([](const IID& iid, void** out) {
      return WordApplicationObject::Running()->QueryInterface(iid, out);
    });
    hr = CoRegisterClassObject(CLSID_OutlookApplication, outlookFactory.Get(), CLSCTX_LOCAL_SERVER,
                               REGCLS_MULTIPLEUSE, &registration.outlookCookie);
    if (FAILED(hr)) return hr;
    hr = CoRegisterClassObject(CLSID_WordApplication, wordFactory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                               &registration.wordCookie);
    if (FAILED(hr)) return hr;
    com::RegisterProgId("Outlook.Application", CLSID_OutlookApplication);
    com::RegisterProgId("Word.Application", CLSID_WordApplication);
  }
  return S_OK;
}

void RevokeStandIn() {
  if (registration.outlookCookie) CoRevokeClassObject(registration.outlookCookie);
  if (registration.wordCookie) CoRevokeClassObject(registration.wordCookie);
  com::RevokeProgId("Outlook.Application");
  com::RevokeProgId("Word.Application");
  registration = {};
}

// Yields null for any dispatch that ApplicationObject does not implement. The callers below turn
// that into E_INVALIDARG, 0 or an empty text.
ApplicationObject* AsApplication(IDispatch* application) { return dynamic_cast<ApplicationObject*>(application); }

HRESULT ShowOptionsDialog(IDispatch* application, std::vector<OptionsPage>& pages) {
  ApplicationObject* app = AsApplication(application);
  if (!app) return E_INVALIDARG;
  // pages is cleared only once ShowOptions has returned. It is then filled with the page and title
  // of each page the handlers added, in collection order.
  com::ComPtr<PropertyPagesObject> added = app->ShowOptions();
  pages.clear();
  for (const auto& p : added->Pages()) pages.push_back({p.page, p.title});
  return S_OK;
}

HRESULT DeliverToInbox(IDispatch* item, std::string_view senderName, std::string_view senderAddress) {
  auto* mail = dynamic_cast<ItemObject*>(item);
  if (!mail || mail->ObjectClass() != olMail) return E_INVALIDARG;
  // Holds its own reference to the item for the rest of the delivery.
  com::ComPtr<IDispatch> keep(item);
  std::optional<FolderRecord> inbox;
  // Finding the Inbox can throw a store error, which StoreCall turns into its HRESULT. A store
  // that has no Inbox folder gives MAPI_E_NOT_FOUND.
  HRESULT hr = StoreCall([&] { inbox = mail->GetSession().Store().DefaultFolder(olFolderInbox); });
  if (FAILED(hr)) return hr;
  if (!inbox) return MAPI_E_NOT_FOUND;
  mail->MarkReceived(senderName, senderAddress);
  // A never-saved item gets the Inbox as its folder and is saved straight into it. A stored item
  // is saved first, so the received marking is kept, and only then moved.
  if (!mail->IsStored()) {
    mail->Record().folderId = inbox->id;
    return mail->Save();
  }
  hr = mail->Save();
  return SUCCEEDED(hr) ? mail->Move(inbox->id) : hr;
}

int DeliverStoreChanges(IDispatch* application) {
  ApplicationObject* app = AsApplication(application);
  // Returns zero both for a foreign dispatch and for an application without a session. No session
  // is opened here.
  return app && app->SessionPtr() ? app->SessionPtr()->DeliverForeignAdds() : 0;
}

HRESULT SetWordMailEditor(IDispatch* application, bool on) {
  ApplicationObject* app = AsApplication(application);
  return app ? app->SetWordMailEditor(on) : E_INVALIDARG;
}

std::string LogonFailureText(IDispatch* application) {
  ApplicationObject* app = AsApplication(application);
  return app ? app->LastLogonFailure().message : std::string();
}

ReadSnapshot::ReadSnapshot(IDispatch* application) {
  ApplicationObject* app = AsApplication(application);
  // Opens the session if needed. Any failure leaves db_ null, so the object holds nothing and the
  // destructor does nothing.
  if (!app || FAILED(app->EnsureSession()) || !app->SessionPtr()) return;
  sql::Database& db = app->SessionPtr()->Store().Db();
  // db_ is set only when the snapshot began, so EndSnapshot pairs with a begun snapshot and with
  // nothing else.
  if (db.BeginSnapshot()) db_ = &db;
}

ReadSnapshot::~ReadSnapshot() {
  if (db_) db_->EndSnapshot();
}

}  // namespace outlook
