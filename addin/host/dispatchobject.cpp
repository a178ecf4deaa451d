/*
 * Implements the table-driven IDispatch behind every event sink. IdOfName and EntryToInvoke search
 * the given tables in order, stopping at each table's nameless row. CDispatchObject answers
 * GetIDsOfNames and Invoke through them using its single table. CEventHandler advises the sink to
 * a source's connection point and unadvises it again.
 */
#include "addin/host/dispatchobject.h"

#include <cstring>

#include "foundation/diaglog.h"
#include "foundation/guard.h"

HRESULT CDispatchObject::GetTypeInfoCount(unsigned* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CDispatchObject::GetTypeInfo(unsigned, void** info) {
  if (info) *info = nullptr;
  return E_FAIL;
}

HRESULT IdOfName(std::initializer_list<const CEventEntry*> tables, const IID& iid, const char* const* names,
                 unsigned count, DISPID* ids) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (count != 1) return E_INVALIDARG;
  if (!names || !names[0] || !ids) return E_POINTER;
  // The first matching table and row win; a later duplicate name is never reached.
  for (const CEventEntry* table : tables)
    for (const CEventEntry* e = table; e && e->name; ++e)
      if (std::strcmp(e->name, names[0]) == 0) {
        ids[0] = e->id;
        return S_OK;
      }
  return DISP_E_UNKNOWNNAME;
}

HRESULT EntryToInvoke(std::initializer_list<const CEventEntry*> tables, DISPID id, const IID& iid,
                      const com::DispParams* params, const CEventEntry*& entry) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  entry = nullptr;
  for (const CEventEntry* table : tables)
    for (const CEventEntry* e = table; e && e->name && !entry; ++e)
      if (e->id == id) entry = e;
  if (!entry) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_POINTER;
  // Argument counts must match exactly. The Click row asks for 2, so a call with 1 gets
  // DISP_E_BADPARAMCOUNT and the handler does not run.
  if (params->Count() != entry->args) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

HRESULT CDispatchObject::GetIDsOfNames(const IID& iid, const char* const* names, unsigned count, DISPID* ids) {
  return IdOfName({table_}, iid, names, count, ids);
}

HRESULT CDispatchObject::Invoke(DISPID id, const IID& iid, WORD, com::DispParams* params, com::Variant*) {
  const CEventEntry* entry = nullptr;
  if (const HRESULT hr = EntryToInvoke({table_}, id, iid, params, entry); FAILED(hr)) return hr;
  com::ComPtr<IDispatch> keep(this);  // a handler may disconnect and drop the last reference
  try {
    OnInvoke(id, *params);
  } catch (const HrFailure& failure) {
    DiagLog().CommentNumber("CDispatchObject::Invoke: a handler failed with 0x%lx", static_cast<long>(failure.code));
  } catch (const std::exception& e) {
    DiagLog().CommentText("CDispatchObject::Invoke: %s", e.what());
  } catch (...) {
    DiagLog().Comment("CDispatchObject::Invoke: a handler failed");  // nothing reaches the host
  }
  return S_OK;
}

HRESULT CDispatchObject::QueryOther(const IID& iid, void** out) {
  // Only the sink's own event interface is answered here; any other IID gets E_NOINTERFACE.
  if (iid != SourceIID()) return E_NOINTERFACE;
  *out = static_cast<IDispatch*>(this);
  return S_OK;
}

CEventHandler::~CEventHandler() = default;

HRESULT CEventHandler::Connect(IDispatch* source) {
  if (!source) return E_POINTER;
  // An existing connection is kept and S_OK is returned, even when a different source is passed.
  if (point_) return S_OK;
  if (const HRESULT hr = com::Advise(source, SourceIID(), static_cast<IDispatch*>(this), point_, cookie_); FAILED(hr))
    return hr;
  // The source is held only once Advise has succeeded.
  source_ = com::ComPtr<IDispatch>(source);
  return S_OK;
}

HRESULT CEventHandler::Disconnect() {
  if (!point_) return S_OK;
  const HRESULT hr = com::Unadvise(point_, cookie_);
  source_.Reset();  // the reference Connect took goes with the connection
  return hr;
}
