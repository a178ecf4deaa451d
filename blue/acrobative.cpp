/*
 * Reads a PDF's form fields by driving the PDF viewer's automation objects through dispatch calls
 * with fixed member ids. FindFields first checks the path and title. It then starts the viewer
 * application hidden, opens the document, and walks the fields collection of the form object with
 * an enumerator. RowOf turns each field into a keyword row; it relies on TextOf and FlagOf, which
 * yield an empty text or false when a property cannot be read. Once the application exists it is
 * told to exit on every path, and any failure is logged along with the text in Failure.
 */
#include "blue/acrobative.h"

#include "foundation/diaglog.h"
#include "platform/com/classregistry.h"
#include "platform/com/dispatch.h"
#include "platform/com/enumvariant.h"
#include "platform/win/text.h"

namespace {

// The viewer's members, by number.
constexpr DISPID kAppExit = 1, kAppHide = 2;
constexpr DISPID kDocOpen = 1, kDocClose = 6;
constexpr DISPID kFormFields = 0;
constexpr DISPID kFieldName = 0, kFieldDefault = 1, kFieldType = 4, kFieldReadOnly = 5, kFieldRequired = 6,
                 kFieldValue = 13;

// The part after the last dot must be "pdf" in any letter case: "a.PDF" passes, while "a.pdf.bak"
// and a name without a dot fail.
bool IsPdfName(const std::string& path) {
  const auto dot = path.find_last_of('.');
  return dot != std::string::npos && win::EqualsNoCase(path.substr(dot + 1), "pdf");
}

// A property that cannot be read, or converted, gives an empty text rather than a failure, so one
// odd field does not stop the walk.
std::string TextOf(IDispatch* field, DISPID id) {
  com::Variant v;
  std::string text;
  if (SUCCEEDED(com::GetPropertyById(field, id, v))) v.ToText(text);
  return text;
}

bool FlagOf(IDispatch* field, DISPID id) {
  com::Variant v;
  bool on = false;
  if (SUCCEEDED(com::GetPropertyById(field, id, v))) v.ToBool(on);
  return on;
}

// A field whose name is empty or cannot be read gives null, and FindFields then skips it.
std::unique_ptr<CKeywordValue> RowOf(IDispatch* field) {
  const std::string name = TextOf(field, kFieldName);
  if (name.empty()) return nullptr;
  auto row = std::make_unique<CKeywordValue>();
  row->Keyword = name;
  row->ByLabel = 1;
  row->Required = FlagOf(field, kFieldRequired) ? 1 : 0;
  // Editable is the inverse of the viewer's read-only flag; an unreadable flag counts as not
  // read-only, so the row is editable.
  row->Editable = FlagOf(field, kFieldReadOnly) ? 0 : 1;
  row->Value = TextOf(field, kFieldValue);
  // A field with no current value falls back to its default value.
  if (row->Value.empty()) row->Value = TextOf(field, kFieldDefault);
  row->Kind = TextOf(field, kFieldType);
  // A checkbox becomes a "List" row with nothing selected; every other type text is kept as the
  // viewer gives it.
  if (row->Kind == "checkbox") {
    row->Kind = "List";
    row->Selected = 0;
  }
  return row;
}

}  // namespace

HRESULT CAcrobative::FindFields(const std::string& path, const std::string& title) {
  Failure.clear();
  if (path.empty() || title.empty() || !IsPdfName(path)) {
    Failure = "Only a PDF document (a file ending in .pdf) can carry form fields.";
    return E_INVALIDARG;
  }
  com::ComPtr<IDispatch> app, doc, forms;
  HRESULT hr = com::CreateInstance("AcroExch.App", app);
  // The application is hidden before the document object is created; a failure here counts as the
  // viewer being unavailable.
  if (SUCCEEDED(hr)) hr = com::CallMethodById(app.Get(), kAppHide);
  if (SUCCEEDED(hr)) hr = com::CreateInstance("AcroExch.AVDoc", doc);
  if (FAILED(hr)) {
    Failure = "The PDF viewer is not available to read the form fields.";
    return hr;
  }
  Fields.Clear();
  com::Variant opened;
  hr = com::CallMethodById(doc.Get(), kDocOpen, {com::Variant(path), com::Variant(title)}, &opened);
  bool open = false;
  // The open call can succeed yet return false, or a value that is not a boolean; both cases
  // become E_FAIL.
  if (SUCCEEDED(hr) && (FAILED(opened.ToBool(open)) || !open)) hr = E_FAIL;
  if (FAILED(hr)) {
    Failure = "\"" + title + "\" could not be read: the file is damaged, protected by a password, or no PDF.";
  } else {
    com::Variant collection;
    com::ComPtr<IEnumVARIANT> items;
    hr = com::CreateInstance("AFormAut.App", forms);
    if (SUCCEEDED(hr)) hr = com::GetPropertyById(forms.Get(), kFormFields, collection);
    if (SUCCEEDED(hr)) hr = com::NewEnumerator(collection.Dispatch(), items);
    com::Variant item;
    // Fields are fetched one at a time until Next stops returning S_OK at the end of the
    // collection. The loop never starts if the form object, collection or enumerator could not be
    // obtained.
    while (SUCCEEDED(hr) && items->Next(1, &item, nullptr) == S_OK)
      if (auto row = RowOf(item.Dispatch())) Fields.Append(std::move(row));
    // A walk that failed drops the rows gathered so far, so Fields is either complete or empty.
    if (FAILED(hr)) {
      Fields.Clear();
      Failure = "The form fields of \"" + title + "\" could not be read: the file is damaged.";
    }
    // The document is closed after the walk, whether or not the walk succeeded.
    com::CallMethodById(doc.Get(), kDocClose, {com::Variant(1)});
  }
  // Reached on every path once the application and document objects exist, including a document
  // that would not open.
  com::CallMethodById(app.Get(), kAppExit);
  if (FAILED(hr)) DiagLog().CommentText("CAcrobative::FindFields: %s", Failure.c_str());
  return hr;
}
