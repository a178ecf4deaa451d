/*
 * Two service operations built on OpAttestra: OpReqTemps lists the account's templates and
 * OpReqTemp downloads one of them. Each constructor sets the action name, the SOAP action and the
 * progress texts. PrepareData writes the request body through BuildRequest, and ParseResponse
 * turns the answer into CTemplate objects. The listing is read from the engine's parsed document
 * (doc_). The download sets streamingResponse_, so TakeAnswerPiece writes every received piece
 * into a temporary file; ParseResponse hands that file to CTemplate::Load and then deletes it.
 */
#include "operations/opreqtemps.h"

#include <unistd.h>

#include "foundation/diaglog.h"
#include "foundation/tempfile.h"
#include "foundation/xmldoc.h"
#include "platform/win/folders.h"

namespace {

constexpr const char* kListAction = "RequestTemplates";
constexpr const char* kDownloadAction = "RequestTemplate";

}  // namespace

OpReqTemps::OpReqTemps(std::string url, const CCredentials& credentials) : OpAttestra(std::move(url), credentials) {
  kind_ = "OpReqTemps";
  progress_[0] = "Preparing Data";
  progress_[1] = "Connecting to Attestra";
  progress_[2] = "Requesting Templates";
  progress_[3] = "Receiving Response";
  progress_[4] = "Confirming Result";
  progress_[5] = "Templates Received";
  action_ = kListAction;
  // The SOAP action joins host_ with the API path and the action name.
  soapAction_ = "http://" + host_ + "/api/3.0/" + kListAction;
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

OpReqTemps::~OpReqTemps() {
  // The request body is removed only when it was written to a file.
  if (bodyFromFile_ && !body_.empty()) RemoveTempFile(body_);
}

bool OpReqTemps::PrepareData() {
  // Cleared so that a second run does not append to the list of an earlier one.
  templates_.clear();
  return BuildRequest([this](std::FILE* file) {
    return WriteElement("AccountID", MarkupSafe(credentials_.accountId), file, false, false) == S_OK;
  });
}

bool OpReqTemps::ParseResponse() {
  CXMLDoc* doc = doc_.get();
  if (!doc) {
    result_ = E_FAIL;
    return false;
  }
  // A missing response element fails with the lookup's own result in result_.
  if ((result_ = doc->GotoNode("RequestTemplatesResponse")) != S_OK) return false;
  long count = 0;
  if (doc->GotoNode("RequestTemplatesResult") != S_OK || doc->LoadNodesByName("EnvelopeTemplateDefinition") != S_OK ||
      doc->GetNodeCount(count) != S_OK)
    return true;  // no templates is an answer too
  for (long i = 0; i < count; ++i) {
    // A definition that cannot be reached ends the list early and keeps the templates already
    // read.
    if (doc->GotoNodeAt(i) != S_OK) break;
    std::string id;
    if (doc->GetSingleNodeValue("TemplateID", id) != S_OK) continue;  // a definition without its id
    auto found = std::make_unique<CTemplate>(id);
    // The Name lookup's result is ignored, so a definition without a Name still yields a template.
    doc->GetSingleNodeValue("Name", found->Name);
    templates_.push_back(std::move(found));
  }
  return true;
}

OpReqTemp::OpReqTemp(std::string url, const CCredentials& credentials) : OpAttestra(std::move(url), credentials) {
  kind_ = "OpReqTemp";
  progress_[0] = "Preparing Data";
  progress_[1] = "Connecting to Attestra";
  progress_[2] = "Downloading Template";
  progress_[3] = "Receiving Response";
  progress_[4] = "Confirming Result";
  progress_[5] = "Template Received";
  action_ = kDownloadAction;
  soapAction_ = "http://" + host_ + "/api/3.0/" + kDownloadAction;
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

OpReqTemp::~OpReqTemp() {
  if (bodyFromFile_ && !body_.empty()) RemoveTempFile(body_);
  // Deletes any answer file left by a transfer that never reached ParseResponse.
  DropAnswer();
}

void OpReqTemp::DropAnswer() {
  // The stream is closed before its file is removed.
  answer_.reset();
  if (!answerPath_.empty()) RemoveTempFile(answerPath_);
  answerPath_.clear();
}

bool OpReqTemp::PrepareData() {
  if (TemplateID.empty()) return false;
  // The earlier template is discarded so that a failed run leaves Template() null.
  result_template_.reset();
  streamingResponse_ = true;
  // The id is whatever the service listed: escaped.
  return BuildRequest([this](std::FILE* file) {
    return WriteElement("TemplateID", MarkupSafe(TemplateID), file, false, false) == S_OK &&
           WriteElement("IncludeDocumentBytes", "true", file, false, false) == S_OK;
  });
}

// The answer's first piece starts a fresh file (a request sent again starts over).
bool OpReqTemp::TakeAnswerPiece(const char* bytes, std::size_t length) {
  // A fresh file is opened when none is open or nothing has been counted yet. Any file from an
  // earlier attempt is deleted first.
  if (!answer_ || BytesReceived() == 0) {
    DropAnswer();
    // fd is -1 when either making the name or creating the file fails.
    const int fd = ::MakeTempFile(".xml", answerPath_) == 0 ? win::CreatePrivateFile(answerPath_) : -1;
    if (fd >= 0) answer_.reset(fdopen(fd, "wb"));
    if (!answer_) {
      // Only when fdopen failed does the descriptor still need closing; on success answer_ owns
      // it.
      if (fd >= 0) ::close(fd);
      faultString_ = "The template could not be stored in the temporary folder (is the disk full?).";
      result_ = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
      return false;
    }
  }
  // A short write is reported as a write fault, and false is returned.
  if (std::fwrite(bytes, 1, length, answer_.get()) == length) return true;
  faultString_ = "The template could not be stored in the temporary folder (is the disk full?).";
  result_ = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  return false;
}

bool OpReqTemp::ParseResponse() {
  // Flushing catches a buffered write failure, and the reset closes the file so that Load can read
  // it.
  const bool stored = answer_ && std::fflush(answer_.get()) == 0;
  answer_.reset();
  if (!stored) {
    // No open file with zero bytes received means nothing arrived at all.
    faultString_ = BytesReceived() == 0 ? "The service sent an empty answer."
                                        : "The template could not be stored in the temporary folder (is the disk full?).";
    result_ = E_FAIL;
    DropAnswer();
    return false;
  }
  auto downloaded = std::make_unique<CTemplate>(TemplateID);
  result_ = downloaded->Load(answerPath_);
  // The answer file goes whether or not Load succeeded.
  DropAnswer();
  if (FAILED(result_)) {
    // A fault comes here too: the engine does not look for one in a streamed answer.
    const std::string& why = downloaded->LoadError().message;
    // An empty message gives "The service sent no template (unreadable answer)."; the
    // missing-element message is wrapped the same way; any other message is used as it stands.
    faultString_ = why.empty() || why == "no RequestTemplateResult element"
                       ? "The service sent no template (" + (why.empty() ? std::string("unreadable answer") : why) + ")."
                       : why;
    return false;
  }
  // The status is checked after Load, so a fault text found by Load is kept in place of the HTTP
  // status message.
  if (HttpStatus() != 200) {
    faultString_ = "The service refused the template (HTTP status " + std::to_string(HttpStatus()) + ").";
    result_ = RPC_E_SERVERFAULT;
    return false;
  }
  DiagLog().CommentText("OpReqTemp: template %s received", TemplateID.c_str());
  // The template is kept only on full success.
  result_template_ = std::move(downloaded);
  result_ = S_OK;
  return true;
}
