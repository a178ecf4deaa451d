#pragma once
// The add-in's Office command bars (mail clients before the ribbon): a bar named "Attestra" in a
// compose window with the send button, and one in the main window with the sync button, shown in
// task and contact folders. CCmdBarState is where the user left the main window's bar.
#include <memory>
#include <string>
#include <vector>

#include "addin/host/cmdbtn.h"

struct CCmdBarState {
  long Top = -1, Left = -1, Position = -1, RowIndex = -1;
  bool Placed = false;  // all four places were stored
  bool Visible = true;  // hidden only when "CmdBarVisible" says 0

  // From the settings: the place when all four keys are there, the visibility on its own.
  void Read();
};

class CCmdBar {
 public:
  CCmdBar() = default;
  ~CCmdBar();
  CCmdBar(const CCmdBar&) = delete;
  CCmdBar& operator=(const CCmdBar&) = delete;

  // The window's bar of that name, added (at the top, temporary) when it has none.
  // E_INVALIDARG for no window or no name, E_FAIL when the bar cannot be added.
  HRESULT Create(IDispatch* hostWindow, const std::string& name);
  // Adds the button's control (or tags the one already there), dressed and with its Click sink
  // connected. `version` is the mail client's major version: below "11" the face is pasted.
  HRESULT AddButton(com::ComPtr<CCmdBtn> button, bool inspector, const std::string& version);
  // The stored place, then hidden until a folder asks for it.
  HRESULT Render(const CCmdBarState& state);
  // The bar's (or, with a caption, one control's) visibility.
  HRESULT SetVisibility(const std::string& caption, bool visible);
  // Disconnects every button's Click sink (the compose window's item closed).
  void DisconnectButtons();
  // Deletes the bar from the window and lets its buttons go.
  void Destroy();

  IDispatch* Bar() const { return bar_.Get(); }
  const std::vector<com::ComPtr<CCmdBtn>>& Buttons() const { return buttons_; }

 private:
  com::ComPtr<IDispatch> host_, bar_;
  std::string name_;
  std::vector<com::ComPtr<CCmdBtn>> buttons_;
};
