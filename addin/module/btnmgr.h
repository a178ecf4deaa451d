#pragma once
// The button manager: the ribbon's callbacks by name, each a fresh command object for one click.
#include <string_view>

#include "addin/host/dispatchobject.h"

class CBtnMgr {
 public:
  explicit CBtnMgr(com::ComPtr<IDispatch> application) : application_(std::move(application)) {}

  // The callback's entry (dispatch id, number of arguments, name); null when it is none.
  static const CEventEntry* Find(std::string_view name);
  static const CEventEntry* Find(DISPID id);

  // Runs the command of a callback; any other name does nothing.
  HRESULT Command(std::string_view name);

 private:
  com::ComPtr<IDispatch> application_;
};
