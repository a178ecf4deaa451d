#pragma once
// The button manager: the ribbon's callbacks by name, each a fresh command object for one click.
#include <string_view>

#include "addin/host/dispatchobject.h"

class CBtnMgr {
 public:
  explicit CBtnMgr(com::ComPtr<IDispatch> application) : application_(std::move(application)) {}

  // The callbacks' table (dispatch id, number of arguments, name).
  static const CEventEntry* Table();

  // Runs the command of a callback; any other name does nothing.
  HRESULT Command(std::string_view name);

 private:
  com::ComPtr<IDispatch> application_;
};
