#pragma once
// The identity of one mail recipient while the send command reads it: first, last and full
// name (two more texts are kept for the wizard and unused here).
#include <string>

class CRecipID {
 public:
  // The full name becomes `text` (nothing happens for no text). Unless first and last name
  // are both set already, the names are taken from it: "Last, First" is turned round into
  // "First Last"; "First Last..." splits at the first blank (the full name stays); a single
  // word leaves them empty.
  void SetFullName(const std::string& text);
  bool HasAllNames() const { return !FirstName.empty() && !LastName.empty() && !FullName.empty(); }

  std::string FirstName, LastName, FullName;
  std::string Spare1, Spare2;
};
