/*
 * Serves three automation classes backed by qpdf: a viewer application whose Exit and Hide do
 * nothing, a document object whose Open parses a file and makes it the front document, and a forms
 * application whose Fields collection lists that document's form fields. All share one Viewer
 * record: Open writes its document and failure text, Close clears the document only while it is
 * still that object's own, and the collection reads it on each enumeration or count.
 * RegisterViewer makes the classes creatable; RevokeViewer undoes that and drops the front
 * document.
 */
#include "platform/pdfauto/pdfauto.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/com/classregistry.h"
#include "platform/com/dispatchobject.h"
#include "platform/com/enumvariant.h"
#include "platform/com/server.h"

namespace pdfauto {
namespace {

constexpr CLSID CLSID_ViewerApp = com::GuidLiteral("6b2a9e51-3f0c-4d7e-9a61-0c5e2f7d8a01");
constexpr CLSID CLSID_ViewerDoc = com::GuidLiteral("6b2a9e51-3f0c-4d7e-9a61-0c5e2f7d8a02");
constexpr CLSID CLSID_FormsApp = com::GuidLiteral("6b2a9e51-3f0c-4d7e-9a61-0c5e2f7d8a03");

// PDF field flags (ISO 32000, table 221 and on).
constexpr int kFlagReadOnly = 1 << 0;
constexpr int kFlagRequired = 1 << 1;
// Bit 17 of a choice field's flags (value 131072) marks a combo box; without it TypeText reports a
// list box.
constexpr int kFlagCombo = 1 << 17;

// The viewer's state: the document its window shows (one at a time, as the forms plug-in reads
// the front document), and why the last open failed.
struct Viewer {
  // Guards document and openFailure.
  std::mutex lock;
  // Shared, so a field walk keeps its document alive while Open or Close replaces the front one.
  std::shared_ptr<QPDF> document;
  std::string openFailure;
  // Registration cookies, in the order of the ids in RegisterViewer.
  DWORD cookies[3] = {};
  bool registered = false;
};

Viewer& TheViewer() {
  static Viewer viewer;
  return viewer;
}

// A string gives its UTF-8 text, a name loses its slash ("/Yes" gives "Yes"), an array gives its
// first item's text (one choice of a multi-select list), and anything else, a missing value
// included, is empty.
std::string ValueText(QPDFObjectHandle value) {
  if (value.isString()) return value.getUTF8Value();
  if (value.isName()) return value.getName().substr(1);
  if (value.isArray() && value.getArrayNItems() > 0) return ValueText(value.getArrayItem(0));
  return {};
}

// /Tx and any other or missing field type come back as "text".
std::string TypeText(QPDFFormFieldObjectHelper& field) {
  const std::string type = field.getFieldType();
  if (type == "/Btn") {
    if (field.isCheckbox()) return "checkbox";
    if (field.isRadioButton()) return "radiobutton";
    return "button";
  }
  if (type == "/Ch") return field.getFlags() & kFlagCombo ? "combobox" : "listbox";
  if (type == "/Sig") return "signature";
  return "text";
}

class FieldObject : public com::DispatchObject {
 public:
  // Every value is read once here; the properties return this snapshot even after the document
  // changes or closes.
  explicit FieldObject(QPDFFormFieldObjectHelper field) {
    const std::string name = field.getFullyQualifiedName();
    const std::string value = ValueText(field.getInheritableFieldValue("/V"));
    const std::string defaultValue = ValueText(field.getInheritableFieldValue("/DV"));
    const std::string type = TypeText(field);
    const int flags = field.getFlags();
    Property("Name", [name] { return name; });
    Property("DefaultValue", [defaultValue] { return defaultValue; });
    Property("Type", [type] { return type; });
    Property("IsReadOnly", [flags] { return (flags & kFlagReadOnly) != 0; });
    Property("IsRequired", [flags] { return (flags & kFlagRequired) != 0; });
    Property("Value", [value] { return value; });
    FixedId("Name", 0);
    FixedId("DefaultValue", 1);
    FixedId("Type", 4);
    FixedId("IsReadOnly", 5);
    FixedId("IsRequired", 6);
    FixedId("Value", 13);
  }
};

// The fields of the front document, read when the collection is asked for its enumerator. A
// document that cannot be walked (damaged beyond repair) fails the call.
class FieldsObject : public com::DispatchObject {
 public:
  FieldsObject() {
    // Each enumeration walks the document anew, so it lists whatever is in front at that moment.
    Property("_NewEnum", [](com::Variant& result) -> HRESULT {
      std::vector<com::Variant> fields;
      HRESULT hr = Collect(fields);
      if (FAILED(hr)) return hr;
      result = com::Variant(com::Make<com::VariantEnumerator>(std::move(fields)));
      return S_OK;
    });
    // Count walks the whole form too, so it can differ from a later enumeration if Open runs in
    // between.
    Property("Count", [](com::Variant& result) -> HRESULT {
      std::vector<com::Variant> fields;
      HRESULT hr = Collect(fields);
      if (SUCCEEDED(hr)) result = com::Variant(static_cast<std::int32_t>(fields.size()));
      return hr;
    });
    FixedId("_NewEnum", DISPID_NEWENUM);
    FixedId("Count", 1);
  }

 private:
  static HRESULT Collect(std::vector<com::Variant>& out) {
    // Only the pointer copy is made under the lock; the walk runs without it on the held
    // reference.
    std::shared_ptr<QPDF> document;
    {
      Viewer& viewer = TheViewer();
      std::lock_guard<std::mutex> hold(viewer.lock);
      document = viewer.document;
    }
    // With no front document, before any Open or after Close, the call fails.
    if (!document) return E_FAIL;
    try {
      QPDFAcroFormDocumentHelper form(*document);
      std::set<std::string> seen;
      for (QPDFFormFieldObjectHelper& field : form.getFormFields()) {
        // Each widget's field comes back; a field of several widgets is listed once.
        if (!seen.insert(field.getFullyQualifiedName()).second) continue;
        out.emplace_back(com::Make<FieldObject>(field));
      }
    } catch (const std::exception&) {
      out.clear();
      return E_FAIL;
    }
    return S_OK;
  }
};

class FormsAppObject : public com::DispatchObject {
 public:
  FormsAppObject() {
    // Each read of Fields returns a new collection with no state of its own.
    Property("Fields", [] { return com::Make<FieldsObject>(); });
    FixedId("Fields", 0);
  }
};

class ViewerAppObject : public com::DispatchObject {
 public:
  ViewerAppObject() {
    // Both report success with no effect, as there is no window to close or hide.
    Method("Exit", 0, 0, [](const com::DispParams&) { return true; });
    Method("Hide", 0, 0, [](const com::DispParams&) { return true; });
    FixedId("Exit", 1);
    FixedId("Hide", 2);
  }
};

class ViewerDocObject : public com::DispatchObject {
 public:
  ViewerDocObject() {
    // Open takes two arguments but uses only the path.
    Method("Open", 2, 2, [this](const com::DispParams& a) { return Open(a.Text(0)); });
    Method("Close", 1, 1, [this](const com::DispParams&) { return Close(); });
    FixedId("Open", 1);
    FixedId("Close", 6);
  }

 private:
  // Parses outside the lock. On failure the front document stays as it was; on success it is
  // replaced and openFailure becomes empty.
  bool Open(const std::string& path) {
    auto document = std::make_shared<QPDF>();
    std::string failure;
    try {
      document->setSuppressWarnings(true);
      document->processFile(path.c_str());
    } catch (const std::exception& e) {
      failure = e.what();
      document.reset();
    }
    Viewer& viewer = TheViewer();
    std::lock_guard<std::mutex> hold(viewer.lock);
    viewer.openFailure = failure;
    if (!document) return false;
    viewer.document = document;
    // mine_ lets Close tell whether the front document is still this object's own.
    mine_ = document;
    return true;
  }

  bool Close() {
    Viewer& viewer = TheViewer();
    std::lock_guard<std::mutex> hold(viewer.lock);
    // Closing with no own document reports false; a document another object opened since stays in
    // front.
    if (!mine_) return false;
    if (viewer.document == mine_) viewer.document.reset();
    mine_.reset();
    return true;
  }

  std::shared_ptr<QPDF> mine_;
};

}  // namespace

// A class that fails to register revokes those before it and leaves registered false, so a later
// call tries all three again; program ids are added only once all three classes are registered.
HRESULT RegisterViewer() {
  Viewer& viewer = TheViewer();
  if (viewer.registered) return S_OK;
  const CLSID ids[] = {CLSID_ViewerApp, CLSID_ViewerDoc, CLSID_FormsApp};
  com::ComPtr<IClassFactory> factories[] = {com::MakeClassFactory<ViewerAppObject>(), com::MakeClassFactory<ViewerDocObject>(),
                                            com::MakeClassFactory<FormsAppObject>()};
  for (int i = 0; i < 3; ++i) {
    HRESULT hr = CoRegisterClassObject(ids[i], factories[i].Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                       &viewer.cookies[i]);
    if (FAILED(hr)) {
      for (int j = 0; j < i; ++j) CoRevokeClassObject(viewer.cookies[j]);
      return hr;
    }
  }
  com::RegisterProgId("AcroExch.App", CLSID_ViewerApp);
  com::RegisterProgId("AcroExch.AVDoc", CLSID_ViewerDoc);
  com::RegisterProgId("AFormAut.App", CLSID_FormsApp);
  viewer.registered = true;
  return S_OK;
}

void RevokeViewer() {
  Viewer& viewer = TheViewer();
  if (!viewer.registered) return;
  // openFailure is kept, so LastOpenFailure still reports the last failed Open.
  for (DWORD cookie : viewer.cookies) CoRevokeClassObject(cookie);
  com::RevokeProgId("AcroExch.App");
  com::RevokeProgId("AcroExch.AVDoc");
  com::RevokeProgId("AFormAut.App");
  std::lock_guard<std::mutex> hold(viewer.lock);
  viewer.document.reset();
  viewer.registered = false;
}

std::string LastOpenFailure() {
  Viewer& viewer = TheViewer();
  std::lock_guard<std::mutex> hold(viewer.lock);
  return viewer.openFailure;
}

}  // namespace pdfauto
