/*
 * Implements the editor's commands over the library, one selected entry and a working clone of it.
 * Select clones the entry; later edits change only the clone and mark it modified. Save writes the
 * clone, copies it back into the entry, and drops other entries that stood for the same file. The
 * participant commands keep Sequence and RoutingOrder numbered 1..n over recipients that are not
 * excluded, and they refresh every form field's owner choices afterwards. The name checks return
 * the text to show, or an empty text when the name can be used.
 */
#include "blue/blueeditor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/win/text.h"

namespace {

namespace fs = std::filesystem;

// An empty path never matches anything. With an error_code, fs::equivalent returns false instead
// of throwing, for example when either file does not exist.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

std::string Decimal(int n) { return std::to_string(n); }

// Only E_ACCESSDENIED gets words; any other code is shown in hex, so E_FAIL reads "error
// 0x80004005".
std::string Reason(HRESULT hr) {
  if (hr == E_ACCESSDENIED) return "the folder cannot be written";
  char text[40];
  std::snprintf(text, sizeof text, "error 0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

CBlueEditor::CBlueEditor() = default;
CBlueEditor::~CBlueEditor() = default;

void CBlueEditor::LoadLibrary(const std::string& folder) {
  // Selecting nothing first keeps selected_ and the working copy from referring to entries of the
  // list being reloaded.
  Select(nullptr);
  Library.LoadFolder(folder);
  // Problem is set only when a failure code and a path both came back; otherwise it is cleared.
  Problem = FAILED(Library.FailedCode) && !Library.FailedPath.empty()
                ? "The blueprint " + Library.FailedPath + " could not be read; it is left out."
                : std::string();
}

std::vector<CBlueprint*> CBlueEditor::Offered() {
  std::vector<CBlueprint*> out;
  for (CBlueprint& b : Library.Blueprints)
    if (!b.Name.empty() && !b.Documents.empty()) out.push_back(&b);
  return out;
}

void CBlueEditor::Select(CBlueprint* entry) {
  selected_ = entry;
  // The working copy is a clone, so edits leave the library entry untouched until Save copies them
  // back.
  working_ = entry ? entry->Clone() : nullptr;
  modified_ = false;
}

HRESULT CBlueEditor::Save(const Prompts& prompts) {
  Problem.clear();
  if (!selected_ || !working_) return E_UNEXPECTED;
  std::string path;
  // The path comes from the working copy's name, which may have changed since the entry was
  // loaded.
  if (FAILED(working_->LibraryPath(path))) {
    Problem = "The blueprint's name \"" + working_->Name + "\" cannot be a file name.";
    return E_INVALIDARG;
  }
  std::error_code ec;
  // The person is asked only when an existing file is not the entry's own. A new or imported entry
  // has an empty Path, so any existing file of that name leads to the question. Answering No
  // returns S_FALSE with nothing written.
  if (fs::exists(path, ec) && !SameFile(path, selected_->Path) &&
      !prompts.ask("A blueprint file named \"" + working_->Name +
                   ".xml\" is already in the library.\n\nWould you like to replace it?"))
    return S_FALSE;
  const HRESULT hr = working_->Save();
  if (FAILED(hr)) {
    Problem = "The blueprint could not be written to " + path + ": " + Reason(hr);
    return hr;
  }
  // The library entry is what the list shows and what comes back when chosen again.
  working_->Path = path;
  selected_->Assign(*working_);
  selected_->Path = path;
  // Another entry that stood for the replaced file is that file no more.
  Library.Blueprints.RemoveIf([&](const CBlueprint& b) { return &b != selected_ && SameFile(b.Path, path); });
  modified_ = false;
  return S_OK;
}

CBlueprint& CBlueEditor::AddNew(std::unique_ptr<CBlueprint> blueprint) {
  // The library owns the new entry; the pointer stays valid while the entry is in the list.
  CBlueprint* entry = Library.Blueprints.Append(std::move(blueprint));
  Select(entry);
  return *entry;
}

HRESULT CBlueEditor::Import(const std::string& path) {
  Problem.clear();
  auto blueprint = std::make_unique<CBlueprint>();
  const HRESULT hr = blueprint->Load(path);
  if (FAILED(hr)) {
    Problem = "The file " + path + " is not a blueprint that can be read.";
    return hr;
  }
  // Not the library's file until it is saved there.
  blueprint->Path.clear();
  AddNew(std::move(blueprint));
  // Set after AddNew, because Select inside it clears the flag.
  modified_ = true;
  return S_OK;
}

HRESULT CBlueEditor::DeleteSelected() {
  Problem.clear();
  if (!selected_) return E_UNEXPECTED;
  std::string path;
  // The file is deleted only when the entry's own path is the file in the library folder under the
  // entry's name. An imported entry, with an empty Path, therefore keeps its file.
  const bool inLibrary = SUCCEEDED(selected_->LibraryPath(path)) && SameFile(path, selected_->Path);
  if (inLibrary && ::unlink(path.c_str()) != 0) {
    Problem = "The blueprint file " + path + " could not be deleted: " + std::strerror(errno);
    return E_ACCESSDENIED;
  }
  // The selection is cleared before removal, so neither selected_ nor the working copy refers to
  // the removed entry.
  CBlueprint* doomed = selected_;
  Select(nullptr);
  Library.Blueprints.Remove(doomed);
  return S_OK;
}

std::vector<CRecip*> CBlueEditor::Participants() const {
  std::vector<CRecip*> out;
  if (!working_) return out;
  for (CRecip& r : working_->Recipients)
    if (!r.Excluded) out.push_back(&r);
  // A stable sort keeps recipients with equal sequence numbers in their list order.
  std::stable_sort(out.begin(), out.end(), [](const CRecip* a, const CRecip* b) { return a->Sequence < b->Sequence; });
  return out;
}

CRecip& CBlueEditor::AddParticipant(std::unique_ptr<CRecip> participant) {
  // The count is taken before appending: with three participants the new one gets Sequence 4 and
  // RoutingOrder "4".
  const int n = static_cast<int>(Participants().size()) + 1;
  participant->Sequence = n;
  participant->RoutingOrder = Decimal(n);
  CRecip& added = *working_->Recipients.Append(std::move(participant));
  // Refreshed so the new role appears among the owner choices of every field.
  RefreshChoices();
  MarkModified();
  return added;
}

void CBlueEditor::Renumber() {
  int n = 0;
  for (CRecip* r : Participants()) {
    r->Sequence = ++n;
    r->RoutingOrder = Decimal(n);
  }
}

void CBlueEditor::DeleteParticipant(CRecip& participant) {
  // The recipient is marked excluded rather than removed, which drops it from Participants and
  // from the numbering.
  participant.Excluded = 1;
  Renumber();
  const std::string owner = DefaultOwner();
  // The owner is computed after the exclusion, so the deleted role is never chosen. It may be
  // empty, and fields that role owned then get an empty owner.
  for (CeDoc& document : working_->Documents)
    for (CKeywordValue& field : document.Fields)
      if (field.Value == participant.RoleName) field.Value = owner;
  RefreshChoices();
  MarkModified();
}

bool CBlueEditor::MoveParticipant(CRecip& participant, int direction) {
  std::vector<CRecip*> list = Participants();
  const auto at = std::find(list.begin(), list.end(), &participant);
  if (at == list.end()) return false;
  // For example, the first participant moved with -1 gives to = -1, which returns false with
  // nothing changed.
  const std::ptrdiff_t to = (at - list.begin()) + direction;
  if (to < 0 || to >= static_cast<std::ptrdiff_t>(list.size())) return false;
  CRecip& other = *list[static_cast<std::size_t>(to)];
  // Swapping both numbering values is enough to move the pair, because Participants orders by
  // Sequence on its next call.
  std::swap(participant.Sequence, other.Sequence);
  std::swap(participant.RoutingOrder, other.RoutingOrder);
  MarkModified();
  return true;
}

std::vector<std::string> CBlueEditor::OwnerChoices() const {
  std::vector<std::string> out;
  bool sender = false;
  for (CRecip* r : Participants()) {
    out.push_back(r->RoleName);
    sender = sender || r->Sender;
  }
  // "Sender" is added once, at the end, when no participant is the sender: roles Signer and
  // Witness give Signer, Witness, Sender.
  if (!sender) out.push_back("Sender");
  return out;
}

std::string CBlueEditor::DefaultOwner() const {
  for (CRecip* r : Participants())
    if (!r->Sender) return r->RoleName;
  return {};
}

void CBlueEditor::TakeFields(CeDoc& document, CKeywordList found, const std::string& owner) {
  std::map<std::string, std::string> owners;
  // Each existing field's keyword maps to its current owner, so fields that survive in the PDF
  // keep it.
  for (const CKeywordValue& field : document.Fields) owners[field.Keyword] = field.Value;
  for (CKeywordValue& field : found) {
    const auto known = owners.find(field.Keyword);
    field.Value = known != owners.end() ? known->second : owner;
    // Every taken field becomes a "List" row, whatever kind the PDF reported.
    field.Kind = "List";
  }
  // After the swap the document holds only the found fields, so fields that are no longer in the
  // PDF are gone.
  document.Fields.Swap(found);
  RefreshChoices();
}

void CBlueEditor::RefreshChoices() {
  if (!working_) return;
  const std::vector<std::string> choices = OwnerChoices();
  for (CeDoc& document : working_->Documents)
    for (CKeywordValue& field : document.Fields) field.Choices = choices;
}

std::string CBlueEditor::BlueprintNameProblem(const std::string& name, const CBlueprint* except) const {
  if (name.empty()) return "Give the blueprint a name.";
  // These cases would point outside the library folder or into a subfolder of it.
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    return "A blueprint's name is a file name: it cannot hold \"/\" or \"\\\", nor be \".\" or \"..\".";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return "A blueprint's name cannot hold control characters.";
  for (const CBlueprint& b : Library.Blueprints)
    if (&b != except && b.Name.size() == name.size() && win::EqualsNoCase(b.Name, name))
      return "A blueprint named \"" + b.Name + "\" is already in the library.";
  return {};
}

std::string CBlueEditor::RoleNameProblem(const std::string& name) const {
  if (name.empty()) return "Give the participant a role.";
  // Forbidden because the owner choices are joined by ";".
  if (name.find(';') != std::string::npos) return "A role's name cannot hold \";\".";
  // Only shown participants are compared, ignoring case; the role of an excluded recipient can be
  // reused.
  for (CRecip* r : Participants())
    if (win::EqualsNoCase(r->RoleName, name)) return "A participant with the role \"" + r->RoleName + "\" is already there.";
  return {};
}
