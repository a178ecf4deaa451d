#pragma once
// The PDF viewer's automation objects, as a host program on a desktop with the viewer installed
// finds them: "AcroExch.App" (the viewer, kept out of sight), "AcroExch.AVDoc" (a document
// window) and "AFormAut.App" (the forms plug-in: the fields of the document open in the viewer).
// Here the viewer is qpdf, in process. Members are called by their fixed dispatch ids:
//
//   AcroExch.App     1 Exit()             2 Hide()
//   AcroExch.AVDoc   1 Open(path, title) -> bool      6 Close(noSave) -> bool
//   AFormAut.App     0 Fields -> collection (DISPID_NEWENUM: IEnumVARIANT of fields; Count)
//   a field          0 Name  1 DefaultValue  4 Type  5 IsReadOnly  6 IsRequired  13 Value
//
// A field's Name is its fully qualified name; a field with several widgets (a radio group, a
// text shown on two pages) comes once. Type is "text", "checkbox", "radiobutton", "button",
// "combobox", "listbox" or "signature". The values are the field's own /V and /DV, inherited
// from its parents, as text (a name without its slash).
#include <string>

#include "platform/win/hresult.h"

namespace pdfauto {

// Makes the three program ids creatable in this process; safe to call again.
HRESULT RegisterViewer();
void RevokeViewer();

// Why the viewer's last Open failed (qpdf's text), for a host that says more than "false".
std::string LastOpenFailure();

}  // namespace pdfauto
