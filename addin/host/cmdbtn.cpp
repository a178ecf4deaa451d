/*
 * Implements the command button sink. A Click from Office reaches OnInvoke, which checks that the
 * button is still connected, that its own compose window is in front, that CanInvoke allows the
 * click and, through OnInspectorInvoke, that the control's tag is this button's. OnInspectorInvoke
 * then fetches the active inspector's item, and OnClick runs. DressControl and TagIt prepare the
 * Office control beforehand; the picture goes either through the clipboard or as two
 * CButtonPicture objects the button keeps. Exceptions from a command are logged and go no further.
 */
#include "addin/host/cmdbtn.h"

#include "addin/host/buttonpicture.h"
#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "foundation/stringtable.h"
#include "platform/outlook/events.h"

namespace {

// Click carries two arguments; the row without a name ends the table.
const CEventEntry kClickTable[] = {{outlook::DISPID_Click, 2, "Click"}, {0, 0, nullptr}};
constexpr int msoButtonIconAndCaption = 3;

// Two references to one object: the same IUnknown.
bool SameObject(IDispatch* a, IDispatch* b) {
  if (!a || !b) return false;
  com::ComPtr<IUnknown> ua, ub;
  // By COM identity, querying both objects for IUnknown gives comparable pointers even when the
  // two IDispatch pointers differ.
  if (FAILED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ua.Put()))) ||
      FAILED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ub.Put()))))
    return false;
  return ua.Get() == ub.Get();
}

}  // namespace

CCmdBtn::CCmdBtn(com::ComPtr<IDispatch> application, Look look, bool inspector)
    : CEventHandler(kClickTable), application_(std::move(application)), look_(look), inspector_(inspector) {}

CCmdBtn::~CCmdBtn() = default;

const IID& CCmdBtn::SourceIID() const { return outlook::IID_CommandBarButtonEvents; }

void CCmdBtn::ShowError(const std::string& text) { DiagLog().CommentText("CCmdBtn: %s", text.c_str()); }

bool CCmdBtn::IsOffline(bool tell) {
  com::ComPtr<IDispatch> ns;
  bool offline = false;
  if (FAILED(CallMethod(application_.Get(), "GetNamespace", {com::Variant("MAPI")}, ns)) ||
      FAILED(GetProp(ns.Get(), "Offline", offline)))
    return false;  // a failed query counts as online
  if (offline && tell) ShowError(ResText(ids::kOffline));
  return offline;
}

// A bar that several compose windows share (Word's) delivers a click to every window's
// button: only the one whose window is in front acts.
bool CCmdBtn::OwnWindowIsActive() {
  if (!inspector_ || !hostWindow_) return true;
  com::ComPtr<IDispatch> active;
  return SUCCEEDED(GetProp(application_.Get(), "ActiveInspector", active)) && SameObject(active.Get(), hostWindow_.Get());
}

void CCmdBtn::OnInvoke(DISPID id, com::DispParams& args) {
  DiagLog().Comment("CCmdBtn::OnInvoke");
  // Clicks arriving after Disconnect are dropped.
  if (id != outlook::DISPID_Click || !Connected()) return;
  try {
    if (!OwnWindowIsActive()) return;  // before CanInvoke: a refusal is said once
    if (!CanInvoke()) return;
    // The first argument is the clicked control; the tag check reads its Tag.
    com::ComPtr<IDispatch> control = args.Count() > 0 ? args.Dispatch(0) : nullptr;
    // S_FALSE (another window's control) and failures alike end the click without a word.
    if (OnInspectorInvoke(control.Get(), true) != S_OK) return;
    OnClick();
  } catch (const HrFailure& failure) {
    DiagLog().CommentNumber("CCmdBtn::OnInvoke: the command failed with 0x%lx", static_cast<long>(failure.code));
  } catch (const std::exception& e) {
    DiagLog().CommentText("CCmdBtn::OnInvoke: %s", e.what());
  } catch (...) {
    DiagLog().Comment("CCmdBtn::OnInvoke: the command failed");  // nothing reaches the host
  }
}

HRESULT CCmdBtn::OnInspectorInvoke(IDispatch* control, bool checkTag) {
  DiagLog().Comment("CCmdBtn::OnInspectorInvoke");
  // Explorer buttons need no item, so they answer S_OK at once.
  if (!inspector_) return S_OK;
  com::ComPtr<IDispatch> inspector;
  if (const HRESULT hr = GetProp(application_.Get(), "ActiveInspector", inspector); FAILED(hr)) return hr;
  DiagLog().Comment("Getting CurrentItem");
  // The item is fetched before the tag check and dropped again on a mismatch, so a click meant for
  // another button leaves no item behind.
  if (const HRESULT hr = GetProp(inspector.Get(), "CurrentItem", currentItem_); FAILED(hr)) return hr;
  if (checkTag) {
    std::string tag;
    // TagIt puts each new tag in front, so a shared control can carry several tags. This button
    // matches when its tag occurs anywhere in the control's Tag, such as "at1l;" in "at2l;at1l;".
    // An empty tag_ never matches.
    if (tag_.empty() || FAILED(GetProp(control, "Tag", tag)) || tag.find(tag_) == std::string::npos) {
      currentItem_.Reset();
      return S_FALSE;  // not this button's click
    }
  }
  if (saveItem_) {
    DiagLog().Comment("Saving Item");
    // The item is saved before its recipients are fetched; a failure of either step ends the
    // click.
    if (const HRESULT hr = CallMethod(currentItem_.Get(), "Save"); FAILED(hr)) return hr;
  }
  if (fetchRecipients_) {
    DiagLog().Comment("Fetching Item Recipeints");
    if (const HRESULT hr = GetProp(currentItem_.Get(), "Recipients", recipients_); FAILED(hr)) return hr;
    DiagLog().Comment("Resolving Item Recipeints");
    com::Variant resolved;
    if (const HRESULT hr = CallMethod(recipients_.Get(), "ResolveAll", {}, &resolved); FAILED(hr)) return hr;
    allResolved_ = resolved.AsBool();
  }
  return S_OK;
}

HRESULT CCmdBtn::TagIt(IDispatch* control) {
  DiagLog().Comment("CCmdBtn::TagIt");
  std::string old;
  // If the read fails, old stays empty and the Tag becomes this button's tag alone.
  GetProp(control, "Tag", old);
  const HRESULT hr = PutProp(control, "Tag", com::Variant(tag_ + old));
  if (FAILED(hr)) DiagLog().CommentNumber("CCmdBtn::TagIt: the Tag could not be written (0x%lx)", static_cast<long>(hr));
  return hr;
}

HRESULT CCmdBtn::PasteFace(IDispatch* control) {
  CClipBack saved;  // the user's clipboard comes back however this ends
  if (!PutFaceOnClipboard(LoadButtonBitmap(look_.faceBitmap))) return E_FAIL;
  const HRESULT hr = CallMethod(control, "PasteFace");
  // A failed restore turns a successful paste into E_FAIL; a failed paste keeps its own error. The
  // destructor's Restore then finds the work already done.
  return saved.Restore() ? hr : (FAILED(hr) ? hr : E_FAIL);
}

HRESULT CCmdBtn::DressControl(IDispatch* control, bool throughClipboard) {
  if (const HRESULT hr = PutProp(control, "Caption", com::Variant(ResText(look_.captionId))); FAILED(hr)) return hr;
  if (const HRESULT hr = PutProp(control, "Style", com::Variant(msoButtonIconAndCaption)); FAILED(hr)) return hr;
  if (!tag_.empty())
    if (const HRESULT hr = PutProp(control, "Tag", com::Variant(tag_)); FAILED(hr)) return hr;
  if (throughClipboard) {
    if (const HRESULT hr = PasteFace(control); FAILED(hr)) return hr;
  } else {
    auto face = com::Make<CButtonPicture>(look_.faceBitmap);
    auto mask = com::Make<CButtonPicture>(look_.maskBitmap);
    // An unknown bitmap number gives an empty picture; Caption, Style and Tag are already set by
    // then, but Picture and Mask are not.
    if (!face->Valid() || !mask->Valid()) return E_FAIL;
    // The button keeps its own reference to each picture for as long as it lives.
    facePicture_ = com::ComPtr<IDispatch>(face.Get());
    maskPicture_ = com::ComPtr<IDispatch>(mask.Get());
    if (const HRESULT hr = PutProp(control, "Picture", com::Variant(facePicture_)); FAILED(hr)) return hr;
    if (const HRESULT hr = PutProp(control, "Mask", com::Variant(maskPicture_)); FAILED(hr)) return hr;
  }
  return PutProp(control, "Visible", com::Variant(true));
}
