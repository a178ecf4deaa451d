#pragma once
// The form fields of a PDF, asked of the PDF viewer through its automation objects (called by
// fixed dispatch ids): each named field becomes a keyword row (name, value, required, editable,
// type) for the blueprint document it belongs to.
#include <string>

#include "model/keywordvalue.h"
#include "platform/win/hresult.h"

class CAcrobative {
 public:
  // S_OK with the fields in `Fields` (none for a PDF without a form); E_INVALIDARG without a
  // path or title, or for a file whose extension is not "pdf" (any letter case); another
  // failure when the viewer cannot open or walk the file, with `Failure` saying so.
  HRESULT FindFields(const std::string& path, const std::string& title);

  CKeywordList Fields;  // owned until handed to the document
  std::string Failure;  // why the last search found nothing, for the person
};
