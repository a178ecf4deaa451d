/*
 * Implements the snapshot enumerator and the lookup of a collection's enumerator. Next copies
 * values from a cursor into the stored list, Skip and Reset move that cursor, and Clone starts a
 * new enumerator on the same list at the same cursor. NewEnumerator reads the collection's
 * DISPID_NEWENUM property and asks the returned object for IEnumVARIANT.
 */
#include "platform/com/enumvariant.h"

#include "platform/com/dispatch.h"

namespace com {

HRESULT VariantEnumerator::Next(ULONG count, Variant* out, ULONG* fetched) {
  if (!out || (!fetched && count != 1)) return E_POINTER;
  ULONG given = 0;
  while (given < count && position_ < items_.size()) out[given++] = items_[position_++];
  if (fetched) *fetched = given;
  // For example, count 3 with 2 items left copies both, sets *fetched to 2 and gives S_FALSE.
  return given == count ? S_OK : S_FALSE;
}

HRESULT VariantEnumerator::Skip(ULONG count) {
  const std::size_t left = items_.size() - position_;
  if (count > left) {
    position_ = items_.size();
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT VariantEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT VariantEnumerator::Clone(IEnumVARIANT** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<VariantEnumerator> copy = Make<VariantEnumerator>(items_, position_);
  *out = copy.Detach();
  return S_OK;
}

HRESULT NewEnumerator(IDispatch* collection, ComPtr<IEnumVARIANT>& out) {
  Variant value;
  HRESULT hr = GetPropertyById(collection, DISPID_NEWENUM, value);
  if (FAILED(hr)) return hr;
  IUnknown* unknown = value.Unknown();
  if (!unknown) return E_NOINTERFACE;
  return unknown->QueryInterface(IID_IEnumVARIANT, out.PutVoid());
}

}  // namespace com
