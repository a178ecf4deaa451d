#pragma once
// The add-in's command buttons ("Attestra-It" in a compose window, "AttestraSync-It" in the
// explorer): a sink of an Office button's Click that checks the click is this button's, fetches
// the compose window's item (saved, its recipients resolved) and runs the command; and how a
// freshly added Office control is dressed (caption, style, tag, picture) and tagged.
#include <cstdint>
#include <string>

#include "addin/host/dispatchobject.h"
#include "foundation/dispatcher.h"

class CCmdBtn : public CEventHandler, public CDispatcher {
 public:
  struct Look {
    int captionId = 0;                // string-table text on the button
    int faceBitmap = 0, maskBitmap = 0;
  };

  CCmdBtn(com::ComPtr<IDispatch> application, Look look, bool inspector);

  const IID& SourceIID() const override;

  // The window whose bar holds the button (an inspector or an explorer), and the tag that tells
  // its controls from other windows' ("at0l;").
  void SetHostWindow(com::ComPtr<IDispatch> window) { hostWindow_ = std::move(window); }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  const std::string& Tag() const { return tag_; }
  int CaptionId() const { return look_.captionId; }
  void SetSaveItem(bool on) { saveItem_ = on; }
  void SetFetchRecipients(bool on) { fetchRecipients_ = on; }

  // A new control: Caption, Style 3 (icon and caption), Tag, the picture (Picture and Mask, or
  // pasted through the clipboard, whose contents are the same afterwards whatever happens),
  // Visible. The first failure ends it.
  HRESULT DressControl(IDispatch* control, bool throughClipboard);
  // The control's Tag becomes this button's tag followed by its old one.
  HRESULT TagIt(IDispatch* control);

  // A ribbon button's click: the compose window's item fetched (without a tag to check; a
  // failure ends it), then the command. The bar's offline check is not asked on this road.
  void Click() {
    if (OnInspectorInvoke(nullptr, false) == 0) OnClick();
  }

  // Of the last click: the compose window's item and whether all its recipients resolved.
  IDispatch* CurrentItem() const { return currentItem_.Get(); }
  bool AllResolved() const { return allResolved_; }

 protected:
  ~CCmdBtn() override;

  // Asked before a click is handled; false stops it (the command says why).
  virtual bool CanInvoke() { return true; }
  virtual void OnClick() = 0;
  // Tells the user what went wrong (the command's window shows it; here it is logged).
  virtual void ShowError(const std::string& text);
  // Whether Outlook works offline; `tell`: say so (text 9055).
  bool IsOffline(bool tell);

  void OnInvoke(DISPID id, com::DispParams& args) override;
  // For a compose-window button: the active inspector's item, when the control's tag is this
  // button's; saved and its recipients resolved as the flags say. 0, or non-zero when the
  // click is not for this button or the item could not be had.
  HRESULT OnInspectorInvoke(IDispatch* control, bool checkTag);
  IDispatch* Application() const { return application_.Get(); }

 private:
  bool OwnWindowIsActive();
  HRESULT PasteFace(IDispatch* control);

  com::ComPtr<IDispatch> application_;
  Look look_;
  bool inspector_;
  bool saveItem_ = true, fetchRecipients_ = true, allResolved_ = false;
  com::ComPtr<IDispatch> hostWindow_, currentItem_, recipients_;
  com::ComPtr<IDispatch> facePicture_, maskPicture_;
  std::string tag_;
};
