#pragma once
// What the Blueprint Editor works on, without a window: the library, the blueprint chosen in
// it, the working copy the controls show and Save writes, and the rules every command follows
// (names that stay inside the library folder, participants kept numbered 1..n, form fields
// owned only by participants that exist).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/bluepers.h"
#include "model/blueprint.h"
#include "platform/win/hresult.h"

class CBlueEditor {
 public:
  // What a command asks or tells the person at the screen.
  struct Prompts {
    std::function<bool(const std::string& question)> ask;  // Yes or No
  };

  CBlueEditor();
  ~CBlueEditor();

  // Loads the library from the blueprint folder. A file that cannot be read is left out;
  // `Problem` says which.
  void LoadLibrary(const std::string& folder = {});
  // The blueprints the Blueprint list offers: a name and at least one document.
  std::vector<CBlueprint*> Offered();

  // The working copy becomes a full copy of `entry` (or nothing); not modified.
  void Select(CBlueprint* entry);
  CBlueprint* Selected() const { return selected_; }
  CBlueprint* Working() const { return working_.get(); }
  bool Modified() const { return modified_; }
  void MarkModified() { modified_ = selected_ != nullptr; }

  // Writes the working copy into the blueprint folder, then copies it back into the library
  // entry, whose path becomes the written file. A file of that name that is not the entry's
  // own is replaced only after `prompts.ask` said Yes (S_FALSE when it said No).
  HRESULT Save(const Prompts& prompts);
  // A new library entry, selected; the caller displays and saves it.
  CBlueprint& AddNew(std::unique_ptr<CBlueprint> blueprint);
  // Reads a blueprint file from anywhere into a new entry, selected and marked modified (it is
  // not in the library folder until saved). The library stays as it was on failure.
  HRESULT Import(const std::string& path);
  // Deletes the selected entry and its file in the library folder (never a file elsewhere: an
  // imported blueprint's own file stays). Nothing is removed when the file cannot be.
  HRESULT DeleteSelected();

  // The working copy's participants that are shown and saved, in sequence order.
  std::vector<CRecip*> Participants() const;
  // Appends a participant with the next sequence number.
  CRecip& AddParticipant(std::unique_ptr<CRecip> participant);
  // Leaves the participant out of the blueprint: the others are numbered 1..n again, and the
  // fields it owned go to the default owner (the first participant that is not the sender).
  void DeleteParticipant(CRecip& participant);
  // Swaps the participant's place with its neighbour (-1 up, +1 down); false at an end.
  bool MoveParticipant(CRecip& participant, int direction);

  // The owner choices of form fields: the participants' roles, "Sender" when none is the
  // sender; and the owner a new field gets (empty without participants).
  std::vector<std::string> OwnerChoices() const;
  std::string DefaultOwner() const;
  // Puts fields found in a PDF into the document: a field already there by that name keeps its
  // owner, a new one gets `owner`; fields no longer in the PDF go. Choices are refreshed.
  void TakeFields(CeDoc& document, CKeywordList found, const std::string& owner);
  // Every field's choices from the current participants.
  void RefreshChoices();

  // Why a name cannot be a blueprint's (a file name in the library folder, not yet used by
  // another entry); empty when it can.
  std::string BlueprintNameProblem(const std::string& name, const CBlueprint* except = nullptr) const;
  // Why a name cannot be a new participant's role (the choices are joined by ";"); empty when
  // it can.
  std::string RoleNameProblem(const std::string& name) const;

  CBluepers Library;
  std::string Problem;  // what the last failed command said

 private:
  void Renumber();

  CBlueprint* selected_ = nullptr;
  std::unique_ptr<CBlueprint> working_;
  bool modified_ = false;
};
