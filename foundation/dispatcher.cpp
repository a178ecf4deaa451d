/*
 * Reads, writes and calls members of automation objects by name, and keeps the mail item's custom
 * user properties on top of those calls. Each public method runs its body inside Guarded, where a
 * null object raises E_POINTER, a failed member call logs the member's name before raising its
 * code, and an object result that is none raises E_NOINTERFACE. The user-property methods share
 * FindUserProp, which also returns the item's UserProperties collection so that SetUserValue can
 * add the property through it when Find gives nothing. GetParentWindow turns the active explorer's
 * or inspector's caption into a top-level window handle, and falls back to the desktop.
 */
#include "foundation/dispatcher.h"

#include <string>

#include "foundation/guard.h"

namespace {

using com::ComPtr;
using com::Variant;

// Type codes passed as the second argument of UserProperties.Add.
constexpr int kUserPropText = 1;   // olText
constexpr int kUserPropYesNo = 6;  // olYesNo

// A failed member call raises its code; the log names the member, which the code alone does not.
void CheckMember(HRESULT hr, std::string_view member) {
  // The name is logged before Raise, so the log shows which member failed next to the code the
  // guarded method reports.
  if (FAILED(hr)) {
    DiagLog().CommentText("Member: %s", std::string(member).c_str());
    Raise(hr);
  }
}

// A value that must be an object; "Nothing" and other values count as absent.
ComPtr<IDispatch> ObjectOf(const Variant& value) {
  ComPtr<IDispatch> object;
  // A failed conversion and a null pointer are handled alike. A property holding Nothing therefore
  // reads as a failure, never as a null success.
  if (FAILED(value.ToDispatch(object)) || !object) Raise(E_NOINTERFACE);
  return object;
}

// The item's UserProperties collection and the named custom property in it (null when absent).
ComPtr<IDispatch> FindUserProp(IDispatch* item, std::string_view name, ComPtr<IDispatch>& props) {
  // This runs inside the caller's guarded body, so a null item ends that call with E_POINTER.
  CheckTrue(item != nullptr, E_POINTER);
  Check(CDispatcher::GetProp(item, "UserProperties", props));
  Variant found;
  // A failed Find is taken as "not there": adding is the remedy either way.
  if (FAILED(CDispatcher::CallMethod(props.Get(), "Find", {Variant(name), Variant(true)}, &found))) return nullptr;
  ComPtr<IDispatch> prop;
  // A result that is not an object gives null here, the same answer as a failed Find.
  if (FAILED(found.ToDispatch(prop))) return nullptr;
  return prop;
}

// Finds or adds the property, sets its Value, then saves when asked. Any failing step raises, so
// S_OK is returned only when every step succeeded.
HRESULT SetUserValue(IDispatch* item, std::string_view name, const Variant& value, int type, bool addToFolderFields,
                     bool save) {
  ComPtr<IDispatch> props;
  ComPtr<IDispatch> prop = FindUserProp(item, name, props);
  if (!prop) {
    Variant added;
    // The arguments are name, type code and whether the field is also added to the folder.
    HRESULT hr = CDispatcher::CallMethod(props.Get(), "Add", {Variant(name), Variant(type), Variant(addToFolderFields)},
                                         &added);
    // Some folders refuse new fields; the property can still live on the item alone.
    if (FAILED(hr) && addToFolderFields)
      hr = CDispatcher::CallMethod(props.Get(), "Add", {Variant(name), Variant(type), Variant(false)}, &added);
    // Whatever the second try returned is final here. The retry runs only when the first try asked
    // for folder fields.
    Check(hr);
    // Add's result must be an object, or the call fails with E_NOINTERFACE.
    prop = ObjectOf(added);
  }
  // Text and yes/no values are not objects, so PutProp sets them by value.
  Check(CDispatcher::PutProp(prop.Get(), "Value", value));
  if (save) Check(CDispatcher::CallMethod(item, "Save"));
  return S_OK;
}

}  // namespace

// The only read that takes any value unconverted, Nothing and other non-objects included.
HRESULT CDispatcher::GetProp(IDispatch* obj, std::string_view name, Variant& out) {
  return Guarded("CDispatcher::GetProp", [&] {
    CheckTrue(obj != nullptr, E_POINTER);
    CheckMember(com::GetProperty(obj, name, out), name);
  });
}

HRESULT CDispatcher::GetProp(IDispatch* obj, std::string_view name, ComPtr<IDispatch>& out) {
  out.Reset();  // a failed read leaves no stale object behind
  return Guarded("CDispatcher::GetProp", [&] {
    CheckTrue(obj != nullptr, E_POINTER);
    Variant value;
    CheckMember(com::GetProperty(obj, name, value), name);
    out = ObjectOf(value);
  });
}

// The result is moved into out only after the conversion succeeds. On failure out keeps what it
// held, unlike the object reads, which clear it.
HRESULT CDispatcher::GetProp(IDispatch* obj, std::string_view name, std::string& out) {
  return Guarded("CDispatcher::GetProp", [&] {
    CheckTrue(obj != nullptr, E_POINTER);
    Variant value;
    CheckMember(com::GetProperty(obj, name, value), name);
    std::string text;
    Check(value.ToText(text));
    out = std::move(text);
  });
}

// The conversion writes straight into out, so what a failed conversion leaves there depends on
// Variant::ToInt.
HRESULT CDispatcher::GetProp(IDispatch* obj, std::string_view name, std::int32_t& out) {
  return Guarded("CDispatcher::GetProp", [&] {
    CheckTrue(obj != nullptr, E_POINTER);
    Variant value;
    CheckMember(com::GetProperty(obj, name, value), name);
    Check(value.ToInt(out));
  });
}

HRESULT CDispatcher::GetProp(IDispatch* obj, std::string_view name, bool& out) {
  return Guarded("CDispatcher::GetProp", [&] {
    CheckTrue(obj != nullptr, E_POINTER);
    Variant value;
    CheckMember(com::GetProperty(obj, name, value), name);
    Check(value.ToBool(out));
  });
}

HRESULT CDispatcher::PutProp(IDispatch* obj, std::string_view name, const Variant& value) {
  return Guarded("CDispatcher::PutProp", [&] {
    CheckTrue(obj != nullptr, E_POINTER);
    // Because hr starts as E_FAIL, a non-object value goes straight to the by-value put. An object
    // value reaches it only after the by-reference put failed.
    HRESULT hr = E_FAIL;
    if (value.IsObject()) hr = com::PutProperty(obj, name, value, DISPATCH_PROPERTYPUTREF);
    if (FAILED(hr)) hr = com::PutProperty(obj, name, value, DISPATCH_PROPERTYPUT);
    CheckMember(hr, name);
  });
}

HRESULT CDispatcher::CallMethod(IDispatch* obj, std::string_view name, const std::vector<Variant>& args,
                                Variant* result) {
  return Guarded("CDispatcher::CallMethod", [&] {
    CheckTrue(obj != nullptr, E_POINTER);
    CheckMember(com::CallMethod(obj, name, com::DispParams(args), result), name);
  });
}

HRESULT CDispatcher::CallMethod(IDispatch* obj, std::string_view name, const std::vector<Variant>& args,
                                ComPtr<IDispatch>& result) {
  // Cleared before the guarded body, so any failure, the null-object check included, leaves result
  // null.
  result.Reset();
  return Guarded("CDispatcher::CallMethod", [&] {
    CheckTrue(obj != nullptr, E_POINTER);
    Variant value;
    CheckMember(com::CallMethod(obj, name, com::DispParams(args), &value), name);
    result = ObjectOf(value);
  });
}

HRESULT CDispatcher::SetUserProp(IDispatch* item, std::string_view name, std::string_view text,
                                 bool addToFolderFields, bool save) {
  return Guarded("CDispatcher::SetUserProp", [&] {
    return SetUserValue(item, name, Variant(text), kUserPropText, addToFolderFields, save);
  });
}

HRESULT CDispatcher::SetUserFlag(IDispatch* item, std::string_view name, bool value, bool addToFolderFields,
                                 bool save) {
  return Guarded("CDispatcher::SetUserFlag", [&] {
    return SetUserValue(item, name, Variant(value), kUserPropYesNo, addToFolderFields, save);
  });
}

HRESULT CDispatcher::GetUserProp(IDispatch* item, std::string_view name, std::string& out) {
  return Guarded("CDispatcher::GetUserProp", [&] {
    ComPtr<IDispatch> props;
    ComPtr<IDispatch> prop = FindUserProp(item, name, props);
    // A missing property is E_FAIL, not an empty string.
    CheckTrue(static_cast<bool>(prop), E_FAIL);
    Variant value;
    // The Variant read accepts a value of any type; the conversion to text follows here.
    Check(GetProp(prop.Get(), "Value", value));
    std::string text;
    Check(value.ToText(text));
    out = std::move(text);
  });
}

HRESULT CDispatcher::RemoveUserProp(IDispatch* item, std::string_view name, bool save) {
  return Guarded("CDispatcher::RemoveUserProp", [&] {
    ComPtr<IDispatch> props;
    ComPtr<IDispatch> prop = FindUserProp(item, name, props);
    // Nothing to delete means no Save either, and the call still returns S_OK.
    if (!prop) return;
    Check(CallMethod(prop.Get(), "Delete"));
    if (save) Check(CallMethod(item, "Save"));
  });
}

namespace {

// The caption of the application's active window of that kind, or empty.
std::string ActiveCaption(IDispatch* application, const char* which, const char* log) {
  // Any failure gives an empty caption: no active window of that kind, Nothing, or an unreadable
  // caption. GetParentWindow reads empty as "no window". The log line is written only once the
  // window object was found.
  ComPtr<IDispatch> window;
  std::string caption;
  if (FAILED(CDispatcher::GetProp(application, which, window))) return {};
  DiagLog().Comment(log);
  if (FAILED(CDispatcher::GetProp(window.Get(), "Caption", caption))) return {};
  return caption;
}

}  // namespace

win::HWND CDispatcher::GetParentWindow(IDispatch* application, int preference) {
  std::string caption;
  switch (preference) {
    case kExplorer:
      DiagLog().Comment("Explorer is preferred");
      caption = ActiveCaption(application, "ActiveExplorer", "Getting Explorer Caption");
      break;
    case kInspector:
      DiagLog().Comment("Active Inspector is preferred");
      caption = ActiveCaption(application, "ActiveInspector", "Getting Inspector Caption");
      break;
    case kEither:
      DiagLog().Comment("Either window is preferred");
      DiagLog().Comment("Fetching Active Inspector");
      caption = ActiveCaption(application, "ActiveInspector", "Getting Inspector Caption");
      // The inspector's caption is kept only when a window of that class with that caption exists.
      // For example, an inspector whose window cannot be found by its caption falls through to the
      // explorer.
      if (caption.empty() || !win::FindWindow("rctrl_renwnd32", caption)) {
        DiagLog().Comment("Fetching Active Explorer");
        caption = ActiveCaption(application, "ActiveExplorer", "Getting Explorer Caption");
      }
      break;
    default:
      break;
  }
  // An unknown preference leaves the caption empty, so the handle stays 0 and the desktop is
  // returned.
  win::HWND window = 0;
  if (!caption.empty()) {
    DiagLog().CommentText("Caption: %s", caption.c_str());
    window = win::FindWindow("rctrl_renwnd32", caption);
  }
  // The handle is checked again even when FindWindow found it.
  if (!window || !win::IsWindow(window)) {
    DiagLog().Comment("Invalid Window Handle - Deferring to Desktop");
    return win::GetDesktopWindow();
  }
  return window;
}
