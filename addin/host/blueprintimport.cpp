/*
 * Handles a changed mail item. When the item is a mail with the blueprint subject, Extract saves
 * its only attachment to a temporary file, deciphers a .vlr file and loads the result as a
 * blueprint. OnItemChange then asks the user, finds the library path, and asks again before
 * replacing a file already there. CopyIntoLibrary writes the file beside its target and renames it
 * onto it. The TempFile made in OnItemChange lives through the whole call, so the copy can still
 * read it after Extract returns.
 */
#include "addin/host/blueprintimport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/blowfish.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/dispatcher.h"
#include "foundation/stringtable.h"
#include "foundation/tempfile.h"
#include "model/blueprint.h"
#include "platform/outlook/codes.h"
#include "platform/win/folders.h"

namespace {

constexpr std::int32_t kByValue = 1, kByReference = 4;

// The text after the last dot: "plan.v2.xml" gives "xml"; "plan" and "plan." both give an empty
// string, which Extract rejects.
std::string ExtensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

HRESULT CBlueprintImport::OnItemChange(IDispatch* item) {
  std::string subject;
  std::int32_t kind = 0;
  // Any property that cannot be read counts as no blueprint mail: the result is S_FALSE, and the
  // user is told nothing.
  if (CDispatcher::GetProp(item, "Subject", subject) != S_OK || subject != ResText(ids::kBlueprintSubject) ||
      CDispatcher::GetProp(item, "Class", kind) != S_OK || kind != outlook::olMail)
    return S_FALSE;
  CBlueprint blueprint;
  TempFile file;
  // Extract's S_FALSE for a wrong attachment is passed on unchanged, so that mail stays silent
  // too; Extract's failures are only logged.
  if (const HRESULT hr = Extract(item, blueprint, file); hr != S_OK) return hr;
  // Declining is the user's decision, so it still answers S_OK.
  if (!prompts_.ask(ResText(ids::kBlueprintImportAsk))) return S_OK;
  std::string target;
  if (const HRESULT hr = blueprint.LibraryPath(target); FAILED(hr)) {
    prompts_.tell(hr == E_INVALIDARG ? "The blueprint is named \"" + blueprint.Name +
                                           "\", which is not a plain file name; it was not imported."
                                     : "The blueprint library folder (setting BlueprintFolder) cannot be had; the "
                                       "blueprint was not imported.");
    return hr;
  }
  // Only the existence of the target matters here; a stat failure of any kind counts as no file,
  // and nothing is asked.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 &&
      !prompts_.ask("Your library already holds a blueprint named \"" + blueprint.Name + "\".\n\nReplace it?"))
    return S_OK;
  return CopyIntoLibrary(file.Path(), target);
}

HRESULT CBlueprintImport::Extract(IDispatch* item, CBlueprint& blueprint, TempFile& file) {
  com::ComPtr<IDispatch> attachments, attachment;
  std::int32_t count = 0, type = 0;
  std::string name;
  // Exactly one attachment is accepted, and Item is asked for number 1, since the collection is
  // counted from 1.
  if (CDispatcher::GetProp(item, "Attachments", attachments) != S_OK ||
      CDispatcher::GetProp(attachments.Get(), "Count", count) != S_OK || count != 1 ||
      CDispatcher::CallMethod(attachments.Get(), "Item", {com::Variant(1)}, attachment) != S_OK ||
      CDispatcher::GetProp(attachment.Get(), "Type", type) != S_OK || (type != kByValue && type != kByReference) ||
      CDispatcher::GetProp(attachment.Get(), "FileName", name) != S_OK)
    return S_FALSE;
  const std::string extension = ExtensionOf(name);
  if (extension != "vlr" && extension != "xml") return S_FALSE;  // letter case counts
  if (file.Make(extension == "xml" ? ".xml" : ".vlr") != 0 ||
      CDispatcher::CallMethod(attachment.Get(), "SaveAsFile", {com::Variant(file.Path())}) != S_OK)
    return E_FAIL;
  if (extension == "vlr") {
    const std::string key = CConfig().GetCryptoKey();
    CBlowfish cipher;
    std::string plain;
    if (!cipher.SetKey(key.data(), key.size()) || FAILED(cipher.DecryptFile(file.Path(), ".xml", plain))) {
      DiagLog().Comment("CBlueprintImport: the enciphered blueprint cannot be deciphered (setting CryptoKey)");
      return E_FAIL;
    }
    file = TempFile(plain);  // the enciphered copy goes
  }
  if (const HRESULT hr = blueprint.Load(file.Path()); FAILED(hr)) {
    DiagLog().Comment("CBlueprintImport: the attachment is no blueprint");
    return hr;
  }
  return S_OK;
}

// Written beside its place and renamed over it: a failure leaves the library as it was.
HRESULT CBlueprintImport::CopyIntoLibrary(const std::string& source, const std::string& target) {
  static std::atomic<unsigned> counter{0};
  // The side name differs for each process and each call: "Plan.xml" on the first call in process
  // 1234 becomes "Plan.xml.~1234-1". The atomic counter keeps concurrent calls apart.
  const std::string aside = target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  TempFile cleanup(aside);
  if (!win::CopyFileContent(source, aside) || std::rename(aside.c_str(), target.c_str()) != 0) {
    // errno is read at once, because building the message could change it.
    const int error = errno;
    prompts_.tell("The blueprint could not be written into " + win::FolderOf(target) + ": " + std::strerror(error) + ".");
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  // Release comes only after the rename succeeds, so on any failure cleanup still holds the side
  // file.
  cleanup.Release();
  return S_OK;
}
