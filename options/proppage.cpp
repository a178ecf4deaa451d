/*
 * Makes the options page reachable by the mail client's Options dialog. The page is bound into a
 * top window whose handle is the hWnd property, Dirty and Apply are handed to the page, and each
 * change on the page is passed on to the client site as OnStatusChange.
 */
#include "options/proppage.h"

#include "options/optionspage.h"
#include "platform/com/dispatch.h"
#include "platform/ui/qtwindows.h"

CPropPage::CPropPage()
    : page_(std::make_unique<COptionsPage>()),
      window_(std::make_unique<win::TopWindow>("vlrOptsPage", [] { return std::string("Attestra"); })) {
  BindWindowWidget(window_->Handle(), page_.get());
  page_->OnChanged([this] {
    // Before SetClientSite has given a site, changes are not reported to anyone.
    if (site_) com::CallMethod(site_.Get(), "OnStatusChange");
  });
  Property("hWnd", [this] { return static_cast<double>(window_->Handle()); });
  Property("Dirty", [this] { return page_->Dirty(); });
  // Failing when a value could not be stored: the dialog then stays open, as the page says.
  Method("Apply", 0, 0, [this](const com::DispParams&, com::Variant&) { return page_->Apply() ? S_OK : E_FAIL; });
  Method("GetPageInfo", 0, 2, [](const com::DispParams&, com::Variant&) { return E_NOTIMPL; });
  // A later call replaces the site, so only the newest one hears of changes.
  Method("SetClientSite", 1, 1, [this](const com::DispParams& a) { site_ = a.Dispatch(0); });
}

CPropPage::~CPropPage() = default;
