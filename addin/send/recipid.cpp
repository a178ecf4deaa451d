/*
 * Derives first and last names for a CRecipID from a full-name text.
 */
#include "addin/send/recipid.h"

void CRecipID::SetFullName(const std::string& text) {
  if (text.empty()) return;
  FullName = text;
  if (!FirstName.empty() && !LastName.empty()) return;
  if (const auto comma = text.find(", "); comma != std::string::npos) {
    LastName = text.substr(0, comma);
    FirstName = text.substr(comma + 2);
    // Example: "Lee, Ann" gives LastName "Lee", FirstName "Ann" and FullName "Ann Lee".
    FullName = FirstName + " " + LastName;
  } else if (const auto blank = text.find(' '); blank != std::string::npos) {
    FirstName = text.substr(0, blank);
    LastName = text.substr(blank + 1);
  }
}
