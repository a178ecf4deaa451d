#pragma once
// The envelope creation call: turns one outgoing transaction (documents, recipients, tabs,
// custom fields, subject, e-mail blurb, expiry and reminders) into "CreateAndSendEnvelope",
// "CreateEnvelope" or "CreateEnvelopeFromTemplatesAndForms", and reads back the new
// envelope's ID.
//
// Every document travels Base64-encoded inside the request, so the request is never held whole
// in memory: its texts are kept and each document is encoded from its file while the request is
// sent (CRequestBody), so that encoding overlaps the transfer and nothing is written twice. For a
// broadcast the request is written as pieces instead (CCastlet files, documents encoded into
// them), which the broadcast agent joins into one request per target recipient.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/credentials.h"
#include "model/customfield.h"
#include "model/ownedlist.h"
#include "model/recipient.h"
#include "model/tab.h"
#include "operations/bodypart.h"
#include "operations/castlet.h"
#include "operations/sendoptions.h"
#include "transport/opattestra.h"
#include "transport/requestbody.h"

class CeDoc;

// The three service calls.
namespace sendaction {
inline constexpr const char* kCreateAndSend = "CreateAndSendEnvelope";
inline constexpr const char* kCreate = "CreateEnvelope";
inline constexpr const char* kComposite = "CreateEnvelopeFromTemplatesAndForms";
}  // namespace sendaction

class OpSendDoc : public OpAttestra {
 public:
  // `url`: the API 3.0 endpoint held by the connected API object.
  OpSendDoc(std::string url, const CCredentials& credentials);
  ~OpSendDoc() override;

  // Appends a part made of `item` (an attachment, or the mail item for its message body).
  CBodyPart& AddBodyPart(com::ComPtr<IDispatch> item, std::string name, std::string label,
                         std::int32_t bodyFormat = 0);
  // "CreateEnvelope" creates the envelope without sending it; set before the run, it stays.
  void PresetAction(std::string action) { action_ = std::move(action); }
  // A prepared request-body file: when any are given, the request is the header followed by
  // these files' bytes in the order given (how the broadcast agent sends each envelope).
  void AddPreparedFile(std::string path) { prepared_.push_back(std::move(path)); }

  // Writes the whole request (or, with Options.Broadcast, its pieces). False with the result
  // code E_INVALIDARG when there are no body parts or no recipients, and with a failure code
  // when a file cannot be saved, created or written; nothing half-written is left behind.
  bool PrepareData() override;
  // Reads "<Action>Response/<Action>Result/EnvelopeID" into EnvelopeID.
  bool ParseResponse() override;
  // True when the first "Message Body" part holds at most one character.
  bool IsBodyEmpty();

  // The broadcast directive of the pieces the last PrepareData made, in a new temporary ".xml"
  // file whose path goes to `path`: MakeReceipt from the settings, the receipts' category and
  // subject from the options, the service call, and the file of the credentials handed over.
  // E_INVALIDARG without an entry ID or without pieces; no file is left on a failure.
  HRESULT WriteBroadcastDirective(const std::string& entryId, const std::string& credentialsFile, std::string& path);

  // The start of the request as it was written, up to the envelope's own content, without the
  // security header: what a receipt document keeps of the request (it must never carry the
  // password).
  std::string ReceiptRequestStart() const;

  // The broadcast pieces of the last PrepareData, in the order made.
  const std::vector<std::unique_ptr<CCastlet>>& Pieces() const { return pieces_; }
  // The request file written by the last PrepareData: the Head piece in a broadcast, the
  // request itself when prepared pieces were joined; empty when the body is streamed.
  const std::string& RequestFile() const { return body_; }

  COwnedList<CBodyPart> BodyParts;
  CRecipList Recipients;  // written in list order
  CTabList Tabs;
  CCustomFieldList CustomFields;
  std::string Subject;  // "no subject" when empty
  std::string Message;  // for the send flow; not written here
  CSendOptions Options;
  std::string EnvelopeID;
  std::int32_t Substituted = 0;
  std::int32_t Composite = 0;  // 1: "CreateEnvelopeFromTemplatesAndForms"

 private:
  void SetAction();
  void Assemble();
  void OpenOutput();
  void WriteHeader();
  std::string BodyStart() const;
  void WriteSimpleBody();
  void WriteCompositeBody();
  void WriteDocuments();
  void WriteTemplateDocument(const CeDoc& document, const std::string& id, bool composite);
  void WritePartDocument(CBodyPart& part, int id);
  void WritePartBytes(CBodyPart& part);
  void WriteRecipients();
  void WriteRecipientsInPiece();
  void WriteTabs();
  void WriteFormFieldTabs();
  void WriteCustomFields(bool lineBreaks);
  void WriteTemplateOptions();
  void WriteNotification();
  void WriteBlurb();
  void Finish(bool pieces);
  void Abandon();

  CCastlet& AddPiece(std::string name, std::string path = {});
  void AddMarker(const char* text);
  void SwitchTo(CCastlet& piece);
  CCastlet* FirstPiece(const std::string& name);

  bool Governed() const;
  CBodyPart* FirstDocumentPart();
  std::int32_t Number(CRecip& recipient);
  const CRecip* RecipientNumbered(const std::string& number);

  void Raw(std::string_view text);
  void Element(std::string_view name, std::string_view value, bool omitWhenEmpty = false, bool escape = false);

  // Writes the file's bytes, Base64-encoded in lines, into the current output.
  void Encoded(const std::string& path);
  // Writes the file's bytes as they are (a Base64 text already) into the current output; the
  // file must not be empty.
  void Copied(const std::string& path);

  std::vector<std::string> prepared_;
  std::vector<std::unique_ptr<CCastlet>> pieces_;
  std::unique_ptr<CRequestBody> stream_;  // the output while a streamed body is written
  std::FILE* out_ = nullptr;      // the current output (a file: a piece, or the joined request)
  CCastlet* current_ = nullptr;   // the piece written now (broadcast)
  CCastlet* recips_ = nullptr;    // the Recips piece (broadcast)
  bool recipsWritten_ = false;
  std::int32_t fixedCounter_ = 2;
  // While a template's composite template is written: its document, whose tabs alone go in it.
  const CeDoc* compositeDocument_ = nullptr;
};
