/*
 * Builds the request that creates and sends an envelope from BodyParts, Recipients, Tabs,
 * CustomFields and Options. PrepareData picks the action and writes to one of two places. A direct
 * send, or an agent's Assemble, writes to a CRequestBody stream that is put together while it is
 * sent. A broadcast writes into named piece files (Head, Recips, Tail, Options, with markers
 * around each composite template), which WriteBroadcastDirective lists for the agent. Raw and
 * Element are the writers: they use stream_ when it is set, otherwise out_, which SwitchTo points
 * at the current piece. A failure inside Guarded ends in Abandon, and ParseResponse reads the
 * envelope ID.
 */
#include "operations/opsenddoc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/base64.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "foundation/xmldoc.h"
#include "foundation/tempfile.h"
#include "model/document.h"
#include "model/template.h"
#include "operations/directive.h"
#include "wire/servicenames.h"

namespace {

constexpr const char* kHead = "Head";
constexpr const char* kRecips = "Recips";
constexpr const char* kTail = "Tail";
constexpr const char* kOptions = "Options";

// The e-mail blurb is escaped piece by piece, at most this many bytes at a time.
constexpr std::size_t kBlurbChunk = 127;
// Documents written into a broadcast piece are encoded this many 48-byte lines at a time.
constexpr std::size_t kLinesPerPiece = 4096;

std::string Decimal(long long value) { return std::to_string(value); }

// An offset or position that the service would refuse as negative goes out as "0".
std::string NotNegative(const std::string& text) { return !text.empty() && text[0] == '-' ? "0" : text; }

// Used for a recipient's Type, so a type written with spaces goes out with none.
std::string WithoutSpaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// The length of the longest start of `text` that does not end inside a UTF-8 character: a
// character cut in two would be dropped by the escaping as invalid.
std::size_t WholeCharacters(const char* text, std::size_t length) {
  // Steps back over continuation bytes to the lead byte. For a text ending C3 A9, the lead C3 is
  // found at back 2 with size 2, so the whole length is kept. For a text ending in a lone C3, size
  // 2 exceeds back 1, so that byte is cut off. ASCII, or four continuation bytes in a row, keeps
  // the full length.
  for (std::size_t back = 1; back <= 4 && back <= length; ++back) {
    const auto c = static_cast<unsigned char>(text[length - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t size = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return size > back ? length - back : length;
  }
  return length;
}

}  // namespace

OpSendDoc::OpSendDoc(std::string url, const CCredentials& credentials) : OpAttestra(std::move(url), credentials) {
  kind_ = "OpSendDoc";
  progress_[0] = "Preparing Documents";
  progress_[1] = "Preparing Documents";
  progress_[2] = "Sending Document(s): %lu of %lu bytes";
  progress_[3] = "Confirming Documents";
  progress_[4] = "Confirming Documents";
  progress_[5] = "Documents Sent.";
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

// A joined request file normally goes once it is posted; after a failed transfer it would stay
// behind with the documents and the password in it. Broadcast pieces belong to the agent.
OpSendDoc::~OpSendDoc() {
  if (pieces_.empty() && bodyFromFile_ && !body_.empty()) {
    FinishRequestFile();
    RemoveTempFile(body_);
  }
}

// BodyParts owns the new part; the returned reference is to the stored object.
CBodyPart& OpSendDoc::AddBodyPart(com::ComPtr<IDispatch> item, std::string name, std::string label,
                                  std::int32_t bodyFormat) {
  return *BodyParts.Append(
      std::make_unique<CBodyPart>(std::move(item), std::move(name), std::move(label), bodyFormat));
}

// Saves the message body only to learn its length, then drops the saved file. It is false when
// there is no body part or saving fails; it is true for at most one byte.
bool OpSendDoc::IsBodyEmpty() {
  CBodyPart* body = BodyParts.FindIf([](const CBodyPart& part) { return part.IsMessageBody(); });
  if (!body) return false;
  std::size_t length = 0;
  const bool saved = body->SaveContent(true, false, {}, &length);
  body->DropLocalFile();
  return saved && length <= 1;
}

bool OpSendDoc::PrepareData() {
  // A failing Check or CheckTrue inside the guard ends the lambda with a failed HRESULT, which
  // leads to Abandon below.
  const HRESULT hr = Guarded("OpSendDoc::PrepareData", [&] {
    SetAction();
    pieces_.clear();
    current_ = recips_ = nullptr;
    // Files already prepared mean an agent run: the request is built from them instead of from the
    // parts.
    if (!prepared_.empty()) {
      Assemble();
      return;
    }
    // At least one body part and one recipient are required, or the result is E_INVALIDARG.
    CheckTrue(!BodyParts.empty() && !Recipients.empty(), E_INVALIDARG);
    OpenOutput();
    if (Composite)
      WriteCompositeBody();
    else
      WriteSimpleBody();
    Finish(Options.Broadcast != 0);
  });
  if (FAILED(hr)) {
    Abandon();
    result_ = hr;
    return false;
  }
  return true;
}

void OpSendDoc::SetAction() {
  // An action already set to the create action is kept; any other is replaced by the composite or
  // the create-and-send action.
  if (action_ != sendaction::kCreate) action_ = Composite ? sendaction::kComposite : sendaction::kCreateAndSend;
  soapAction_ = std::string(attestra::kActionBase) + "/" + action_;
}

// The agent's request is put together while it is sent, as a direct send's is: its security
// header (the password) never reaches a file, and a killed agent leaves none behind.
void OpSendDoc::Assemble() {
  // The header goes first, then each prepared file in order. prepared_ is cleared so that no file
  // is added twice.
  stream_ = std::make_unique<CRequestBody>();
  CheckTrue(UseResponseFile());
  WriteHeader();
  for (const std::string& path : prepared_) Check(stream_->AddFile(path));
  prepared_.clear();
  Finish(false);
}

void OpSendDoc::OpenOutput() {
  // Reset so that WriteRecipientsInPiece writes the Recips piece once per prepare.
  recipsWritten_ = false;
  if (!Options.Broadcast) {
    stream_ = std::make_unique<CRequestBody>();
    CheckTrue(UseResponseFile());
    WriteHeader();
    return;
  }
  // The agent writes a fresh header for each envelope it assembles.
  CCastlet& head = AddPiece(kHead);
  SwitchTo(head);
  body_ = head.Path();
  bodyFromFile_ = true;
  recips_ = &AddPiece(kRecips);
  AddPiece(kTail);
  std::string options;
  CheckTrue(Options.Write(options));
  Check(AddPiece(kOptions, options).Close());
}

void OpSendDoc::WriteHeader() {
  // The base class's PrepareData must succeed before its envelope start and headers are written.
  CheckTrue(OpAttestra::PrepareData());
  Raw(EnvelopeStart());
  Raw("<SOAP-ENV:Header>\n");
  Raw(addressingHeader_);
  Raw(securityHeader_);
  Raw("</SOAP-ENV:Header>\n");
  Raw(BodyStart());
}

// The composite body opens EnvelopeInformation, which WriteCompositeBody closes. The simple body
// opens Envelope, which WriteSimpleBody closes.
std::string OpSendDoc::BodyStart() const {
  const std::string ns = attestra::kApiNamespace;
  if (Composite)
    return "<SOAP-ENV:Body><" + std::string(sendaction::kComposite) + " xmlns=\"" + ns + "\">\n" +
           "<EnvelopeInformation><Notification><UseAccountDefaults>true</UseAccountDefaults>\n</Notification>";
  return "<SOAP-ENV:Body>\n<" + action_ + " xmlns=\"" + ns + "\">\n<Envelope>\n";
}

std::string OpSendDoc::ReceiptRequestStart() const {
  // The same start as WriteHeader's, but without securityHeader_.
  return EnvelopeStart() + "<SOAP-ENV:Header>\n" + addressingHeader_ + "</SOAP-ENV:Header>\n" + BodyStart();
}

void OpSendDoc::WriteSimpleBody() {
  Element("AccountId", credentials_.accountId);
  Raw("<Documents>");
  WriteDocuments();
  Raw("</Documents>");
  // In a broadcast, the recipients go into the Recips piece, and everything after them continues
  // in the first Tail piece; everything before stays in Head.
  if (recips_) {
    SwitchTo(*recips_);
    WriteRecipients();
    SwitchTo(*FirstPiece(kTail));
  } else {
    WriteRecipients();
  }
  if (Governed()) {
    Raw("<Tabs>");
    WriteTabs();
    Raw("</Tabs>");
  }
  // An empty subject goes out as "no subject". The last argument passes the text on with the
  // escape flag set.
  Element("Subject", Subject.empty() ? "no subject" : Subject, false, true);
  WriteBlurb();
  if (Governed()) {
    if (!CustomFields.empty()) WriteCustomFields(true);
    WriteTemplateOptions();
  }
  WriteNotification();
  Raw("</Envelope>\n");
  Raw("</" + action_ + ">\n");
  Raw("</SOAP-ENV:Body>\n");
  Raw("</SOAP-ENV:Envelope>\n");
}

void OpSendDoc::WriteCompositeBody() {
  Element("AccountId", credentials_.accountId);
  Element("Subject", Subject.empty() ? "no subject" : Subject, false, true);
  WriteBlurb();
  if (Governed()) {
    WriteCustomFields(false);
    WriteTemplateOptions();
  }
  WriteNotification();
  Raw("</EnvelopeInformation>");
  // Without a governing transaction, neither CompositeTemplates nor ActivateEnvelope is written.
  if (const CTransaction* governing = Options.Transaction.get()) {
    Raw("<CompositeTemplates>");
    int n = 1;
    for (const CeDoc& document : governing->Documents) {
      // In a broadcast, each template is framed by open and close markers and gets a Head and a
      // Tail piece of its own. Its recipients go once into the shared Recips piece.
      if (Options.Broadcast) {
        AddMarker(CCastlet::kTemplateOpen);
        SwitchTo(AddPiece(kHead));
      }
      Raw("<CompositeTemplate><InlineTemplates><InlineTemplate>");
      Element("Sequence", Decimal(n));
      Raw("<Envelope>");
      Element("AccountId", credentials_.accountId);
      if (recips_)
        WriteRecipientsInPiece();
      else
        WriteRecipients();
      if (Options.Broadcast) SwitchTo(AddPiece(kTail));
      Raw("<Tabs>");
      // A template places its tabs per document; a blueprint's tabs go with its one document.
      compositeDocument_ = governing->IsKindOf("CTemplate") ? &document : nullptr;
      WriteTabs();
      compositeDocument_ = nullptr;
      WriteFormFieldTabs();
      Raw("</Tabs>");
      Raw("</Envelope></InlineTemplate></InlineTemplates>");
      // The document named by the attachment resource text takes the first non-body part, always
      // with ID 1.
      if (document.Name == ResText(ids::kOutlookAttachment)) {
        CBodyPart* part = FirstDocumentPart();
        CheckTrue(part != nullptr, E_INVALIDARG);
        WritePartDocument(*part, 1);
      } else if (!document.FilePath.empty()) {
        WriteTemplateDocument(document, Decimal(n), true);
      } else {
        // A document the blueprint names whose bytes are no part of it: the body part of
        // that name brings them.
        CBodyPart* part = BodyParts.FindIf([&](const CBodyPart& p) { return p.Name == document.Name; });
        CheckTrue(part != nullptr, E_INVALIDARG);
        WritePartDocument(*part, n);
      }
      // TransformPdfFields follows the closed PDFBytes, and then the Document opened by the
      // Write*Document call is closed.
      Element("TransformPdfFields", "true");
      Raw("</Document>\n");
      Raw("</CompositeTemplate>");
      if (Options.Broadcast) AddMarker(CCastlet::kTemplateClose);
      ++n;
    }
    // The closing tags go into the Tail piece made by OpenOutput, which is the first piece of that
    // name.
    if (Options.Broadcast) SwitchTo(*FirstPiece(kTail));
    Raw("</CompositeTemplates>");
    Element("ActivateEnvelope", "true");
  }
  Raw("</" + std::string(sendaction::kComposite) + "></SOAP-ENV:Body>\n");
  Raw("</SOAP-ENV:Envelope>\n");
}

void OpSendDoc::WriteDocuments() {
  const CTransaction* governing = Options.Transaction.get();
  // For a governed template without BodyAsDocument, the template's documents go out under their
  // own keys. Otherwise each non-body part is numbered from 1 in order: parts [body, a, b] give
  // IDs 1 and 2.
  if (Options.Mode == CSendOptions::kModeGoverned && governing && governing->IsKindOf("CTemplate") &&
      !Options.BodyAsDocument) {
    for (const CeDoc& document : governing->Documents) {
      WriteTemplateDocument(document, document.Key, false);
      Raw("</Document>");
    }
    return;
  }
  int id = 1;
  for (CBodyPart& part : BodyParts) {
    if (part.IsMessageBody()) continue;
    WritePartDocument(part, id++);
    Raw("</Document>");
  }
}

// Up to and including the closing PDFBytes tag; the caller closes the Document.
void OpSendDoc::WriteTemplateDocument(const CeDoc& document, const std::string& id, bool composite) {
  Raw(composite ? "<Document>\n" : "<Document>");
  Element("ID", id);
  Element("Name", document.Name);
  Element("AttachmentDescription", document.Description, true);
  Raw("<PDFBytes>");
  // The template document's file is copied in as it is, not Base64-encoded like a part's bytes.
  Copied(document.FilePath);
  Raw("</PDFBytes>");
}

void OpSendDoc::WritePartDocument(CBodyPart& part, int id) {
  Raw("<Document>\n");
  Element("ID", Decimal(id));
  Element("Name", part.Name);
  Element("FileExtension", part.Extension);
  Raw("<PDFBytes>\n");
  WritePartBytes(part);
  Raw("</PDFBytes>");
}

// The part's bytes are encoded from its file into the request in lines of 64 characters,
// without a second temporary file.
void OpSendDoc::WritePartBytes(CBodyPart& part) {
  std::string path;
  CheckTrue(part.ContentFile(path));
  Encoded(path);
  // A streamed body reads the file while it is sent; a written piece is done with it.
  if (!stream_) part.DropLocalFile();
}

void OpSendDoc::Encoded(const std::string& path) {
  // With a stream, the stream is handed the file and encodes it there.
  if (stream_) {
    Check(stream_->AddEncodedFile(path));
    return;
  }
  FilePtr in(std::fopen(path.c_str(), "rb"));
  CheckTrue(in != nullptr);
  std::vector<unsigned char> bytes(kBase64LineBytes * kLinesPerPiece);
  std::vector<char> text(EncodedLinesSize(bytes.size()));
  for (;;) {
    const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), in.get());
    CheckTrue(!std::ferror(in.get()));
    if (n == 0) break;
    const char* end = EncodeLines(bytes.data(), n, text.data());
    Raw(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
    // A short read is the end of the file, so no further read is tried.
    if (n < bytes.size()) break;
  }
}

void OpSendDoc::Copied(const std::string& path) {
  if (!stream_) {
    CheckTrue(AppendFileToRequest(out_, path));
    return;
  }
  const unsigned long long before = stream_->Size();
  Check(stream_->AddFile(path));
  // The size must grow, so an empty file or a failed add raises.
  CheckTrue(stream_->Size() > before);
}

void OpSendDoc::WriteRecipients() {
  // Fixed broadcast recipients are numbered from 2 upward, and every other recipient gets 1.
  // Recipients [plain, fixed, fixed] without IDs yet get 1, 2 and 3. An ID once set is kept on
  // later runs.
  fixedCounter_ = 2;
  Raw("<Recipients>");
  for (CRecip& recipient : Recipients) {
    const std::int32_t number = Number(recipient);
    Raw("<Recipient>");
    Element("ID", Decimal(number));
    Element("UserName", recipient.Name, false, true);
    Element("Email", recipient.Email, false, true);
    Element("Type", WithoutSpaces(recipient.Type));
    Element("DefaultRecipient", "true");
    Element("AccessCode", recipient.AccessCode, false, true);
    // True only when IDCheck equals the resource text for yes.
    Element("RequireIDLookup", recipient.IDCheck == ResText(ids::kYes) ? "true" : "false");
    if (!recipient.Note.empty()) Element("Note", recipient.Note, false, true);
    // RoutingOrder goes out only when the option is on and the recipient has one.
    if (Options.RoutingOrder && !recipient.RoutingOrder.empty()) Element("RoutingOrder", recipient.RoutingOrder);
    Raw("</Recipient>");
  }
  Raw("</Recipients>");
}

// Composite broadcast: the recipients go into the Recips piece once, for the first template.
void OpSendDoc::WriteRecipientsInPiece() {
  // out_ is saved and restored, so the calling template continues in its own piece. Recips is
  // closed after its one writing.
  if (recipsWritten_) return;
  std::FILE* resume = out_;
  out_ = recips_->File();
  CheckTrue(out_ != nullptr);
  WriteRecipients();
  Check(recips_->Close());
  recipsWritten_ = true;
  out_ = resume;
}

std::int32_t OpSendDoc::Number(CRecip& recipient) {
  if (!Options.Broadcast) return recipient.ID;
  if (recipient.BroadcastID == 0) recipient.BroadcastID = recipient.BroadcastFixed ? fixedCounter_++ : 1;
  return recipient.BroadcastID;
}

const CRecip* OpSendDoc::RecipientNumbered(const std::string& number) {
  // Matches on the decimal text, so a tab's RecipientID must be written exactly as Decimal writes
  // the number.
  return Recipients.FindIf([&](const CRecip& r) {
    return Decimal(Options.Broadcast ? r.BroadcastID : r.ID) == number;
  });
}

void OpSendDoc::WriteTabs() {
  for (CTab& tab : Tabs) {
    const CRecip* recipient = RecipientNumbered(tab.RecipientID);
    // Tabs whose recipient is not found are skipped. While a template document is current, only
    // tabs whose DocumentID equals its Key are kept.
    if (!recipient || (compositeDocument_ && tab.DocumentID != compositeDocument_->Key)) continue;
    Raw("<Tab>");
    Element("RecipientID", tab.RecipientID);
    Element("Type", tab.Type);
    // A tab is placed in one of three ways: by label for a label-bound field, by anchor text for a
    // role that uses anchors, or by page position.
    if (tab.BoundField && tab.BoundField->ByLabel) {
      Element("TabLabel", tab.TabLabel);
    } else if (recipient->Role && recipient->Role->UseAnchors) {
      Raw("<AnchorTabItem>\n");
      Element("AnchorTabString", tab.AnchorTabString, true, true);
      Element("XOffset", NotNegative(tab.XOffset), true);
      Element("YOffset", NotNegative(tab.YOffset), true);
      Element("Unit", tab.Unit, true);
      Element("IgnoreIfNotPresent", "true");
      Raw("</AnchorTabItem>\n");
    } else {
      Element("DocumentID", tab.DocumentID);
      Element("PageNumber", tab.PageNumber);
      Element("XPosition", NotNegative(tab.XPosition));
      Element("YPosition", NotNegative(tab.YPosition));
      Element("ScaleValue", tab.ScaleValue, true);
      // A Custom tab without a name takes its label as name; this changes the stored tab.
      if (tab.Name.empty() && tab.Type == "Custom" && !tab.TabLabel.empty()) tab.Name = tab.TabLabel;
      Element("Name", tab.Name);
      Element("TabLabel", tab.TabLabel);
      std::string value = tab.Value;
      // A bound field's value replaces the tab's. A Checkbox gives "X" for "yes", otherwise empty.
      // A Radio gives "X" when the field's value, or its group's, equals the tab's name. Any other
      // kind passes its value through.
      if (tab.BoundField && !tab.BoundField->Value.empty()) {
        const CKeywordValue& field = *tab.BoundField;
        if (field.Kind == "Checkbox")
          value = field.Value == "yes" ? "X" : "";
        else if (field.Kind == "Radio")
          value = field.Value == tab.Name || (tab.GroupField && tab.GroupField->Value == tab.Name) ? "X" : "";
        else
          value = field.Value;
      }
      Element("Value", value);
      Element("CustomTabType", tab.CustomTabType, true);
      Element("CustomTabRequired", tab.CustomTabRequired, true);
      Element("CustomTabLocked", tab.CustomTabLocked, true);
      Element("CustomTabDisableAutoSize", tab.CustomTabDisableAutoSize, true);
      // A SignerAttachment tab gets no validation elements.
      if (tab.Type != "SignerAttachment") {
        Element("CustomTabValidationPattern", tab.CustomTabValidationPattern, true);
        Element("CustomTabValidationMessage", tab.CustomTabValidationMessage, true);
      }
      Element("TemplateLocked", tab.TemplateLocked, true);
      Element("TemplateRequired", tab.TemplateRequired, true);
    }
    Raw("</Tab>");
  }
}

// A tab per form field of the governing documents, for the recipient whose role fills it in;
// a field that no recipient's role fills in is locked.
void OpSendDoc::WriteFormFieldTabs() {
  const CTransaction* governing = Options.Transaction.get();
  if (!governing) return;
  for (const CeDoc& document : governing->Documents) {
    for (const CKeywordValue& field : document.Fields) {
      Raw("<Tab>");
      Element("Type", "Custom");
      Element("TabLabel", field.Keyword);
      // An empty Value names no role. Otherwise the first recipient whose RoleName matches sets
      // the field.
      const CRecip* setter = field.Value.empty() ? nullptr : Recipients.FindIf([&](const CRecip& r) {
        return r.RoleName == field.Value;
      });
      if (setter)
        Element("RecipientID", Decimal(Options.Broadcast ? setter->BroadcastID : setter->ID));
      else
        Element("TemplateLocked", "true");
      Raw("</Tab>");
    }
  }
}

void OpSendDoc::WriteCustomFields(bool lineBreaks) {
  // The simple body writes line breaks; the composite body does not.
  Raw(lineBreaks ? "<CustomFields>\n" : "<CustomFields>");
  for (const CCustomField& field : CustomFields) {
    Raw("<CustomField>\n");
    Element("Name", field.Name);
    Element("Show", field.Show);
    Element("Value", field.Value);
    Element("Required", field.Required);
    Raw("</CustomField>\n");
  }
  Raw(lineBreaks ? "</CustomFields>\n" : "</CustomFields>");
}

void OpSendDoc::WriteTemplateOptions() {
  const CTransaction* governing = Options.Transaction.get();
  // Only a template supplies these options, and each one is left out when empty.
  if (!governing || !governing->IsKindOf("CTemplate")) return;
  const auto& t = static_cast<const CTemplate&>(*governing);
  Element("SigningLocation", t.SigningLocation, true);
  Element("AutoNavigation", t.AutoNavigation, true);
  Element("EnvelopeIdStamping", t.EnvelopeIdStamping, true);
  Element("AuthoritativeCopy", t.AuthoritativeCopy, true);
}

void OpSendDoc::WriteNotification() {
  // A zero ExpireAfter or RemindAfter turns that part off; with both zero there is no
  // Notification.
  if (!Options.ExpireAfter && !Options.RemindAfter) return;
  Raw("<Notification>");
  if (Options.ExpireAfter) {
    Raw("<Expirations>\n");
    Element("ExpireEnabled", "true");
    Element("ExpireAfter", Decimal(Options.ExpireAfter));
    Element("ExpireWarn", Decimal(Options.ExpireWarn));
    Raw("</Expirations>\n");
  }
  if (Options.RemindAfter) {
    Raw("<Reminders>\n");
    Element("ReminderEnabled", "true");
    Element("ReminderDelay", Decimal(Options.RemindAfter));
    Element("ReminderFrequency", Decimal(Options.RemindFreq));
    Raw("</Reminders>\n");
  }
  Raw("</Notification>\n");
}

// The plain-text body is escaped in pieces of at most 127 bytes, each ending on a whole
// character, so that no accented letter is cut in two at a piece's end.
void OpSendDoc::WriteBlurb() {
  Raw("<EmailBlurb>");
  // With BodyAsDocument the blurb is empty, because the body is sent as a document.
  CBodyPart* body = Options.BodyAsDocument
                        ? nullptr
                        : BodyParts.FindIf([](const CBodyPart& part) { return part.IsMessageBody(); });
  if (body) {
    CheckTrue(body->SaveContent(true, false));
    // Drops the saved body file on every exit, including a raised failure.
    struct DropLater {
      CBodyPart& part;
      ~DropLater() { part.DropLocalFile(); }
    } drop{*body};
    FilePtr in(std::fopen(body->LocalPath.c_str(), "rb"));
    CheckTrue(in != nullptr);
    char chunk[kBlurbChunk];
    std::size_t held = 0;
    for (;;) {
      // Reads into the space after the held bytes. A first read of 127 that ends in a lead byte
      // sends 126 bytes, keeps 1, and the next read adds up to 126 after it.
      const std::size_t n = std::fread(chunk + held, 1, sizeof chunk - held, in.get());
      CheckTrue(!std::ferror(in.get()));
      held += n;
      if (held == 0) break;
      // At the end of the text whatever is left goes, whole or not.
      std::size_t take = n == 0 ? held : WholeCharacters(chunk, held);
      // A held text made of one lead byte gives 0; taking it all keeps the loop moving.
      if (take == 0) take = held;
      Raw(XmlEscape(std::string_view(chunk, take)));
      std::memmove(chunk, chunk + take, held - take);
      held -= take;
    }
  }
  Raw("</EmailBlurb>\n");
}

// Pieces are closed for the agent; a stream is handed to the engine; otherwise the request file is
// finished.
void OpSendDoc::Finish(bool pieces) {
  if (pieces) {
    for (auto& piece : pieces_) Check(piece->Close());
    bodyFromFile_ = true;
  } else if (stream_) {
    SetStreamedBody(std::move(stream_));
  } else {
    CheckTrue(FinishRequestFile());
    bodyFromFile_ = true;
  }
  out_ = nullptr;
  current_ = nullptr;
}

// Nothing half-written stays: the request file, or every piece and the options file.
void OpSendDoc::Abandon() {
  // Pieces are flagged for deletion rather than removed here. SetStreamedBody(nullptr) drops a
  // stream already handed over.
  out_ = nullptr;
  current_ = recips_ = nullptr;
  stream_.reset();
  SetStreamedBody(nullptr);
  if (!pieces_.empty()) {
    for (auto& piece : pieces_) piece->DeleteFlag = true;
    pieces_.clear();
  } else if (bodyFromFile_ && !body_.empty()) {
    FinishRequestFile();
    RemoveTempFile(body_);
  }
  body_.clear();
  bodyFromFile_ = false;
}

HRESULT OpSendDoc::WriteBroadcastDirective(const std::string& entryId, const std::string& credentialsFile,
                                           std::string& path) {
  // Needs an entry id and at least one piece. An open marker starts a new template entry: inside
  // it, a Head piece fills that template's Head and any other piece its Tail. A close marker ends
  // it.
  if (entryId.empty() || pieces_.empty()) return E_INVALIDARG;
  CBroadcastDirective directive;
  bool inTemplate = false;
  for (const auto& piece : pieces_) {
    if (piece->IsMarker()) {
      inTemplate = piece->Name() == CCastlet::kTemplateOpen;
      if (inTemplate) directive.Templates.emplace_back();
      continue;
    }
    std::string* target = nullptr;
    if (inTemplate)
      target = piece->Name() == kHead ? &directive.Templates.back().Head : &directive.Templates.back().Tail;
    else if (piece->Name() == kHead) target = &directive.Head;
    else if (piece->Name() == kRecips) target = &directive.Recips;
    else if (piece->Name() == kTail) target = &directive.Tail;
    else if (piece->Name() == kOptions) target = &directive.Options;
    if (target) *target = piece->Path();
  }
  // Whether a receipt is made comes from the configuration.
  directive.MakeReceipt = CConfig().GetMakeReceipt() ? 1 : 0;
  directive.EntryID = entryId;
  directive.ReceiptCategory = Options.CategoryTags;
  directive.ReceiptSubject = Options.ReceiptSubject;
  directive.Endpoint = Composite ? sendaction::kComposite : sendaction::kCreateAndSend;
  directive.Credentials = credentialsFile;
  std::string made;
  // The directive's path comes from LastTempFile; `path` is set only once the directive is
  // written.
  if (MakeTempFile(".xml") != ERROR_SUCCESS) return E_FAIL;
  made = LastTempFile();
  if (const HRESULT hr = directive.Write(made); FAILED(hr)) return hr;
  path = made;
  return S_OK;
}

CCastlet& OpSendDoc::AddPiece(std::string name, std::string path) {
  auto piece = std::make_unique<CCastlet>(std::move(name), std::move(path));
  // A piece that does not open raises. The returned reference stays valid as pieces_ grows, since
  // the pieces are held by pointer.
  CheckTrue(piece->IsOpen());
  pieces_.push_back(std::move(piece));
  return *pieces_.back();
}

void OpSendDoc::AddMarker(const char* text) { pieces_.push_back(CCastlet::Marker(text)); }

void OpSendDoc::SwitchTo(CCastlet& piece) {
  // The previous piece is closed when leaving it; switching to the same piece keeps it open.
  if (current_ && current_ != &piece) Check(current_->Close());
  current_ = &piece;
  out_ = piece.File();
  CheckTrue(out_ != nullptr);
}

CCastlet* OpSendDoc::FirstPiece(const std::string& name) {
  for (auto& piece : pieces_)
    if (piece->Name() == name) return piece.get();
  // A missing piece name raises E_FAIL.
  Raise(E_FAIL);
}

bool OpSendDoc::Governed() const {
  return Options.Mode == CSendOptions::kModeGoverned && Options.Transaction != nullptr;
}

CBodyPart* OpSendDoc::FirstDocumentPart() {
  return BodyParts.FindIf([](const CBodyPart& part) { return !part.IsMessageBody(); });
}

void OpSendDoc::Raw(std::string_view text) {
  if (stream_) {
    stream_->AddText(text);
    return;
  }
  CheckTrue(out_ != nullptr);
  // A short write raises.
  CheckTrue(std::fwrite(text.data(), 1, text.size(), out_) == text.size());
}

void OpSendDoc::Element(std::string_view name, std::string_view value, bool omitWhenEmpty, bool escape) {
  if (stream_) {
    std::string text;
    // With escape set, the value goes unchanged to the escaping writer; otherwise MarkupSafe
    // prepares it first. omitWhenEmpty passes through.
    Check(ElementText(name, escape ? std::string(value) : MarkupSafe(value), omitWhenEmpty, escape, text));
    stream_->AddText(text);
    return;
  }
  CheckTrue(out_ != nullptr);
  Check(WriteElement(name, escape ? std::string(value) : MarkupSafe(value), out_, omitWhenEmpty, escape));
}

bool OpSendDoc::ParseResponse() {
  CXMLDoc* doc = doc_.get();
  if (!doc) {
    result_ = E_FAIL;
    return false;
  }
  // For an action X, the result is looked for at "XResponse/XResult".
  const std::string path = action_ + "Response/" + action_ + "Result";
  if ((result_ = doc->GotoNode(path)) != S_OK) {
    // A fault text already set by the engine is kept.
    if (faultString_.empty()) faultString_ = "The service's answer holds no " + action_ + "Result.";
    return false;
  }
  result_ = doc->GetSingleNodeValue("EnvelopeID", EnvelopeID);
  // An empty EnvelopeID becomes S_FALSE, so the run fails.
  if (result_ == S_OK && EnvelopeID.empty()) result_ = S_FALSE;
  if (result_ != S_OK && faultString_.empty())
    faultString_ = "The service's answer holds no envelope ID: whether the envelope was made is unknown.";
  return result_ == S_OK;
}
