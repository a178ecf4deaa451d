/*
 * Parses a receipt document into items and turns them into a saved task that carries the rebuilt
 * mail. CSAXReceipt is the parser's content handler: it tracks the root, Document depth and
 * Recipient, and collects the text of the elements it takes. Each finished element goes onto the
 * front of the CATReceipt's item deque; PDFBytes is streamed to a temporary file whose path
 * becomes the item. GenerateTaskReceipt walks the items to fill the task and a MailRecord, and
 * ReconstituteEmail builds a mail from the record, attaches the decoded documents and embeds it.
 * CReceiptMgr loads a folder's documents in name order and imports one per ImportNext call.
 */
#include "addin/receipts/atreceipt.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "foundation/base64.h"
#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "foundation/stringtable.h"
#include "foundation/tempfile.h"
#include "platform/outlook/codes.h"
#include "platform/win/folders.h"

namespace {

using outlook::olByValue;
using outlook::olMailItem;
using outlook::olTaskInProgress;
using outlook::olTaskItem;
// The largest int32 value, passed as each attachment's position.
constexpr std::int32_t kLastPosition = 2147483647;
// A 1 MiB stream buffer for the PDFBytes file, so the many small characters() callbacks reach the
// disk in large writes.
constexpr std::size_t kFileBuffer = 1 << 20;

// Strips a namespace prefix: "SOAP-ENV:Envelope" gives "Envelope", and a name with no colon comes
// back whole.
std::string_view LocalName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The item a taken element becomes; empty for elements that are not taken.
std::string ItemOf(std::string_view local, bool inDocument) {
  if (local == "Subject" || local == "EmailBlurb" || local == "EnvelopeID" || local == "Link" ||
      local == "ReceiptSubject" || local == "ReceiptCategory")
    return std::string(local);
  if (local == "Email") return "To";
  // A tab or a custom field has a Name too: only a document's names its document.
  if (local == "Name" && inDocument) return "DocName";
  if (local == "PDFBytes") return "DocBytes";
  return {};
}

// A document's name as a file name: no folder part, no control characters, never empty.
std::string SafeFileName(const std::string& name) {
  std::string safe;
  // '/' and bytes below 0x20 become '_', and every other byte stays, so "a/b.pdf" becomes
  // "a_b.pdf".
  for (const char c : name) safe += (c == '/' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  if (safe.empty() || safe == "." || safe == "..") safe = "document.pdf";
  return safe.substr(0, 200);
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that contains `what` is not
  // replaced again: replacing "Signer" with "a Signer" in "Signer x" yields "a Signer x".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// CATReceipt

CATReceipt::CATReceipt(com::ComPtr<IDispatch> application) : CReceipt(std::move(application), kDocument) {}

CATReceipt::~CATReceipt() {
  // Only DocBytes items hold a file path, the PDFBytes temporary file; all other items hold text.
  for (const Item& item : items_)
    if (item.first == "DocBytes") RemoveTempFile(item.second);
}

HRESULT CATReceipt::ReadReceiptDocument(const std::string& path) {
  // Set before parsing, so Path() names the document even when the parse fails.
  path_ = path;
  CSAXReceipt handler(*this);
  CSAXReader reader(handler);
  if (const HRESULT hr = reader.ParseFile(path); FAILED(hr)) return hr;
  // Well-formed is not enough: a receipt document names its envelope.
  const bool named = std::any_of(items_.begin(), items_.end(),
                                 [](const Item& item) { return item.first == "EnvelopeID" && !item.second.empty(); });
  if (!named) DiagLog().CommentText("ReadReceiptDocument: %s names no envelope; it is no receipt", path.c_str());
  return named ? S_OK : E_FAIL;
}

HRESULT CATReceipt::GenerateTaskReceipt() {
  LogBlock block("CReceipt::GenerateTaskReceipt");
  // Taken once, before the items are walked; the Link item puts it into the task body.
  const std::string sendTime = FullDateTime(std::time(nullptr));
  com::ComPtr<IDispatch> task;
  if (const HRESULT hr = CallMethod(Application(), "CreateItem", {com::Variant(olTaskItem)}, task); FAILED(hr)) {
    DiagLog().Error("GenerateTaskReceipt: the task cannot be created");
    return hr;
  }
  IDispatch* t = task.Get();
  // Saved once, whole, at the end: a failure on the way leaves no half task for the next import
  // to double.
  MailRecord mail;
  // Filled with push_front while items_ is in reverse document order, so signers ends up in
  // document order.
  std::deque<std::string> signers;
  std::string receiptSubject, categories, body;
  std::pair<std::string, std::string> pair;
  // The items come in reverse document order.
  for (const auto& [name, text] : items_) {
    if (name == "Subject") {
      mail.subject = text;
    } else if (name == "EmailBlurb") {
      mail.body = text;
    } else if (name == "Cc") {
      // Prepending restores document order: a document with Cc a then Cc b yields items b, a and
      // so cc "a;b". mail.to below is appended instead, so it lists the recipients in reverse
      // document order.
      mail.cc = text + (mail.cc.empty() ? "" : ";" + mail.cc);
    } else if (name == "To") {
      signers.push_front(text);
      mail.to += (mail.to.empty() ? "" : ";") + text;
    } else if (name == "Link") {
      SetUserProp(t, receiptprop::kUrl, text, true, false);
      // The body is built only where a Link is found. With no Link the task gets no body, and the
      // mail is embedded at position 1.
      body = ResFill(ids::kReceiptBody, {sendTime, text});
      PutProp(t, "Body", com::Variant(body));
    } else if (name == "EnvelopeID") {
      SetUserProp(t, receiptprop::kId, text, true, false);
    } else if (name == "ReceiptSubject") {
      receiptSubject = text;
    } else if (name == "ReceiptCategory") {
      categories = text;
    } else if (name == "DocName" || name == "DocBytes") {
      (name == "DocName" ? pair.first : pair.second) = text;
      // A document's name and bytes arrive as separate items, in either order. A pair is complete
      // once both are non-empty, and inserting it at the front restores document order.
      if (!pair.first.empty() && !pair.second.empty()) {
        mail.documents.insert(mail.documents.begin(), pair);
        pair = {};
      }
    }
  }
  // Every signer, in the document's order, as a receipt of a single send lists them.
  std::string all;
  for (const std::string& s : signers) all += (all.empty() ? "" : "; ") + s;
  if (!all.empty()) SetUserProp(t, receiptprop::kSigners, all, true, false);
  PutProp(t, "Status", com::Variant(olTaskInProgress));
  // A ReceiptSubject from the results wins, with each "Signer" in it replaced by mail.to;
  // otherwise the mail's subject is used.
  PutProp(t, "Subject", com::Variant(receiptSubject.empty() ? mail.subject : ReplaceAll(receiptSubject, "Signer", mail.to)));
  PutProp(t, "Categories", com::Variant(categories.empty() ? ResText(ids::kReceiptCategory) : categories));
  PutProp(t, "StartDate", LocalDate(std::time(nullptr)));
  // The position passed is the body's byte count plus one, e.g. 1 for an empty body.
  if (const HRESULT hr = ReconstituteEmail(mail, t, static_cast<std::int32_t>(body.size() + 1)); FAILED(hr)) return hr;
  std::string messageClass;
  // A class that already carries the suffix is left unchanged, so the suffix is never added twice.
  if (GetProp(t, "MessageClass", messageClass) == S_OK && messageClass.find(".Attestra") == std::string::npos)
    PutProp(t, "MessageClass", com::Variant(messageClass + ".Attestra"));
  // A failed save returns before madeEntryId_ is touched; ImportNext then keeps the document.
  if (const HRESULT hr = CallMethod(t, "Save"); FAILED(hr)) return hr;
  // The entry ID is read only after Save; the result of this read is not checked.
  GetProp(t, "EntryID", madeEntryId_);
  return S_OK;
}

HRESULT CATReceipt::ReconstituteEmail(const MailRecord& mail, IDispatch* task, std::int32_t position) {
  com::ComPtr<IDispatch> item;
  if (const HRESULT hr = CallMethod(Application(), "CreateItem", {com::Variant(olMailItem)}, item); FAILED(hr)) {
    DiagLog().Error("ReconstituteEmail: the mail cannot be created");
    return hr;
  }
  IDispatch* m = item.Get();
  std::vector<std::string> decoded, decodedFolders;
  // Whatever the lambda's outcome, the lines after it delete the scratch mail and its temporary
  // files, so only the copy embedded in the task remains.
  const HRESULT hr = Guarded("ReconstituteEmail", [&] {
    Check(PutProp(m, "Subject", com::Variant(mail.subject)));
    Check(PutProp(m, "Body", com::Variant(mail.body)));
    Check(PutProp(m, "To", com::Variant(mail.to)));
    if (!mail.cc.empty()) Check(PutProp(m, "CC", com::Variant(mail.cc)));
    com::ComPtr<IDispatch> attachments;
    Check(GetProp(m, "Attachments", attachments));
    // Each document is decoded under its own name, in a folder of its own, so that the rebuilt
    // mail's attachment carries that name.
    for (const auto& [name, base64] : mail.documents) {
      // mkdtemp replaces the trailing XXXXXX in place, which is why folder's own buffer is passed.
      std::string folder = win::TempFolder() + "ATgnXXXXXX";
      CheckTrue(::mkdtemp(folder.data()) != nullptr);
      // Each folder and file is noted as temporary before it is filled.
      NoteTempFile(folder);
      decodedFolders.push_back(folder);
      const std::string pdf = folder + "/" + SafeFileName(name);
      decoded.push_back(pdf);
      NoteTempFile(pdf);  // an interrupted import takes it with it
      // The DocBytes item is the path of the Base64 text, decoded here straight into the PDF file.
      CheckTrue(File64Coder().DecodeFile(base64, pdf));
      Check(CallMethod(attachments.Get(), "Add",
                       {com::Variant(pdf), com::Variant(olByValue), com::Variant(kLastPosition), com::Variant(name)}));
    }
    Check(CallMethod(m, "Save"));
    // The mail is saved before it is embedded.
    Check(AttachMsgToItem(task, m, mail.subject, mail.subject, position));
  });
  // Runs even when a step failed; its result is ignored.
  CallMethod(m, "Delete");
  for (const std::string& file : decoded) RemoveTempFile(file);
  for (const std::string& folder : decodedFolders) {
    ::rmdir(folder.c_str());
    KeepTempFile(folder);
  }
  return hr;
}

// CSAXReceipt

CSAXReceipt::~CSAXReceipt() {
  // A file still open here means the parse stopped inside PDFBytes; the half-written file is
  // closed and removed.
  if (file_) {
    file_.reset();
    RemoveTempFile(filePath_);
  }
}

HRESULT CSAXReceipt::startElement(std::string_view name, const CSAXAttributes&) {
  const std::string_view local = LocalName(name);
  // Elements before vlrReceipt are skipped. The first vlrReceipt turns taking on, and it stays on.
  if (!inRoot_) {
    inRoot_ = local == "vlrReceipt";
    return S_OK;
  }
  if (!collecting_.empty()) return S_OK;  // inside a taken element nothing else is taken
  if (local == "Document") ++inDocument_;
  if (local == "Recipient") {
    inRecipient_ = true;
    recipientEmail_.clear();
    recipientType_.clear();
  }
  // Inside a Recipient, Email and Type keep their own names for the Recipient's end. Elsewhere
  // ItemOf decides, with Name counted only inside a Document.
  const std::string item =
      inRecipient_ && (local == "Email" || local == "Type") ? std::string(local) : ItemOf(local, inDocument_ > 0);
  if (item.empty()) return S_OK;
  // Holds the local name, so only the matching end element closes it.
  collecting_ = std::string(local);
  text_.clear();
  if (item != "DocBytes") return S_OK;
  // The document's text goes to a file: a broadcast document can be large.
  if (MakeTempFile({}, filePath_) != ERROR_SUCCESS) return E_FAIL;
  // On any failure below, the descriptor and the temporary file are released and the parse stops
  // with E_FAIL.
  const int fd = win::CreatePrivateFile(filePath_);
  if (fd >= 0) file_.reset(fdopen(fd, "wb"));
  if (!file_) {
    if (fd >= 0) ::close(fd);
    RemoveTempFile(filePath_);
    return E_FAIL;
  }
  std::setvbuf(file_.get(), nullptr, _IOFBF, kFileBuffer);
  return S_OK;
}

HRESULT CSAXReceipt::endElement(std::string_view name) {
  const std::string_view local = LocalName(name);
  // A Recipient's Email and Type are held until the Recipient closes, where Type decides between
  // To and Cc.
  if (!collecting_.empty() && local == collecting_ && inRecipient_ && (local == "Email" || local == "Type")) {
    (local == "Email" ? recipientEmail_ : recipientType_) = text_;
    collecting_.clear();
    return S_OK;
  }
  if (!collecting_.empty() && local == collecting_) {
    // Passing true maps Name to DocName. Only a Name inside a Document reaches this point, because
    // collecting_ is set only when an item was found.
    const std::string item = ItemOf(local, true);
    collecting_.clear();
    if (item == "DocBytes") {
      // release() takes the FILE out of file_, so the destructor will not remove a finished file.
      std::FILE* file = file_.release();
      // fflush and ferror catch write errors still buffered. The file is closed either way, and a
      // failure removes it and stops the parse.
      const bool ok = std::fflush(file) == 0 && !std::ferror(file);
      if (std::fclose(file) != 0 || !ok) {
        RemoveTempFile(filePath_);
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
      }
      // The item holds the file's path, not its text; CATReceipt's destructor removes that file.
      target_.Items().emplace_front(item, filePath_);
    } else {
      target_.Items().emplace_front(item, text_);
    }
    return S_OK;
  }
  // A depth, not a flag: nested Document elements close one level at a time, and the count never
  // goes below zero.
  if (collecting_.empty() && local == "Document" && inDocument_ > 0) --inDocument_;
  // A Recipient without an Email adds no item.
  if (collecting_.empty() && local == "Recipient" && inRecipient_) {
    inRecipient_ = false;
    // A common carbon-copy recipient gets a copy; the signers are the others.
    if (!recipientEmail_.empty())
      target_.Items().emplace_front(recipientType_ == "CarbonCopy" ? "Cc" : "To", recipientEmail_);
  }
  return S_OK;
}

HRESULT CSAXReceipt::characters(std::string_view text) {
  if (collecting_.empty()) return S_OK;
  // Without an open file, text accumulates in text_; characters() can come several times per
  // element, so it appends.
  if (!file_) {
    text_.append(text);
    return S_OK;
  }
  // A short write stops the parse with a write fault; the destructor then removes the partial
  // file.
  if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  return S_OK;
}

// CReceiptMgr

bool CReceiptMgr::LoadAll(const std::string& folder) {
  folder_ = folder;
  // An empty argument falls back to the Receipts folder; if that cannot be had, nothing is loaded.
  if (folder_.empty() && FAILED(CReceipt::GetReceiptsFolder(folder_))) return false;
  std::vector<std::string> paths;
  std::error_code ec;
  // The error_code form makes a missing or unreadable folder yield no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".xml") paths.push_back(entry.path().string());
  // Sorted so that import order follows the file names.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    auto receipt = std::make_unique<CATReceipt>(application_);
    if (SUCCEEDED(receipt->ReadReceiptDocument(path))) {
      receipts_.push_back(std::move(receipt));
      continue;
    }
    // Kept aside, not lost: a person may still want to look at it.
    const std::string bad = path.substr(0, path.size() - 4) + ".bad";
    std::rename(path.c_str(), bad.c_str());
    problems_.push_back("the receipt document " + path + " cannot be read; it was kept as " + bad);
  }
  return !receipts_.empty();
}

bool CReceiptMgr::ImportNext() {
  // next_ advances even when the task fails, so each receipt read is tried once per load.
  if (next_ >= receipts_.size()) return false;
  CATReceipt& receipt = *receipts_[next_++];
  if (FAILED(receipt.GenerateTaskReceipt())) {
    problems_.push_back("the task of " + receipt.Path() + " could not be made; the document stays for the next import");
    return true;
  }
  // The document goes only once its task is saved.
  std::remove(receipt.Path().c_str());
  made_.push_back(receipt.MadeEntryId());
  ++imported_;
  return true;
}
