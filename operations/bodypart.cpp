/*
 * Saves one part of a mail item to a temporary file. An attachment is saved through its own
 * SaveAsFile. The message body is saved by reading its Body or HTMLBody text and writing it, after
 * an optional prefix, into a privately created file. LocalPath changes only after a save
 * succeeded, and the part deletes LocalPath when it is dropped or destroyed. SourcePath, when set,
 * is used where it is, and ContentFile saves only when neither path exists.
 */
#include "operations/bodypart.h"

#include <unistd.h>

#include <cstdio>

#include "foundation/dispatcher.h"
#include "foundation/guard.h"
#include "foundation/tempfile.h"
#include "platform/win/folders.h"

namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). "é" is the two bytes C3 A9,
// and only C3 is counted, giving 1.
std::size_t CountCharacters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

CBodyPart::CBodyPart(com::ComPtr<IDispatch> item, std::string name, std::string label, std::int32_t bodyFormat)
    : Item(std::move(item)), Name(std::move(name)), Label(std::move(label)), BodyFormat(bodyFormat) {
  const auto dot = Name.rfind('.');
  // The extension is taken after the last dot: "report.v2.pdf" gives "pdf", and "notes." gives an
  // empty extension. A name with no dot defaults to "pdf".
  Extension = dot == std::string::npos ? "pdf" : Name.substr(dot + 1);
}

CBodyPart::~CBodyPart() { DropLocalFile(); }

void CBodyPart::DropLocalFile() {
  if (!LocalPath.empty()) RemoveTempFile(LocalPath);
  LocalPath.clear();
}

bool CBodyPart::SaveContent(bool asBody, bool allowHtml, std::string_view prefix, std::size_t* length) {
  // file is declared outside the guarded block so its path can still be released after the block
  // succeeds.
  TempFile file;
  const HRESULT hr = Guarded("CBodyPart::SaveContent", [&] {
    const bool html = asBody && allowHtml && BodyFormat == kFormatHtml;
    CheckTrue(file.Make(html ? ".htm" : "") == ERROR_SUCCESS);
    if (!asBody) {
      Check(CDispatcher::CallMethod(Item.Get(), "SaveAsFile", {com::Variant(file.Path())}));
      return;
    }
    if (html) Extension = "htm";
    std::string text;
    Check(CDispatcher::GetProp(Item.Get(), html ? "HTMLBody" : "Body", text));
    if (length) *length = CountCharacters(text);
    if (text.empty() && !length) text = ResText(ids::kMessageUnspecified);
    const int fd = win::CreatePrivateFile(file.Path());
    CheckTrue(fd >= 0);
    const bool written = win::WriteAll(fd, prefix) && win::WriteAll(fd, text);
    // The descriptor is closed even when writing failed, and both results decide success.
    const bool closed = ::close(fd) == 0;
    CheckTrue(written && closed);
  });
  if (FAILED(hr)) return false;
  // The previous local file is deleted only once the new one exists; on failure the old LocalPath
  // stays.
  DropLocalFile();
  LocalPath = file.Release();
  return true;
}

bool CBodyPart::ContentFile(std::string& path) {
  // SourcePath wins. When neither path exists, the part is saved with asBody false, meaning
  // through SaveAsFile, even for the message body part.
  if (SourcePath.empty() && LocalPath.empty() && !SaveContent(false, false)) return false;
  path = SourcePath.empty() ? LocalPath : SourcePath;
  return true;
}
