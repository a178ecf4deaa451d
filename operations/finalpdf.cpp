#include "operations/finalpdf.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/base64.h"
#include "foundation/diaglog.h"
#include "foundation/tempfile.h"
#include "platform/win/folders.h"

namespace {

std::string_view LocalName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

constexpr std::size_t kFileBuffer = 1 << 20;

// A PDF says so in its first kilobyte ("%PDF-"); anything else the service sends as a signed
// copy is no signed copy.
bool LooksLikePdf(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  char head[1024];
  const std::size_t n = std::fread(head, 1, sizeof head, file.get());
  const bool pdf = std::string_view(head, n).find("%PDF-") != std::string_view::npos;
  if (!pdf) DiagLog().Comment("CFinalPDF::DecodeTo: what the service sent is not a PDF");
  return pdf;
}

}  // namespace

// CFinalPDF

CFinalPDF::CFinalPDF() : CXMLElem("RequestPDFResult") {}

CFinalPDF::~CFinalPDF() { DropFile(); }

void CFinalPDF::DropFile() {
  RemoveTempFile(PDFFile);
  PDFFile.clear();
  PDFTextBytes = 0;
}

HRESULT CFinalPDF::ReadFinalPDF(const std::string& path) {
  DropFile();
  EnvelopeID.clear();
  FaultCode.clear();
  FaultString.clear();
  HasFault = false;
  CSAXFinalPDF handler(*this);
  CSAXReader reader(handler);
  HRESULT hr = reader.ParseFile(path);
  if (SUCCEEDED(hr) && HasFault) hr = E_FAIL;
  if (FAILED(hr)) DropFile();
  return hr;
}

bool CFinalPDF::DecodeTo(const std::string& target, bool* badAnswer) const {
  if (badAnswer) *badAnswer = false;
  if (PDFFile.empty()) return false;
  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  std::string partial;
  if (win::GetTempFileName(folder, ".vlrpdf", partial) != ERROR_SUCCESS) return false;
  NoteTempFile(partial);  // an interrupted decoding leaves no half file
  File64Coder coder;
  bool ok = coder.DecodeFile(PDFFile, partial, true);
  const bool bad = ok ? !LooksLikePdf(partial) : coder.NotBase64();
  if (badAnswer) *badAnswer = bad;
  ok = ok && !bad;
  ok = ok && std::rename(partial.c_str(), target.c_str()) == 0;
  if (ok)
    KeepTempFile(partial);
  else
    RemoveTempFile(partial);
  return ok;
}

// CSAXFinalPDF

CSAXFinalPDF::CSAXFinalPDF(CFinalPDF& target) : target_(target) {}

// A parse that stopped inside "PDFBytes" leaves a half file: it goes.
CSAXFinalPDF::~CSAXFinalPDF() {
  if (file_) {
    file_.reset();
    RemoveTempFile(path_);
  }
}

HRESULT CSAXFinalPDF::startElement(std::string_view name, const CSAXAttributes&) {
  const std::string_view local = LocalName(name);
  if (collect_ != Collect::None) return S_OK;
  if (local == "RequestPDFResult") {
    ++inResult_;
  } else if (local == "Fault") {
    ++inFault_;
    target_.HasFault = true;
  } else if (inResult_ > 0 && local == "EnvelopeID") {
    target_.EnvelopeID.clear();
    collect_ = Collect::EnvelopeID;
  } else if (inResult_ > 0 && local == "PDFBytes") {
    collect_ = Collect::PDFBytes;
    return OpenFile();
  } else if (inFault_ > 0 && local == "faultcode") {
    collect_ = Collect::FaultCode;
  } else if (inFault_ > 0 && local == "faultstring") {
    collect_ = Collect::FaultString;
  }
  return S_OK;
}

HRESULT CSAXFinalPDF::endElement(std::string_view name) {
  const std::string_view local = LocalName(name);
  switch (collect_) {
    case Collect::EnvelopeID:
      if (local == "EnvelopeID") collect_ = Collect::None;
      return S_OK;
    case Collect::FaultCode:
      if (local == "faultcode") collect_ = Collect::None;
      return S_OK;
    case Collect::FaultString:
      if (local == "faultstring") collect_ = Collect::None;
      return S_OK;
    case Collect::PDFBytes:
      if (local != "PDFBytes") return S_OK;
      collect_ = Collect::None;
      return CloseFile();
    case Collect::None:
      break;
  }
  if (local == "RequestPDFResult" && inResult_ > 0) --inResult_;
  if (local == "Fault" && inFault_ > 0) --inFault_;
  return S_OK;
}

HRESULT CSAXFinalPDF::characters(std::string_view text) {
  switch (collect_) {
    case Collect::EnvelopeID:
      target_.EnvelopeID.append(text);
      break;
    case Collect::FaultCode:
      target_.FaultCode.append(text);
      break;
    case Collect::FaultString:
      target_.FaultString.append(text);
      break;
    case Collect::PDFBytes:
      // Every write is checked: a full disk must not pass for a whole document.
      if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) {
        DiagLog().CommentText("CSAXFinalPDF: the PDF's text cannot be written: %s", std::strerror(errno));
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
      }
      target_.PDFTextBytes += static_cast<std::int64_t>(text.size());
      break;
    case Collect::None:
      break;
  }
  return S_OK;
}

// A second "PDFBytes" replaces the first; the first file does not stay behind.
HRESULT CSAXFinalPDF::OpenFile() {
  RemoveTempFile(target_.PDFFile);
  target_.PDFFile.clear();
  target_.PDFTextBytes = 0;
  if (MakeTempFile({}, path_) != ERROR_SUCCESS) return E_FAIL;
  const int fd = win::CreatePrivateFile(path_);
  if (fd >= 0) file_.reset(fdopen(fd, "wb"));
  if (!file_) {
    if (fd >= 0) ::close(fd);
    RemoveTempFile(path_);
    return E_FAIL;
  }
  std::setvbuf(file_.get(), nullptr, _IOFBF, kFileBuffer);
  return S_OK;
}

HRESULT CSAXFinalPDF::CloseFile() {
  std::FILE* file = file_.release();
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  const bool closed = std::fclose(file) == 0;
  if (!flushed || !closed) {
    DiagLog().CommentText("CSAXFinalPDF: the PDF's text cannot be written: %s", std::strerror(errno));
    RemoveTempFile(path_);
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  target_.PDFFile = path_;
  return S_OK;
}
