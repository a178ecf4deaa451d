/*
 * Drives one Office command bar in a mail client window. Create finds or adds the bar by name.
 * AddButton adds or reuses a control for each CCmdBtn and connects that button's Click sink.
 * Render applies the stored place and hides the bar, and SetVisibility later shows the bar or one
 * of its controls. The bar keeps its buttons so that DisconnectButtons and Destroy can reach every
 * sink. Create must succeed first; until then the other calls answer E_INVALIDARG.
 */
#include "addin/host/cmdbar.h"

#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/settingnames.h"
#include "foundation/stringtable.h"

namespace {

constexpr int kBarTop = 1;  // msoBarTop
constexpr int kButtonControl = 1;

}  // namespace

void CCmdBarState::Read() {
  CConfig config;
  long v[4];
  const char* names[4] = {setting::CmdBarTop, setting::CmdBarLeft, setting::CmdBarPos, setting::CmdBarRowIndex};
  Placed = true;
  // The loop stops at the first missing key. With only CmdBarTop and CmdBarLeft stored, Placed
  // ends false and none of the four fields changes.
  for (int i = 0; i < 4 && Placed; ++i) Placed = config.GetKey(names[i], v[i]) == S_OK;
  if (Placed) Top = v[0], Left = v[1], Position = v[2], RowIndex = v[3];
  long visible = 1;
  // A missing key keeps the bar visible; only a stored 0 hides it.
  Visible = config.GetKey(setting::CmdBarVisible, visible) != S_OK || visible != 0;
}

CCmdBar::~CCmdBar() { Destroy(); }

HRESULT CCmdBar::Create(IDispatch* hostWindow, const std::string& name) {
  if (!hostWindow || name.empty()) return E_INVALIDARG;
  host_ = hostWindow;
  name_ = name;
  com::ComPtr<IDispatch> bars;
  if (FAILED(CDispatcher::GetProp(hostWindow, "CommandBars", bars))) return E_FAIL;
  com::ComPtr<IDispatch> bar;
  // An existing bar with this name is reused. Only when Item fails is a new one added: at the top,
  // not a menu bar, and temporary.
  if (FAILED(CDispatcher::CallMethod(bars.Get(), "Item", {com::Variant(name)}, bar)) &&
      FAILED(CDispatcher::CallMethod(bars.Get(), "Add",
                                     {com::Variant(name), com::Variant(kBarTop), com::Variant(false), com::Variant(true)},
                                     bar)))
    return E_FAIL;
  bar_ = bar;
  return S_OK;
}

HRESULT CCmdBar::AddButton(com::ComPtr<CCmdBtn> button, bool inspector, const std::string& version) {
  DiagLog().Comment("COutAddIn::AddButton");
  if (!bar_ || !button) return E_INVALIDARG;
  // The button is stored before any later step can fail, so Destroy still disconnects it.
  buttons_.push_back(button);
  bool wordMail = false;
  if (inspector) CDispatcher::GetProp(host_.Get(), "IsWordMail", wordMail);
  com::ComPtr<IDispatch> controls;
  if (const HRESULT hr = CDispatcher::GetProp(bar_.Get(), "Controls", controls); FAILED(hr)) return hr;
  const std::string& caption = ResText(button->CaptionId());
  if (caption.empty()) return E_INVALIDARG;
  com::ComPtr<IDispatch> control;
  // A control already on the bar with this caption, shared by several windows, is only tagged, not
  // dressed again.
  if (SUCCEEDED(CDispatcher::CallMethod(controls.Get(), "Item", {com::Variant(caption)}, control))) {
    if (const HRESULT hr = button->TagIt(control.Get()); FAILED(hr)) return hr;
  } else {
    if (const HRESULT hr = CDispatcher::CallMethod(controls.Get(), "Add", {com::Variant(kButtonControl)}, control);
        FAILED(hr))
      return hr;
    // The version is compared as a string: "10" pastes the face through the clipboard, while "12"
    // sets Picture and Mask. Word mail always pastes.
    if (const HRESULT hr = button->DressControl(control.Get(), version < "11" || wordMail); FAILED(hr)) return hr;
  }
  if (const HRESULT hr = button->Connect(control.Get()); FAILED(hr)) return hr;
  button->SetHostWindow(host_);
  return S_OK;
}

HRESULT CCmdBar::Render(const CCmdBarState& state) {
  DiagLog().Comment("COutAddIn::Render");
  if (!bar_) return E_INVALIDARG;
  if (state.Placed) {
    // Failures while placing the bar are ignored; only the write to Visible decides the result.
    CDispatcher::PutProp(bar_.Get(), "Top", com::Variant(static_cast<int>(state.Top)));
    CDispatcher::PutProp(bar_.Get(), "Left", com::Variant(static_cast<int>(state.Left)));
    CDispatcher::PutProp(bar_.Get(), "Position", com::Variant(static_cast<int>(state.Position)));
    CDispatcher::PutProp(bar_.Get(), "RowIndex", com::Variant(static_cast<int>(state.RowIndex)));
  }
  return CDispatcher::PutProp(bar_.Get(), "Visible", com::Variant(false));
}

HRESULT CCmdBar::SetVisibility(const std::string& caption, bool visible) {
  DiagLog().Comment("CCmdBar::SetVisibility");
  if (!bar_) return E_INVALIDARG;
  if (caption.empty()) return CDispatcher::PutProp(bar_.Get(), "Visible", com::Variant(visible));
  com::ComPtr<IDispatch> controls, control;
  if (FAILED(CDispatcher::GetProp(bar_.Get(), "Controls", controls)) ||
      FAILED(CDispatcher::CallMethod(controls.Get(), "Item", {com::Variant(caption)}, control)))
    return E_FAIL;
  return CDispatcher::PutProp(control.Get(), "Visible", com::Variant(visible));
}

void CCmdBar::DisconnectButtons() {
  for (const auto& button : buttons_) button->Disconnect();
}

void CCmdBar::Destroy() {
  // The sinks are unadvised first, while their controls still exist. After the resets, a second
  // call, such as the destructor's, finds nothing left to do.
  DisconnectButtons();
  if (bar_) CDispatcher::CallMethod(bar_.Get(), "Delete");
  bar_.Reset();
  host_.Reset();
  buttons_.clear();
}
