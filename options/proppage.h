#pragma once
// The options page as the mail client's Options dialog takes it: an automation object whose
// window (hWnd) shows the page, with Dirty, Apply and GetPageInfo. The client site it is given
// is told of every change (OnStatusChange), so that the dialog's Apply can follow.
#include <memory>

#include "platform/com/dispatchobject.h"
#include "platform/win/windows.h"

class COptionsPage;

class CPropPage : public com::DispatchObject {
 public:
  static constexpr CLSID kClsid = com::GuidLiteral("C30C695B-C7C1-4987-9BB0-A28ACF5BE859");

  CPropPage();
  COptionsPage& Page() { return *page_; }

 protected:
  ~CPropPage() override;

 private:
  std::unique_ptr<COptionsPage> page_;
  std::unique_ptr<win::TopWindow> window_;
  com::ComPtr<IDispatch> site_;
};
