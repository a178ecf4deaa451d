#pragma once
// IEnumVARIANT, what a collection's DISPID_NEWENUM member gives: its elements one after
// another, and a ready-made enumerator over a list of values.
#include <cstddef>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/variant.h"

struct IEnumVARIANT : IUnknown {
  static constexpr IID kIid = com::GuidLiteral("00020404-0000-0000-C000-000000000046");

  // Up to `count` next elements into `out`; `fetched` (may be null when `count` is 1) says how
  // many. S_OK when all were given, S_FALSE when the end came first.
  virtual HRESULT Next(ULONG count, com::Variant* out, ULONG* fetched) = 0;
  // Passes over `count` elements; S_FALSE when the end came first.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // A second enumerator at the same place.
  virtual HRESULT Clone(IEnumVARIANT** out) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

constexpr IID IID_IEnumVARIANT = IEnumVARIANT::kIid;

namespace com {

// Enumerates a snapshot of values (objects in it are held by the snapshot).
class VariantEnumerator : public Object<IEnumVARIANT> {
 public:
  explicit VariantEnumerator(std::vector<Variant> items, std::size_t position = 0)
      : items_(std::move(items)), position_(position) {}

  HRESULT Next(ULONG count, Variant* out, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumVARIANT** out) override;

 private:
  std::vector<Variant> items_;
  std::size_t position_;
};

// The enumerator of a collection object: its DISPID_NEWENUM member, asked for IEnumVARIANT.
HRESULT NewEnumerator(IDispatch* collection, ComPtr<IEnumVARIANT>& out);

}  // namespace com
