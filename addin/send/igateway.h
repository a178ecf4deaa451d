#pragma once
// The interface of gateway components: in-process (or any) COM classes of other makers that
// hear of every envelope sent, named by class id in the "Gateways" setting. After the methods of
// IDispatch it has three of its own, in this order; a component is free in what it does with
// the notification and what else its reply holds: the sender reads only the reply's first
// "result" element.
//
//   <senddocs><statusURL>...</statusURL><subject>...</subject>
//   <activitySubject>Attestra Document Sent</activitySubject>
//   <recipients><recip><name>...</name><email>...</email><mode>To:</mode></recip>...</recipients>
//   <documents><doc><name>...</name></doc>...</documents></senddocs>
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"

struct IGateway : IDispatch {
  static constexpr IID kIid = com::GuidLiteral("C2E4B150-4EDB-4503-8B57-C79DB9767103");

  // The component's display name.
  virtual HRESULT GetName(BSTR* name) = 0;
  // Not called by the sender.
  virtual HRESULT Reserved(BSTR input, BSTR* output) = 0;
  // The notification document in, the reply document out.
  virtual HRESULT Notify(BSTR document, BSTR* reply) = 0;

 protected:
  ~IGateway() = default;
};

namespace gateway {

// The component category gateways register their classes in: the options page lists them.
constexpr CATID kCategory = com::GuidLiteral("556AF6A3-D471-46B5-829F-1410669E304C");


// A gateway needs no automation members of its own: its IDispatch part answers nothing.
template <class Base>
class DispatchLess : public Base {
 public:
  HRESULT GetTypeInfoCount(unsigned* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(unsigned, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char* const*, unsigned, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, const IID&, WORD, com::DispParams*, com::Variant*) override { return DISP_E_MEMBERNOTFOUND; }
};

}  // namespace gateway
