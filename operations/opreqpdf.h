#pragma once
// "RequestPDF": the completed, signed PDF of an envelope. The answer is read as it arrives
// (CFinalPDF), its Base64 decoded straight into the PDF's file: its size costs neither memory
// nor a second copy on disk.
#include <memory>
#include <string>

#include "foundation/credentials.h"
#include "operations/finalpdf.h"
#include "transport/opattestra.h"

class OpReqPDF : public OpAttestra {
 public:
  // `url`: the API 3.0 endpoint held by the connected API object.
  OpReqPDF(std::string url, const CCredentials& credentials);
  ~OpReqPDF() override;

  std::string EnvelopeID;
  // Where the PDF will go (CFinalPDF::DecodeTo): it is decoded beside it. Without it, the
  // temporary folder.
  std::string Target;

  // Fails without an envelope id; otherwise the request, and the answer streamed.
  bool PrepareData() override;
  bool TakeAnswerPiece(const char* bytes, std::size_t length) override;
  // Reads the answer into a CFinalPDF. Fails on a status other than 200, on a fault (its
  // fault string kept), and on an answer without a PDF or with an empty one.
  bool ParseResponse() override;

  // The result of a successful run; the caller takes it.
  std::unique_ptr<CFinalPDF> TakeResult() { return std::move(result_pdf_); }
  const CFinalPDF* Result() const { return result_pdf_.get(); }
  CFinalPDF* Result() { return result_pdf_.get(); }

 private:
  std::unique_ptr<CFinalPDF> result_pdf_;
  std::unique_ptr<CFinalPDF> reading_;  // the answer being read
  bool endedEarly_ = false;             // the reading ended before the answer did, with ended_
  HRESULT ended_ = S_OK;
};
