// Start-up, log-on and the session; whole-table queries; the library's ordinal table.
#include <atomic>
#include <memory>

#include "platform/com/object.h"
#include "platform/mapi/addressbook.h"
#include "platform/mapi/mapi.h"
#include "platform/outlook/application.h"
#include "platform/outlook/abentry.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/standin.h"

namespace {

// Counts MAPIInitialize calls not yet balanced by MAPIUninitialize; MAPILogonEx refuses to log on
// while this is zero.
std::atomic<int> initCount{0};

// The session that MAPILogonEx hands out; it owns the opened profile store until Logoff.
class SessionObject : public com::Object<IMAPISession> {
 public:
  explicit SessionObject(mapi::StorePtr store) : store_(std::move(store)) {}

  HRESULT OpenAddressBook(ULONG_PTR, const IID* iid, ULONG, IAddrBook** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!store_) return MAPI_E_LOGON_FAILED;
    // A null iid is accepted and gets the address book.
    if (iid && *iid != IID_IAddrBook && *iid != IID_IUnknown) return E_NOINTERFACE;
    *out = mapi::MakeAddressBook(store_).Detach();
    return S_OK;
  }

  HRESULT QueryIdentity(ULONG* cbEntryId, LPENTRYID* entryId) override {
    if (!cbEntryId || !entryId) return E_INVALIDARG;
    *cbEntryId = 0;
    *entryId = nullptr;
    if (!store_) return MAPI_E_LOGON_FAILED;
    std::optional<outlook::Identity> me;
    // The directory lookup runs inside StoreCall, whose failure code is returned; an empty result
    // means there is no current user.
    HRESULT hr = outlook::StoreCall([&] { me = outlook::Directory(*store_).CurrentUser(); });
    if (FAILED(hr)) return hr;
    if (!me) return MAPI_E_NOT_FOUND;
    // An "EX" user gets a directory entry ID built from its Exchange address; any other address
    // type gets a one-off ID carrying name, type and address.
    outlook::Bytes id = me->addressType == "EX" ? outlook::DirectoryEntryId(outlook::kDirectoryUser, me->address)
                                                : outlook::OneOffEntryId(me->displayName, me->addressType, me->address);
    void* block = nullptr;
    // The ID is returned in a MAPIAllocateBuffer block, so the caller releases it with
    // MAPIFreeBuffer.
    hr = MAPIAllocateBuffer(static_cast<ULONG>(id.size()), &block);
    if (FAILED(hr)) return hr;
    std::copy(id.begin(), id.end(), static_cast<BYTE*>(block));
    *cbEntryId = static_cast<ULONG>(id.size());
    *entryId = static_cast<LPENTRYID>(block);
    return S_OK;
  }

  HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override {
    // With the store gone, later OpenAddressBook and QueryIdentity calls on this session fail with
    // MAPI_E_LOGON_FAILED.
    store_.reset();
    return S_OK;
  }

 private:
  mapi::StorePtr store_;
};

}  // namespace

HRESULT MAPIInitialize(void*) {
  ++initCount;
  return S_OK;
}

void MAPIUninitialize() {
  // Decrements without going below zero: the compare-exchange retries with the fresh value when
  // another thread changed the count, and the loop stops once it reads 0, so an unbalanced call
  // has no effect.
  int count = initCount.load();
  while (count > 0 && !initCount.compare_exchange_weak(count, count - 1)) {
  }
}

HRESULT MAPILogonEx(ULONG_PTR, const char* profileName, const char*, ULONG flags, IMAPISession** session) {
  if (!session) return E_INVALIDARG;
  *session = nullptr;
  if (initCount.load() == 0) return MAPI_E_NOT_INITIALIZED;
  // Only the 8-bit text entry point is served; a Unicode request is refused.
  if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
  // Without a profile name the log-on joins the mail client of this process (an add-in resolves
  // against the profile its mail client shows), else the default profile.
  const std::string name = profileName ? std::string(profileName) : outlook::ApplicationObject::RunningProfile();
  std::unique_ptr<outlook::ProfileStore> store;
  // Any failure to open the profile store is reported as a log-on failure rather than with its own
  // code.
  if (FAILED(outlook::OpenProfileStore(name, store))) return MAPI_E_LOGON_FAILED;
  auto made = com::Make<SessionObject>(mapi::StorePtr(std::move(store)));
  *session = made.Detach();
  return S_OK;
}

HRESULT HrQueryAllRows(IMAPITable* table, LPSPropTagArray tags, LPSRestriction restriction, SSortOrderSet* sort,
                       LONG crowsMax, LPSRowSet* rows) {
  if (!table || !rows) return E_INVALIDARG;
  *rows = nullptr;
  // Sorting is not supported, so any sort order fails before the table is touched.
  if (sort) return MAPI_E_NO_SUPPORT;
  // Columns, then restriction, then row count: the count must reflect the restriction. Without
  // tags the table's current columns stay.
  HRESULT hr = tags ? table->SetColumns(tags, 0) : S_OK;
  if (SUCCEEDED(hr)) hr = table->Restrict(restriction, 0);
  ULONG count = 0;
  if (SUCCEEDED(hr)) hr = table->GetRowCount(0, &count);
  if (FAILED(hr)) return hr;
  // A crowsMax of 0 or less means no limit; for example, crowsMax 100 with 150 matching rows gives
  // MAPI_E_TABLE_TOO_BIG.
  if (crowsMax > 0 && count > static_cast<ULONG>(crowsMax)) return MAPI_E_TABLE_TOO_BIG;
  // Seeking to the start first makes QueryRows return every counted row wherever the table's
  // cursor was left.
  hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
  if (FAILED(hr)) return hr;
  return table->QueryRows(static_cast<LONG>(count), 0, rows);
}

namespace mapi {

// Maps the library's function ordinals to the functions' addresses; an unknown ordinal gives null.
void* MapiLibrary::GetProc(int ordinal) {
  switch (ordinal) {
    case kMAPILogonEx: return reinterpret_cast<void*>(&MAPILogonEx);
    case kMAPIAllocateBuffer: return reinterpret_cast<void*>(&MAPIAllocateBuffer);
    case kMAPIFreeBuffer: return reinterpret_cast<void*>(&MAPIFreeBuffer);
    case kMAPIInitialize: return reinterpret_cast<void*>(&MAPIInitialize);
    case kMAPIUninitialize: return reinterpret_cast<void*>(&MAPIUninitialize);
    case kHrQueryAllRows: return reinterpret_cast<void*>(&HrQueryAllRows);
    case kFreePadrlist: return reinterpret_cast<void*>(&FreePadrlist);
    case kFreeProws: return reinterpret_cast<void*>(&FreeProws);
    case kScDupPropset: return reinterpret_cast<void*>(&ScDupPropset);
    default: return nullptr;
  }
}

}  // namespace mapi
