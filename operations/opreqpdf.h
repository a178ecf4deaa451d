#pragma once
// "RequestPDF": the completed, signed PDF of an envelope. The answer goes to a response file
// and is read from there as a stream (CFinalPDF), so its size costs disk, not memory.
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

  // Fails without an envelope id; otherwise the request file, and the answer streamed.
  bool PrepareData() override;
  // Reads the answer into a CFinalPDF. Fails on a status other than 200, on a fault (its
  // fault string kept), and on an answer without a PDF or with an empty one.
  bool ParseResponse() override;

  // The result of a successful run; the caller takes it.
  std::unique_ptr<CFinalPDF> TakeResult() { return std::move(result_pdf_); }
  const CFinalPDF* Result() const { return result_pdf_.get(); }

 private:
  std::unique_ptr<CFinalPDF> result_pdf_;
};
