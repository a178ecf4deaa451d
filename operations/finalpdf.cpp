#include "operations/finalpdf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/base64.h"
#include "foundation/diaglog.h"
#include "foundation/fileptr.h"
#include "foundation/tempfile.h"
#include "platform/win/folders.h"

namespace {

std::string_view LocalName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A saved answer is read in pieces of this size.
constexpr std::size_t kReadPiece = 64 * 1024;
// The PDF's text is decoded in pieces whose bytes fit a buffer of the writer.
constexpr std::size_t kDecodePiece = 256 * 1024;
// A PDF says so in its first kilobyte ("%PDF-"); anything else the service sends as a signed
// copy is no signed copy.
constexpr std::size_t kPdfHeadBytes = 1024;


}  // namespace

// CFinalPDF

CFinalPDF::CFinalPDF() : CXMLElem("RequestPDFResult") {}

CFinalPDF::~CFinalPDF() {
  reader_.reset();  // a reading cut short drops its half file first
  handler_.reset();
  DropFile();
}

void CFinalPDF::DecodeBeside(const std::string& target) { folder_ = win::FolderOf(target); }

void CFinalPDF::ExpectAnswerBytes(long long size) { expectedAnswer_ = size; }

void CFinalPDF::DropFile() {
  RemoveTempFile(PDFFile);
  PDFFile.clear();
  PDFTextBytes = 0;
}

void CFinalPDF::Reset() {
  reader_.reset();
  handler_.reset();
  DropFile();
  EnvelopeID.clear();
  FaultCode.clear();
  FaultString.clear();
  HasFault = NotBase64 = NotPdf = false;
}

// A saved answer is read as an arriving one is, piece by piece.
HRESULT CFinalPDF::ReadFinalPDF(const std::string& path) {
  Reset();
  FilePtr in(std::fopen(path.c_str(), "rb"));
  if (!in) return HrFromErrno(errno, ERROR_READ_FAULT);
  struct stat status {};
  if (::fstat(fileno(in.get()), &status) == 0) ExpectAnswerBytes(status.st_size);
  BeginReading();
  std::vector<char> piece(kReadPiece);
  while (const std::size_t n = std::fread(piece.data(), 1, piece.size(), in.get()))
    if (!ReadPiece(piece.data(), n)) break;
  const HRESULT hr = EndReading();
  if (std::ferror(in.get())) {
    DropFile();
    return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  }
  return hr;
}

void CFinalPDF::BeginReading() {
  Reset();
  diverting_ = false;
  diverted_ = S_OK;
  handler_ = std::make_unique<CSAXFinalPDF>(*this);
  reader_ = std::make_unique<CSAXReader>(*handler_);
  reader_->Begin();
}

// Hundreds of megabytes of "PDFBytes" text need no parser: the parser is fed up to the end of
// each tag, and once the handler says it is inside "PDFBytes" the text up to the next "<" goes
// to the decoder directly; the parser takes over again at the "<" (the end tag, a comment, a
// CDATA section), so it still sees the whole document but an empty PDFBytes. Fed so, the
// parser never holds text of its own when the handing over starts, and the order is kept.
bool CFinalPDF::ReadPiece(const char* bytes, std::size_t size) {
  if (!reader_) return false;
  std::string_view rest(bytes, size);
  while (!rest.empty()) {
    if (diverting_) {
      const auto lt = rest.find('<');
      if (const std::string_view text = rest.substr(0, lt); !text.empty()) {
        if (const HRESULT hr = handler_->PdfText(text); FAILED(hr)) {
          diverted_ = hr;
          return false;
        }
      }
      if (lt == std::string_view::npos) return true;
      diverting_ = false;
      rest.remove_prefix(lt);
      continue;
    }
    const auto gt = rest.find('>');
    const std::size_t n = gt == std::string_view::npos ? rest.size() : gt + 1;
    if (!reader_->Feed(rest.data(), n)) return false;
    rest.remove_prefix(n);
    diverting_ = gt != std::string_view::npos && handler_->CollectingPdf();
  }
  return true;
}

HRESULT CFinalPDF::EndReading() {
  if (!reader_) return E_UNEXPECTED;
  HRESULT hr = FAILED(diverted_) ? diverted_ : reader_->End();
  reader_.reset();
  handler_.reset();
  if (SUCCEEDED(hr) && HasFault) hr = E_FAIL;
  if (FAILED(hr)) DropFile();
  return hr;
}

bool CFinalPDF::DecodeTo(const std::string& target, bool* badAnswer) {
  const bool bad = NotBase64 || NotPdf;
  if (badAnswer) *badAnswer = bad;
  if (bad || PDFFile.empty()) return false;
  if (std::rename(PDFFile.c_str(), target.c_str()) == 0) {
    KeepTempFile(PDFFile);
    PDFFile.clear();
    return true;
  }
  if (errno != EXDEV) return false;
  // Decoded in another file system than the target's: copied beside it, then renamed.
  std::string partial;
  if (win::GetTempFileName(win::FolderOf(target), ".vlrpdf", partial) != ERROR_SUCCESS) return false;
  NoteTempFile(partial);
  bool ok = win::CopyFileContent(PDFFile, partial) && std::rename(partial.c_str(), target.c_str()) == 0;
  if (ok)
    KeepTempFile(partial);
  else
    RemoveTempFile(partial);
  return ok;
}

// CSAXFinalPDF

CSAXFinalPDF::CSAXFinalPDF(CFinalPDF& target) : target_(target) {}

// A parse that stopped inside "PDFBytes" leaves a half file: it goes.
CSAXFinalPDF::~CSAXFinalPDF() { Abandon(); }

void CSAXFinalPDF::Abandon() {
  if (writer_) {
    writer_.reset();
    RemoveTempFile(path_);
  }
  path_.clear();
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

HRESULT CSAXFinalPDF::PdfText(std::string_view text) { return characters(text); }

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
      target_.PDFTextBytes += static_cast<std::int64_t>(text.size());
      if (skipping_) break;
      // In pieces whose bytes fit a buffer of the writer.
      for (std::size_t at = 0; at < text.size(); at += kDecodePiece) {
        const std::string_view piece = text.substr(at, kDecodePiece);
        if (CBackgroundWriter::kCapacity - decodedSize_ < (piece.size() + 3) / 4 * 3)
          if (const HRESULT hr = Write(); FAILED(hr)) return hr;
        const long long n = decoder_->Decode(piece, writer_->Buffer() + decodedSize_);
        if (n >= 0) {
          decodedSize_ += static_cast<std::size_t>(n);
          continue;
        }
        // Not Base64: no file stays, and the answer is said to be bad once it is read.
        DiagLog().Comment("CSAXFinalPDF: the PDF's text holds characters that are not Base64");
        target_.NotBase64 = true;
        skipping_ = true;
        Abandon();
        break;
      }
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
  target_.NotBase64 = target_.NotPdf = false;
  Abandon();
  decoder_ = std::make_unique<Base64Stream>();
  decodedSize_ = 0;
  head_.clear();
  skipping_ = false;
  const std::string folder = target_.folder_.empty() ? win::TempFolder() : target_.folder_;
  if (win::GetTempFileName(folder, ".vlrpdf", path_) != ERROR_SUCCESS) {
    DiagLog().CommentText("CSAXFinalPDF: no file can be made in %s", folder.c_str());
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  NoteTempFile(path_);  // an interrupted reading leaves no half file
  const int fd = win::CreatePrivateFile(path_);
  if (fd < 0) {
    RemoveTempFile(path_);
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  writer_ = std::make_unique<CBackgroundWriter>(fd);
  // The PDF is at most three quarters of the answer that carries its Base64.
  if (target_.expectedAnswer_ > 0) writer_->Reserve(target_.expectedAnswer_ / 4 * 3);
  return S_OK;
}

// Hands what was decoded to the writer; a write that failed meanwhile fails the reading: a full
// disk must not pass for a whole document.
HRESULT CSAXFinalPDF::Write() {
  const auto* bytes = reinterpret_cast<const char*>(writer_->Buffer());
  if (head_.size() < kPdfHeadBytes) head_.append(bytes, std::min(decodedSize_, kPdfHeadBytes - head_.size()));
  const std::size_t size = std::exchange(decodedSize_, 0);
  if (writer_->Submit(size)) return S_OK;
  DiagLog().CommentText("CSAXFinalPDF: the PDF cannot be written: %s", std::strerror(writer_->Error()));
  Abandon();
  return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

HRESULT CSAXFinalPDF::CloseFile() {
  if (skipping_) return S_OK;  // not Base64: nothing was kept
  if (CBackgroundWriter::kCapacity - decodedSize_ < 3)
    if (const HRESULT hr = Write(); FAILED(hr)) return hr;
  decodedSize_ += static_cast<std::size_t>(decoder_->Finish(writer_->Buffer() + decodedSize_));
  if (const HRESULT hr = Write(); FAILED(hr)) return hr;
  const bool closed = writer_->Close();
  const int error = writer_->Error() ? writer_->Error() : errno;
  writer_.reset();
  if (!closed) {
    DiagLog().CommentText("CSAXFinalPDF: the PDF cannot be written: %s", std::strerror(error));
    RemoveTempFile(path_);
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  if (std::string_view(head_).find("%PDF-") == std::string_view::npos) {
    DiagLog().Comment("CSAXFinalPDF: what the service sent is not a PDF");
    target_.NotPdf = true;
    RemoveTempFile(path_);
    return S_OK;
  }
  target_.PDFFile = path_;
  path_.clear();
  return S_OK;
}
