/*
 * Holds the rules for the send wizard's recipient rows, apart from any window. AbsorbLookup turns
 * the service's candidate names into a LookupStatus and a prompt. NameEditorFor and EndNameEdit
 * then drive the name cell from that status, and RowComplete reads it back to decide whether the
 * row is settled. AssignRole moves a role from its previous holder to the new one and may pair the
 * last free recipient with the last open role. NumberUnordered fills in missing routing orders.
 * The prompt texts that AbsorbLookup writes come from the string table, and EndNameEdit refuses
 * those same texts.
 */
#include "addin/wizard/recipientrows.h"

#include <algorithm>
#include <set>

#include "foundation/stringtable.h"

namespace {

// Any '@' marks the name as an address rather than a full name.
bool LooksLikeAddress(const std::string& name) { return name.find('@') != std::string::npos; }

bool IsCandidate(const CRecip& r, const std::string& name) {
  return std::find(r.Candidates.begin(), r.Candidates.end(), name) != r.Candidates.end();
}

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

void AbsorbLookup(CRecip& r) {
  std::size_t n = r.Candidates.size();
  // Unless the address is reserved, "<enter new name>" is appended as the last choice and counted
  // in n. EndNameEdit relies on it staying last; a reserved address keeps only its own candidates.
  if (n > 0 && !r.Reserved) {
    r.Candidates.push_back(ResText(ids::kEnterNewName));
    ++n;
  }
  if (n == 0) {
    // With no candidates, a real name stands, while an empty or address-like name is replaced by
    // the "enter full name" prompt.
    if (r.Name.empty() || LooksLikeAddress(r.Name)) {
      r.LookupStatus = lookup::kTypeName;
      r.Name = ResText(ids::kEnterFullName);
    } else {
      r.LookupStatus = lookup::kAccepted;
    }
  } else if (n == 1) {  // only a reserved address has a single candidate here
    r.LookupStatus = lookup::kOneName;
    r.Name = r.Candidates.front();
  } else if (!r.Name.empty() && !LooksLikeAddress(r.Name) && IsCandidate(r, r.Name)) {
    r.LookupStatus = lookup::kChosen;
  } else {
    r.LookupStatus = lookup::kChoose;
    r.Name = ResText(ids::kSelectName);
  }
}

NameEditor NameEditorFor(const CRecip& r, bool lookupsStopped) {
  switch (r.LookupStatus) {
    case lookup::kChoose:
    case lookup::kChosen:
      return NameEditor::Choices;
    case lookup::kTypeName:
    case lookup::kAccepted:
      return NameEditor::Text;
    case lookup::kNotLooked:
      // While look-ups may still answer for an unchecked row, it gets no editor.
      return lookupsStopped ? NameEditor::Text : NameEditor::None;
    default:
      return NameEditor::None;
  }
}

const std::vector<std::string>& NameChoices(const CRecip& r) { return r.Candidates; }

NameEdit EndNameEdit(CRecip& r, const std::string& text) {
  // Prompts and blank text are refused before anything changes, so a prompt left in the cell never
  // becomes the recipient's name.
  if (text == ResText(ids::kEnterFullName) || text == ResText(ids::kSelectName) || Blank(text)) return NameEdit::Refused;
  if (text == ResText(ids::kEnterNewName)) {
    r.LookupStatus = lookup::kTypeName;
    return NameEdit::TypeNew;
  }
  r.Name = text;
  switch (r.LookupStatus) {
    case lookup::kChoose:
      r.LookupStatus = lookup::kChosen;
      break;
    case lookup::kTypeName:
      // A typed name is accepted as it stands for a reserved address, when there are fewer than
      // two candidates, or when it matches a candidate. Otherwise it joins the choices: for
      // example, [A, B, <enter new name>] becomes [A, B, typed, <enter new name>].
      if (r.Reserved || r.Candidates.size() < 2 || IsCandidate(r, text)) {
        r.LookupStatus = lookup::kAccepted;
      } else {
        r.Candidates.insert(r.Candidates.end() - 1, text);  // before "<enter new name>"
        r.LookupStatus = lookup::kChosen;
      }
      break;
    case lookup::kNotLooked:  // typed after the look-ups stopped
      r.LookupStatus = lookup::kAccepted;
      break;
    default:
      break;
  }
  return NameEdit::Taken;
}

void ClearRole(CRecip& r) {
  r.Role.reset();
  r.RoleName.clear();
  // A routing order of "0" marks the row as unordered for OrderRows and NumberUnordered.
  r.RoutingOrder = "0";
  r.AccessCode.clear();
  r.IDCheck = ResText(ids::kNo);
  r.Type = "Signer";
}

void PairLastRole(CRecipList& recipients, const CRoleList& roles) {
  CRecip* free = nullptr;
  int freeCount = 0;
  // Counts the recipients with no role and the roles held by no recipient, keeping the last of
  // each seen.
  for (CRecip& r : recipients)
    if (r.RoleName.empty()) {
      free = &r;
      ++freeCount;
    }
  const CRole* open = nullptr;
  int openCount = 0;
  for (const CRole& role : roles) {
    const bool held = std::any_of(recipients.begin(), recipients.end(),
                                  [&](const CRecip& r) { return r.RoleName == role.RoleName; });
    if (!held) {
      open = &role;
      ++openCount;
    }
  }
  // Pairs only an unambiguous leftover. For example, with 3 recipients and 3 roles, two of them
  // assigned, the third recipient gets the third role.
  if (freeCount == 1 && openCount == 1) free->TakeRole(*open);
}

void AssignRole(CRecipList& recipients, CRecip& recipient, const CRole& role, const CRoleList& roles,
                bool broadcasting) {
  // In a broadcast, the role's ID becomes BroadcastOrder and only the role name is set; other
  // holders are not cleared and no pairing is done.
  if (broadcasting) {
    recipient.BroadcastOrder = std::atoi(role.ID.c_str());
    recipient.RoleName = role.RoleName;
    return;
  }
  for (CRecip& other : recipients)
    if (&other != &recipient && other.RoleName == role.RoleName) ClearRole(other);
  recipient.TakeRole(role);
  PairLastRole(recipients, roles);
}

void NumberUnordered(CRecipList& recipients) {
  std::set<int> taken;
  for (const CRecip& r : recipients)
    if (const int order = std::atoi(r.RoutingOrder.c_str()); order > 0) taken.insert(order);
  int next = 1;
  for (CRecip& r : recipients) {
    if (std::atoi(r.RoutingOrder.c_str()) > 0) continue;
    while (taken.count(next)) ++next;
    // Never numbers past the count of recipients; any rows left over keep their zero.
    if (next > static_cast<int>(recipients.size())) break;
    r.RoutingOrder = std::to_string(next);
    taken.insert(next);
  }
}

bool RowComplete(const CRecip& r, bool governed, bool broadcasting, const std::string& broadcastRole) {
  // Only these three statuses count as a settled name; kNotLooked, kChoose and kTypeName still
  // need the user.
  const bool named = r.LookupStatus == lookup::kOneName || r.LookupStatus == lookup::kChosen ||
                     r.LookupStatus == lookup::kAccepted;
  if (!named) return false;
  if (governed && r.RoleName.empty()) return false;
  // A common recipient holding the broadcast role keeps the row incomplete.
  if (broadcasting && !broadcastRole.empty() && r.BroadcastFixed && r.RoleName == broadcastRole) return false;
  return true;
}
