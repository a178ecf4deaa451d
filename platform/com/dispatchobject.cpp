/*
 * Implements the member table behind DispatchObject. AddMember appends a named entry or replaces
 * one, and GetIDsOfNames maps a name to its id. Invoke finds the entry by id and lets InvokeMember
 * choose put, method or get from the flags and the argument count. Exceptions thrown by member
 * functions become HRESULTs in Invoke. The object is its own connection point container through
 * events_, and answers that interface only once an event source has been added.
 */
#include "platform/com/dispatchobject.h"

#include <algorithm>
#include <exception>
#include <new>

#include "platform/win/text.h"

namespace com {

// The object is the owner, so its points hand back this object as their container.
DispatchObject::DispatchObject() : events_(this) {}

DispatchObject::~DispatchObject() = default;

HRESULT DispatchObject::GetTypeInfoCount(unsigned* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(unsigned, void** info) {
  if (info) *info = nullptr;
  return E_FAIL;
}

DISPID DispatchObject::MemberId(std::string_view name) const {
  for (const Member& m : members_)
    if (win::EqualsNoCase(m.name, name)) return m.id;
  return DISPID_UNKNOWN;
}

const DispatchObject::Member* DispatchObject::MemberById(DISPID id) const {
  // Running numbers index the table directly; fixed ids are few and looked for.
  if (id >= 1 && static_cast<std::size_t>(id) <= members_.size() && members_[static_cast<std::size_t>(id - 1)].id == id)
    return &members_[static_cast<std::size_t>(id - 1)];
  for (const Member& m : members_)
    if (m.id == id && id != DISPID_UNKNOWN) return &m;
  return nullptr;
}

void DispatchObject::FixedId(std::string_view name, DISPID id) {
  // Every member whose name matches, ignoring case, gets the id; a name that was never added
  // changes nothing.
  for (Member& m : members_)
    if (win::EqualsNoCase(m.name, name)) m.id = id;
}

HRESULT DispatchObject::GetIDsOfNames(const IID& iid, const char* const* names, unsigned count, DISPID* ids) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  if (count == 0) return E_INVALIDARG;
  // All ids are filled first, so names that are not resolved read DISPID_UNKNOWN.
  for (unsigned i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return E_POINTER;
  ids[0] = MemberId(names[0]);
  // Example: two names with a known first name give ids[0] its id and ids[1] -1, and the result
  // DISP_E_UNKNOWNNAME.
  return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT DispatchObject::Invoke(DISPID id, const IID& iid, WORD flags, DispParams* params, Variant* result) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  const Member* member = MemberById(id);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_POINTER;
  ComPtr<IDispatch> keep(this);  // a member may drop the caller's last reference to us
  Variant value;
  HRESULT hr;
  try {
    hr = InvokeMember(*member, flags, *params, value);
  } catch (const ComError& e) {
    hr = e.code;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = DISP_E_EXCEPTION;
  }
  // The result is handed over only on success, so a failed member leaves the caller's Variant
  // untouched.
  if (SUCCEEDED(hr) && result) *result = std::move(value);
  return hr;
}

HRESULT DispatchObject::InvokeMember(const Member& m, WORD flags, const DispParams& params, Variant& result) {
  const std::size_t count = params.Count();
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // By reference only where the member takes it so; otherwise callers fall back to a put.
    const Setter& set = (flags & DISPATCH_PROPERTYPUTREF) && m.putRef ? m.putRef
                        : (flags & DISPATCH_PROPERTYPUT)               ? m.put
                                                                       : m.putRef;
    if (!set) return DISP_E_MEMBERNOTFOUND;
    if (count != 1) return DISP_E_BADPARAMCOUNT;
    return set(params[0]);
  }
  // METHOD on a member that has no call falls through to its getter, which must then take no
  // arguments.
  if ((flags & DISPATCH_METHOD) && m.call) {
    if (count < m.minArgs || count > m.maxArgs) return DISP_E_BADPARAMCOUNT;
    return m.call(params, result);
  }
  if ((flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) && m.get) {
    if (count != 0) return DISP_E_BADPARAMCOUNT;
    return m.get(result);
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT DispatchObject::FindConnectionPoint(const IID& iid, IConnectionPoint** out) { return events_.Find(iid, out); }

int DispatchObject::FireEvent(const IID& events, DISPID id, const DispParams& args) {
  ComPtr<IDispatch> keep(this);
  return events_.Fire(events, id, args);
}

int DispatchObject::FireEvent(const IID& events, DISPID id, DispParams& args) {
  ComPtr<IDispatch> keep(this);
  return events_.Fire(events, id, args);
}

HRESULT DispatchObject::QueryOther(const IID& iid, void** out) {
  if (iid == IID_IConnectionPointContainer && !events_.Empty()) {
    *out = static_cast<IConnectionPointContainer*>(this);
    return S_OK;
  }
  if (std::find(alsoIids_.begin(), alsoIids_.end(), iid) != alsoIids_.end()) {
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

void DispatchObject::AddMember(std::string_view name, Getter get, Setter put, Setter putRef, Caller call,
                               unsigned minArgs, unsigned maxArgs) {
  // Adding a name again replaces the member, keeping its id: a derived class may override.
  // Objects with a hundred members are made by the thousand (a folder's items): the check for
  // a name added again looks at names of the same length only.
  for (Member& old : members_)
    if (old.name.size() == name.size() && win::EqualsNoCase(old.name, name)) {
      old = Member{std::string(name), std::move(get), std::move(put), std::move(putRef), std::move(call),
                   minArgs, maxArgs, old.id};
      return;
    }
  // Reserved on the first add, so most tables grow without moving their members.
  if (members_.empty()) members_.reserve(64);
  members_.push_back(Member{std::string(name), std::move(get), std::move(put), std::move(putRef), std::move(call),
                            minArgs, maxArgs, static_cast<DISPID>(members_.size() + 1)});
}

}  // namespace com
