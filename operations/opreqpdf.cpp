#include "operations/opreqpdf.h"

#include "foundation/diaglog.h"
#include "foundation/tempfile.h"

namespace {

constexpr const char* kAction = "RequestPDF";

}  // namespace

OpReqPDF::OpReqPDF(std::string url, const CCredentials& credentials) : OpAttestra(std::move(url), credentials) {
  kind_ = "OpReqPDF";
  progress_[0] = "Preparing Data";
  progress_[1] = "Connecting to Attestra";
  progress_[2] = "Requesting PDFs";
  progress_[3] = "Receiving Response";
  progress_[4] = "Downloading Completed PDFs: %lu bytes";
  progress_[5] = "PDFs Received";
  action_ = kAction;
  soapAction_ = "http://" + host_ + "/api/3.0/" + kAction;
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

// The request file normally goes once it is posted; after a failed transfer it would stay
// behind with the password in it.
OpReqPDF::~OpReqPDF() {
  if (bodyFromFile_ && !body_.empty()) RemoveTempFile(body_);
}

bool OpReqPDF::PrepareData() {
  if (EnvelopeID.empty()) return false;
  result_pdf_.reset();
  streamingResponse_ = true;
  return BuildRequest([this](std::FILE* file) {
    return WriteElement("EnvelopeID", MarkupSafe(EnvelopeID), file, false, false) == S_OK;
  });
}

// The answer's first piece starts a fresh reading (a request sent again starts over).
bool OpReqPDF::TakeAnswerPiece(const char* bytes, std::size_t length) {
  if (!reading_ || BytesReceived() == 0) {
    reading_ = std::make_unique<CFinalPDF>();
    if (!Target.empty()) reading_->DecodeBeside(Target);
    reading_->ExpectAnswerBytes(AnswerLength());
    reading_->BeginReading();
    endedEarly_ = false;
  }
  if (endedEarly_ || reading_->ReadPiece(bytes, length)) return true;
  // The reading ended early: a broken document, a fault, or a file that cannot be written.
  // What it says is said once the answer is over; the transfer stops only for the disk.
  const HRESULT read = reading_->EndReading();
  if (read == HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)) {
    faultString_ = "The signed PDF could not be written (is the disk full, or the folder not writable?).";
    result_ = read;
    return false;
  }
  ended_ = read;
  endedEarly_ = true;
  return true;
}

// The engine checks neither the status nor a fault in streaming mode: this reading does.
bool OpReqPDF::ParseResponse() {
  if (!streamingResponse_) {
    result_ = E_INVALIDARG;
    return false;
  }
  std::unique_ptr<CFinalPDF> pdf = std::move(reading_);
  if (!pdf) {
    faultString_ = "The service sent an empty answer.";
    result_ = E_FAIL;
    return false;
  }
  const HRESULT read = endedEarly_ ? ended_ : pdf->EndReading();
  if (pdf->HasFault) {
    // A fault is a refusal whatever it says, and when it says nothing.
    faultCode_ = pdf->FaultCode;
    faultString_ = !pdf->FaultString.empty() ? pdf->FaultString
                   : pdf->FaultCode.empty()  ? "The service refused the PDF with a fault that gives no reason."
                                             : "The service refused the PDF (" + pdf->FaultCode + ").";
    result_ = E_FAIL;
    return false;
  }
  if (HttpStatus() != 200) {
    faultString_ = "The service refused the PDF (HTTP status " + std::to_string(HttpStatus()) + ").";
    result_ = RPC_E_SERVERFAULT;
    return false;
  }
  if (FAILED(read)) {
    faultString_ = read == HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)
                       ? "The signed PDF could not be written to the temporary folder (is the disk full?)."
                       : "The service's answer with the signed PDF could not be read.";
    result_ = read;
    return false;
  }
  if (pdf->PDFTextBytes == 0) {
    faultString_ = "The service's answer holds no PDF.";
    result_ = E_FAIL;
    return false;
  }
  DiagLog().CommentText("OpReqPDF: the PDF is in %s", pdf->PDFFile.c_str());
  result_pdf_ = std::move(pdf);
  result_ = S_OK;
  return true;
}
