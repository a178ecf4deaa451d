#pragma once
// Receipt documents: what the broadcast agent leaves in the Receipts folder for each envelope it
// sent (the request as it was sent, without its security header, and the results), and how the
// add-in turns each into a task receipt with the mail rebuilt from it and embedded.
//
//   <?xml version="1.0" encoding="UTF-8"?><vlrReceipt>
//   <SOAP-ENV:Envelope ...> ... </SOAP-ENV:Envelope>
//   <Results><EnvelopeID>..</EnvelopeID><Link>..</Link><ReceiptSubject>..</ReceiptSubject>
//   <ReceiptCategory>..</ReceiptCategory></Results></vlrReceipt>
//
// Read with a streaming parser: the envelope's Subject, EmailBlurb, each recipient's Email, and
// each Document's Name and PDFBytes (streamed into a temporary file), and the results.
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "addin/receipts/receipt.h"
#include "foundation/sax.h"

class CATReceipt : public CReceipt {
 public:
  CATReceipt(com::ComPtr<IDispatch> application);
  // Deletes the temporary files of the documents' text; the receipt document itself stays
  // (the importer deletes it once its task is saved).
  ~CATReceipt() override;

  // Reads the document at `path`. S_OK, or the parser's failure.
  HRESULT ReadReceiptDocument(const std::string& path);
  // Makes the task receipt of the document, with the mail rebuilt and embedded. S_OK when the
  // task was saved.
  HRESULT GenerateTaskReceipt();

  const std::string& Path() const { return path_; }
  // The entry ID of the task the last GenerateTaskReceipt saved.
  const std::string& MadeEntryId() const { return madeEntryId_; }
  // The items read, in reverse document order (each put at the head): ("To", address), ...
  using Item = std::pair<std::string, std::string>;
  std::deque<Item>& Items() { return items_; }

 private:
  struct MailRecord {
    std::string subject, body, to, cc;
    std::vector<std::pair<std::string, std::string>> documents;  // name, Base64 file
  };
  HRESULT ReconstituteEmail(const MailRecord& mail, IDispatch* task, std::int32_t position);

  std::string path_, madeEntryId_;
  std::deque<Item> items_;
};

class CSAXReceipt : public CSAXContentHandler {
 public:
  explicit CSAXReceipt(CATReceipt& target) : target_(target) {}
  ~CSAXReceipt() override;

  HRESULT startElement(std::string_view name, const CSAXAttributes& attributes) override;
  HRESULT endElement(std::string_view name) override;
  HRESULT characters(std::string_view text) override;

 private:
  CATReceipt& target_;
  bool inRoot_ = false;
  int inDocument_ = 0;       // depth of open Document elements: only there is Name a document's
  bool inRecipient_ = false;  // a Recipient's Email becomes "To", or "Cc" for a carbon copy
  std::string recipientEmail_, recipientType_;
  std::string collecting_;   // the taken element whose text is being read
  std::string text_;
  FilePtr file_;             // PDFBytes' text
  std::string filePath_;
};

// The receipt documents of a folder, read for the import.
class CReceiptMgr {
 public:
  explicit CReceiptMgr(com::ComPtr<IDispatch> application) : application_(std::move(application)) {}

  // Reads every "*.xml" document of the folder (the Receipts folder when none is given, made
  // when missing), in name order. A document that cannot be read is renamed "*.bad" and named
  // in Problems(). True when at least one was read.
  bool LoadAll(const std::string& folder = {});
  // Imports the next receipt read: its task is made and, once saved, its document deleted; a
  // document whose task could not be made stays for the next import. False when none is left.
  bool ImportNext();

  std::size_t Count() const { return receipts_.size(); }
  std::size_t Imported() const { return imported_; }
  const std::vector<std::string>& Problems() const { return problems_; }
  // The tasks made, by their entry IDs.
  const std::vector<std::string>& Made() const { return made_; }

 private:
  com::ComPtr<IDispatch> application_;
  std::string folder_;
  std::vector<std::unique_ptr<CATReceipt>> receipts_;
  std::size_t next_ = 0, imported_ = 0;
  std::vector<std::string> problems_, made_;
};
