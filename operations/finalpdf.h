#pragma once
// The completed, signed PDF as the service returns it: an answer that can be hundreds of
// megabytes of Base64 text, read as a stream. CSAXFinalPDF writes the "PDFBytes" text, still
// Base64, into a temporary file of the CFinalPDF; nothing of it is held in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/sax.h"
#include "foundation/xmlio.h"
#include "platform/win/hresult.h"

class CFinalPDF : public CXMLElem {
 public:
  CFinalPDF();
  // Deletes the Base64 file.
  ~CFinalPDF() override;

  // Reads the answer in the file at `path`. S_OK, or why not (the Base64 file is then gone):
  // the parser's failure, a file that could not be written, or a fault in the answer
  // (FaultString then says what the service said).
  HRESULT ReadFinalPDF(const std::string& path);
  // Decodes the Base64 file into `target`, which appears whole or not at all (written beside
  // it first, then renamed). False on failure (text that is not Base64, or bytes that are not a
  // PDF among them); the target is then untouched.
  // `badAnswer` (when given) tells a failure of the service's answer from one of the disk.
  bool DecodeTo(const std::string& target, bool* badAnswer = nullptr) const;

  std::string EnvelopeID;
  std::string PDFFile;  // the Base64 text of "PDFBytes"; empty when the answer had none
  std::int64_t PDFTextBytes = 0;
  std::string FaultCode, FaultString;  // of a fault in the answer
  bool HasFault = false;               // the answer holds a fault, whatever its texts

 private:
  void DropFile();
};

class CSAXFinalPDF : public CSAXContentHandler {
 public:
  explicit CSAXFinalPDF(CFinalPDF& target);
  ~CSAXFinalPDF() override;

  HRESULT startElement(std::string_view name, const CSAXAttributes& attributes) override;
  HRESULT endElement(std::string_view name) override;
  HRESULT characters(std::string_view text) override;

 private:
  enum class Collect { None, EnvelopeID, PDFBytes, FaultCode, FaultString };
  HRESULT OpenFile();
  HRESULT CloseFile();

  CFinalPDF& target_;
  int inResult_ = 0;  // depth of open RequestPDFResult elements
  int inFault_ = 0;   // depth of open Fault elements
  Collect collect_ = Collect::None;
  FilePtr file_;
  std::string path_;
};
