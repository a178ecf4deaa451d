#pragma once
// The completed, signed PDF as the service returns it: an answer that can be hundreds of
// megabytes of Base64 text, read as a stream. CSAXFinalPDF decodes the "PDFBytes" text as it
// comes into a hidden file of the CFinalPDF, in the folder the PDF is wanted in, so that the
// document's bytes are written once (by a second thread, while the next are decoded) and
// nothing of it is held in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/base64.h"
#include "foundation/filewriter.h"
#include "foundation/sax.h"
#include "foundation/xmlio.h"
#include "platform/win/hresult.h"

class CFinalPDF : public CXMLElem {
 public:
  CFinalPDF();
  // Deletes the decoded file unless DecodeTo put it in place.
  ~CFinalPDF() override;

  // The PDF will be moved to `target` (DecodeTo): it is decoded beside it from the start.
  // Without it, the temporary folder.
  void DecodeBeside(const std::string& target);
  // The answer's length, when known: the PDF's file is given its room at once.
  void ExpectAnswerBytes(long long size);

  // Reads the answer in the file at `path`. S_OK, or why not (the decoded file is then gone):
  // the parser's failure, a file that could not be written, or a fault in the answer
  // (FaultString then says what the service said).
  HRESULT ReadFinalPDF(const std::string& path);
  // The same, reading the answer as it arrives: BeginReading, ReadPiece for each piece (false
  // once reading has ended), EndReading for the outcome.
  void BeginReading();
  bool ReadPiece(const char* bytes, std::size_t size);
  HRESULT EndReading();

  // Puts the decoded PDF at `target`, which appears whole or not at all. False on failure (text
  // that was not Base64, or bytes that are not a PDF); the target is then untouched.
  // `badAnswer` (when given) tells a failure of the service's answer from one of the disk.
  bool DecodeTo(const std::string& target, bool* badAnswer = nullptr);

  std::string EnvelopeID;
  std::string PDFFile;  // the decoded "PDFBytes"; empty when the answer had none (or a bad one)
  std::int64_t PDFTextBytes = 0;
  std::string FaultCode, FaultString;  // of a fault in the answer
  bool HasFault = false;               // the answer holds a fault, whatever its texts
  bool NotBase64 = false;              // "PDFBytes" held a character outside Base64
  bool NotPdf = false;                 // what it held, decoded, is no PDF

 private:
  friend class CSAXFinalPDF;
  void Reset();
  void DropFile();

  std::string folder_;
  long long expectedAnswer_ = -1;
  std::unique_ptr<class CSAXFinalPDF> handler_;
  std::unique_ptr<CSAXReader> reader_;
  bool diverting_ = false;   // the PDF's text goes straight to the decoder, past the parser
  HRESULT diverted_ = S_OK;  // a failure of the diverted text
};

class CSAXFinalPDF : public CSAXContentHandler {
 public:
  explicit CSAXFinalPDF(CFinalPDF& target);
  ~CSAXFinalPDF() override;

  HRESULT startElement(std::string_view name, const CSAXAttributes& attributes) override;
  HRESULT endElement(std::string_view name) override;
  HRESULT characters(std::string_view text) override;

  // Inside "PDFBytes": its text may be handed over here, past the parser (see ReadPiece).
  bool CollectingPdf() const { return collect_ == Collect::PDFBytes; }
  HRESULT PdfText(std::string_view text);

 private:
  enum class Collect { None, EnvelopeID, PDFBytes, FaultCode, FaultString };
  HRESULT OpenFile();
  HRESULT CloseFile();
  HRESULT Write();
  void Abandon();

  CFinalPDF& target_;
  int inResult_ = 0;  // depth of open RequestPDFResult elements
  int inFault_ = 0;   // depth of open Fault elements
  Collect collect_ = Collect::None;
  std::unique_ptr<CBackgroundWriter> writer_;  // the decoded PDF's file, written alongside
  std::string path_;
  std::unique_ptr<Base64Stream> decoder_;
  std::size_t decodedSize_ = 0;  // bytes decoded into the writer's buffer, not yet handed over
  std::string head_;     // the first bytes, where a PDF says "%PDF-"
  bool skipping_ = false;  // the text was not Base64: the rest of it is passed over
};
