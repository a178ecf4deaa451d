#pragma once
// The recipients of the send wizard as rows: each recipient's name checked against the names
// the service knows for the address, the name chosen or typed by the user, and the roles of
// the governing blueprint or template assigned (one recipient per role). The page shows these
// rules (addin/wizard/ui/pgrecips.h); they hold no window.
#include <string>

#include "model/recipient.h"
#include "model/role.h"

// How far a recipient's name was checked (CRecip::LookupStatus).
namespace lookup {
inline constexpr int kNotLooked = 0;  // not yet (or the look-ups stopped before it)
inline constexpr int kOneName = 1;    // the service knows exactly one name; it was taken
inline constexpr int kChoose = 2;     // several candidates: the user must choose
inline constexpr int kTypeName = 3;   // a full name must be typed
inline constexpr int kChosen = 4;     // chosen or typed among candidates
inline constexpr int kAccepted = 5;   // the name stands as it is
}  // namespace lookup

// The service's answer about the recipient's address (its Candidates and Reserved) decides
// its status; a name that needs a choice or a typed name shows the matching prompt.
void AbsorbLookup(CRecip& recipient);

// What a click on the name cell offers.
enum class NameEditor { None, Choices, Text };
// `lookupsStopped`: the look-ups ended early (a failed request); a row left unchecked may then
// take a typed name, or Next would stay off for ever.
NameEditor NameEditorFor(const CRecip& recipient, bool lookupsStopped);
// The choices of the name cell: the candidates ("<enter new name>" among them).
const std::vector<std::string>& NameChoices(const CRecip& recipient);

// The end of an edit of the name cell with `text`.
enum class NameEdit {
  Refused,  // a prompt, or a blank name: the cell keeps its text
  TypeNew,  // "<enter new name>": a text editor opens on the cell
  Taken,    // the name is the recipient's now
};
NameEdit EndNameEdit(CRecip& recipient, const std::string& text);

// The role's settings become the recipient's: its name, its ID as the routing order, its access
// code, its ID check and its type. Outside a broadcast, whoever held the role before loses it;
// then, when exactly one recipient has no role and exactly one role has nobody, they pair up.
void AssignRole(CRecipList& recipients, CRecip& recipient, const CRole& role, const CRoleList& roles,
                bool broadcasting);
// No role: "<click to select role>" is shown, routing order 0, no access code, no ID check, no
// type of its own.
void ClearRole(CRecip& recipient);
// The pairing of AssignRole on its own.
void PairLastRole(CRecipList& recipients, const CRoleList& roles);

// Recipients without a routing order get the smallest order from 1 up that no other has.
void NumberUnordered(CRecipList& recipients);

// A row lets the wizard go on: its name is settled; with a governing definition it has a role;
// in a broadcast with a role, a common recipient does not hold the broadcast role.
bool RowComplete(const CRecip& recipient, bool governed, bool broadcasting, const std::string& broadcastRole);
