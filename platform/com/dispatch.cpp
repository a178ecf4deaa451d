/*
 * Callers for IDispatch members. The by-name forms resolve the name with GetIDsOfNames and then
 * invoke by that id, while the ById forms skip the lookup. Results reach the caller's Variant only
 * when the call succeeds, so a failed call leaves the out value as it was.
 */
#include "platform/com/dispatch.h"

#include <string>

namespace com {

HRESULT GetDispId(IDispatch* object, std::string_view name, DISPID& id) {
  if (!object) return E_POINTER;
  const std::string text(name);
  const char* names[] = {text.c_str()};
  // Set before the lookup, so the id reads DISPID_UNKNOWN if the object writes nothing.
  id = DISPID_UNKNOWN;
  return object->GetIDsOfNames(IID_NULL, names, 1, &id);
}

HRESULT InvokeByName(IDispatch* object, std::string_view name, WORD flags, DispParams& params, Variant* result) {
  DISPID id;
  HRESULT hr = GetDispId(object, name, id);
  if (FAILED(hr)) return hr;
  return object->Invoke(id, IID_NULL, flags, &params, result);
}

HRESULT GetProperty(IDispatch* object, std::string_view name, Variant& out) {
  DispParams none;
  Variant value;
  HRESULT hr = InvokeByName(object, name, DISPATCH_PROPERTYGET, none, &value);
  if (SUCCEEDED(hr)) out = std::move(value);
  return hr;
}

HRESULT PutProperty(IDispatch* object, std::string_view name, const Variant& value, WORD flags) {
  DispParams params{value};
  return InvokeByName(object, name, flags, params, nullptr);
}

HRESULT CallMethod(IDispatch* object, std::string_view name, DispParams args, Variant* result) {
  // Without a wanted result the call is a plain METHOD. With one, PROPERTYGET is also allowed, so
  // a member that is only a property can answer.
  if (!result) return InvokeByName(object, name, DISPATCH_METHOD, args, nullptr);
  Variant value;
  HRESULT hr = InvokeByName(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, &value);
  if (SUCCEEDED(hr)) *result = std::move(value);
  return hr;
}

HRESULT GetPropertyById(IDispatch* object, DISPID id, Variant& out) {
  if (!object) return E_POINTER;
  DispParams none;
  Variant value;
  HRESULT hr = object->Invoke(id, IID_NULL, DISPATCH_PROPERTYGET, &none, &value);
  if (SUCCEEDED(hr)) out = std::move(value);
  return hr;
}

HRESULT CallMethodById(IDispatch* object, DISPID id, DispParams args, Variant* result) {
  if (!object) return E_POINTER;
  if (!result) return object->Invoke(id, IID_NULL, DISPATCH_METHOD, &args, nullptr);
  Variant value;
  HRESULT hr = object->Invoke(id, IID_NULL, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &args, &value);
  if (SUCCEEDED(hr)) *result = std::move(value);
  return hr;
}

}  // namespace com
