#pragma once
// Blueprints passed on by mail: a mail with the fixed subject and one blueprint attached (plain
// ".xml", or ".vlr" enciphered with the "CryptoKey" setting) arriving in the Inbox is offered
// for import into the blueprint library. The mail itself stays as it is.
#include <functional>
#include <string>

#include "platform/com/dispatch.h"

class CBlueprint;
class TempFile;

class CBlueprintImport {
 public:
  struct Prompts {
    std::function<bool(const std::string& question)> ask;  // Yes or No
    std::function<void(const std::string& text)> tell;     // what went wrong
  };
  explicit CBlueprintImport(Prompts prompts) : prompts_(std::move(prompts)) {}

  // S_OK when the mail carried a blueprint and the user decided (imported, or declined);
  // S_FALSE for a mail that is no blueprint mail (nothing is said); a failure otherwise (said
  // when it concerns the library: a name that leads out of it, a copy that could not be
  // written).
  HRESULT OnItemChange(IDispatch* item);

 private:
  // The attachment saved (and deciphered) into `file`, and read into `blueprint`.
  HRESULT Extract(IDispatch* item, CBlueprint& blueprint, TempFile& file);
  HRESULT CopyIntoLibrary(const std::string& source, const std::string& target);

  Prompts prompts_;
};
