/*
 * Keeps the send options of one transaction and saves them as a temporary XML file. SetTransaction
 * stores its own clone of a blueprint or template transaction. Write puts each option between
 * <SendOptions> tags, lets AccountSettings add its elements through the same writer, and hands the
 * finished file's path to the caller.
 */
#include "operations/sendoptions.h"

#include <cstdio>
#include <new>

#include "foundation/config.h"
#include "foundation/guard.h"
#include "foundation/xmlio.h"
#include "foundation/tempfile.h"
#include "model/blueprint.h"
#include "model/template.h"

// A new options object takes its receipt type from the configuration; Write later writes it as a
// number.
CSendOptions::CSendOptions() { ReceiptType = static_cast<std::int32_t>(CConfig().GetReceiptType()); }

CSendOptions::~CSendOptions() = default;

HRESULT CSendOptions::SetTransaction(const CTransaction& transaction) {
  try {
    // Only blueprints and templates are accepted. Any other kind returns E_INVALIDARG and leaves
    // Transaction as it was.
    if (transaction.IsKindOf("CBlueprint"))
      Transaction = static_cast<const CBlueprint&>(transaction).Clone();
    else if (transaction.IsKindOf("CTemplate"))
      Transaction = static_cast<const CTemplate&>(transaction).Clone();
    else
      return E_INVALIDARG;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // A clone that comes back empty also counts as out of memory.
  return Transaction ? S_OK : E_OUTOFMEMORY;
}

bool CSendOptions::Write(std::string& path) {
  path.clear();
  const HRESULT hr = Guarded("CSendOptions::Write", [&] {
    Check(OpenFile(".xml"));
    // Every value is passed through MarkupSafe before it is written.
    auto element = [this](const char* name, const std::string& value, bool omitWhenEmpty) {
      Check(WriteElement(name, MarkupSafe(value), omitWhenEmpty, false));
    };
    Check(WriteRaw("<SendOptions>\n"));
    element("Password", Password, true);
    element("DisplayReceipt", XmlBool(DisplayReceipt), false);
    element("RoutingOrder", XmlBool(RoutingOrder), false);
    element("Mode", std::to_string(Mode), false);
    element("TemplateFile", TemplateFile, false);
    element("ReceiptType", std::to_string(ReceiptType), false);
    element("CategoryTags", CategoryTags, true);
    element("ReceiptSubject", ReceiptSubject, true);
    element("ExpireAfter", std::to_string(ExpireAfter), false);
    element("ExpireWarn", std::to_string(ExpireWarn), false);
    element("RemindAfter", std::to_string(RemindAfter), false);
    element("RemindFreq", std::to_string(RemindFreq), false);
    element("Broadcast", XmlBool(Broadcast), false);
    CheckTrue(AccountSettings.Write(*this));
    Check(WriteRaw("</SendOptions>\n"));
    Check(CloseFile());
  });
  // On failure the partly written file is closed and removed and the writer is reset, so the
  // caller's path stays empty.
  if (FAILED(hr)) {
    CloseFile();
    if (!FilePath().empty()) RemoveTempFile(FilePath());
    Reset();
    return false;
  }
  path = FilePath();
  Reset();  // the file is the caller's now; the next Write makes a new one
  return true;
}
