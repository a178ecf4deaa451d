#include "transport/webop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "foundation/tempfile.h"
#include "foundation/xmldoc.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"
#include "transport/httprequest.h"
#include "transport/requestbody.h"
#include "transport/userprompts.h"
#include "transport/webapi.h"
#include "wire/soapnames.h"

namespace {

constexpr std::size_t kSendPiece = 4095;  // one piece of the body file, with room for a terminator
constexpr std::size_t kSendBufferSize = 4096;
constexpr std::size_t kReadPiece = 4096;
constexpr std::size_t kFileBuffer = 1 << 20;  // the response file is written in large pieces
constexpr std::size_t kReceiveBufferSize = 4097;
// How long one stepped stage may wait for the network before it gives the event loop back.
constexpr int kStepWaitMs = 20;
constexpr int kNoLimit = -1;

bool AcceptedStatus(long status) { return status == 200 || status == 201 || status == 400 || status == 500; }

FilePtr OpenPrivateForWriting(const std::string& path) {
  const int fd = win::CreatePrivateFile(path);
  if (fd < 0) return nullptr;
  FilePtr file(fdopen(fd, "wb"));
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  std::setvbuf(file.get(), nullptr, _IOFBF, kFileBuffer);
  return file;
}

}  // namespace

CWebSvrOp::CWebSvrOp(std::string url) : url_(std::move(url)) {
  ParseUrl();
  CConfig config;
  logXml_ = config.GetLogXML() == 1;
  timeoutSeconds_ = config.GetRequestTimeout();
}

CWebSvrOp::~CWebSvrOp() {
  CloseRequest();
  doc_.reset();
  responseFile_.reset();
  if (!responsePath_.empty()) RemoveTempFile(responsePath_);
}

void CWebSvrOp::ParseUrl() {
  std::string_view rest = url_;
  if (const auto slashes = rest.find("//"); slashes != std::string_view::npos) rest = rest.substr(slashes + 2);
  const auto slash = rest.find('/');
  transport::SetCurrentServerName(std::string(rest.substr(0, slash)));
  requestPath_ = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
  transport::SetCurrentRequestPath(requestPath_);
}

const char* CWebSvrOp::ProgressText(int stage) const {
  return stage >= 0 && stage < 6 && progress_[stage] ? progress_[stage] : "";
}

bool CWebSvrOp::Run(CMsgWindow* window, unsigned message, int stage) {
  if (stage >= 5) return true;
  if (stage < 0) return false;
  bool ok = false;
  try {
    for (;;) {
      const Outcome outcome = RunStage(stage, window != nullptr);
      if (window) {
        if (outcome.next >= 0) window->PostMessage(message, outcome.next, 0);
        ok = outcome.ok;
        break;
      }
      ok = outcome.ok;
      if (!ok || outcome.next < 0 || outcome.next >= 5) break;
      stage = outcome.next;
    }
  } catch (const std::bad_alloc&) {
    result_ = E_OUTOFMEMORY;
    ok = false;
  }
  // Callers read the result code alone: a failed run never leaves it at success.
  if (!ok && result_ == S_OK) result_ = E_FAIL;
  if (!window) CloseRequest();
  return ok;
}

// An operation may be run again (the login dialog retries with the same one): nothing of the
// previous run may leak into the next, least of all its fault string or its header lines.
void CWebSvrOp::ResetRun() {
  CloseRequest();
  result_ = S_OK;
  faultCode_.clear();
  faultString_.clear();
  transportError_.clear();
  responseText_.clear();
  responseFile_.reset();
  responseFileOpen_ = false;
  recvBuffer_.reset();
  doc_.reset();
  bytesSent_ = bytesReceived_ = 0;
  bodyOffered_ = proxyRetried_ = false;
  requestWhole_ = refusedByAnswer_ = unreadable_ = false;
  status_ = 0;
  newConnections_ = -1;
  logPieces_.Restart();
}

void CWebSvrOp::SetStreamedBody(std::unique_ptr<CRequestBody> body) {
  streamed_ = std::move(body);
  if (streamed_) {
    bodyFromFile_ = false;
    body_.clear();
  }
}

std::string CWebSvrOp::FailureDetail() const {
  if (!transportError_.empty()) return transportError_;
  // A SOAP fault comes with its own status (400, 500): the fault says it all.
  if (!faultCode_.empty() && faultCode_ != "Malformed SOAP") return {};
  if (status_ != 0 && status_ != 200) return "HTTP status " + std::to_string(status_);
  return {};
}

CWebSvrOp::Outcome CWebSvrOp::RunStage(int stage, bool stepped) {
  // A stray run message (a stage posted for a run that has since ended) finds no request.
  if (stage >= 2 && stage <= 4 && !request_) {
    DiagLog().Error("CWebSvrOp::Run: no open request for this stage");
    result_ = E_UNEXPECTED;
    return {-1, false};
  }
  switch (stage) {
    case 0: return Prepare(stepped);
    case 1: return OpenRequest(stepped);
    case 2: return SendBody(stepped);
    case 3: return QueryStatus(stepped);
    case 4: return Receive(stepped);
    default: return {-1, true};
  }
}

CWebSvrOp::Outcome CWebSvrOp::Prepare(bool) {
  ResetRun();
  DiagLog().CommentText("CWebSvrOp::Run: Preparing Data for %s", kind_.c_str());
  if (!PrepareData()) {
    DiagLog().Error("PrepareData failed!");
    DiagLog().CommentText("Op kind is %s", kind_.c_str());
    if (result_ == S_OK) result_ = E_FAIL;
    return {-1, false};
  }
  ParseUrl();
  if (!query_.empty()) {
    requestPath_ += "?" + query_;
    transport::SetCurrentRequestPath(requestPath_);
  }
  return {1, true};
}

CWebSvrOp::Outcome CWebSvrOp::OpenRequest(bool) {
  headers_.clear();
  AddHeader("Content-Type", contentType_.c_str(), false);
  if (!soapAction_.empty()) AddHeader("SOAPAction", soapAction_.c_str(), true);
  headers_ += "\r\n";
  DiagLog().Comment("CWebSvrOp::Run: OpenRequest");
  DiagLog().CommentText("Verb: %s", verb_.c_str());
  DiagLog().CommentText("URL: %s", requestPath_.c_str());
  DiagLog().CommentText("Full URL: %s", url_.c_str());

  long long size = static_cast<long long>(body_.size());
  if (streamed_) {
    streamed_->Rewind();
    size = static_cast<long long>(streamed_->Size());
  } else if (bodyFromFile_) {
    if (!FinishRequestFile()) return {-1, false};
    struct stat st {};
    if (::stat(body_.c_str(), &st) != 0) return {-1, false};
    size = st.st_size;
  }
  CWebSvrConnection* connection = transport::ProcessConnection();
  if (connection) request_ = std::make_unique<CHttpRequest>(*connection, verb_, requestPath_, headers_, size);
  if (request_) request_->SetDeadline(timeoutSeconds_);
  if (!request_ || !request_->Open()) {
    DiagLog().Error("CWebSvrOp::Run: OpenRequest FAILED");
    request_.reset();
    return {-1, false};
  }
  bodySize_ = size;
  bytesSent_ = 0;
  if (bodyFromFile_ && !OpenBodyFile()) return {-1, false};
  if (streamed_) {
    sendBuffer_.reset(new (std::nothrow) char[kSendBufferSize]);
    if (!sendBuffer_) return {-1, false};
  }
  return {2, true};
}

bool CWebSvrOp::OpenBodyFile() {
  bodyFile_.reset(std::fopen(body_.c_str(), "rb"));
  bodyFileOpen_ = bodyFile_ != nullptr;
  if (!bodyFileOpen_) return false;
  sendBuffer_.reset(new (std::nothrow) char[kSendBufferSize]);
  return sendBuffer_ != nullptr;
}

std::size_t CWebSvrOp::ReadBodyPieces(char* buffer, std::size_t capacity) {
  // The client's buffer takes several pieces at once; each is read and logged on its own.
  std::size_t filled = 0;
  while (bodyFileOpen_ && filled < capacity) {
    const std::size_t want = std::min(kSendPiece, capacity - filled);
    const std::size_t n = std::fread(buffer + filled, 1, want, bodyFile_.get());
    if (n == 0) break;
    filled += n;
    bytesSent_ += static_cast<long long>(n);
    LogBodyPiece(std::string_view(buffer + filled - n, n), bytesSent_ >= bodySize_);
    if (n < want) break;
  }
  return filled;
}

std::size_t CWebSvrOp::ReadBody(char* buffer, std::size_t capacity) {
  const std::size_t n = streamed_->Read(buffer, capacity);
  bytesSent_ += static_cast<long long>(n);
  if (n) LogBodyPiece(std::string_view(buffer, n), bytesSent_ >= bodySize_);
  if (progressListener_) progressListener_(*this);
  return n;
}

// A document could not be read as it was measured: the request cannot go out whole.
CWebSvrOp::Outcome CWebSvrOp::StreamFailure() {
  DiagLog().CommentText("CWebSvrOp::Run: %s", streamed_->Error().c_str());
  result_ = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  faultString_ = streamed_->Error();
  request_.reset();
  return {-1, false};
}

CWebSvrOp::Outcome CWebSvrOp::SendBody(bool stepped) {
  if (!stepped) {
    if (streamed_) {
      request_->SetBodySource([this](char* buffer, std::size_t capacity) { return ReadBody(buffer, capacity); });
      request_->Drive([this] { return bytesSent_ >= bodySize_ || request_->StatusKnown() || streamed_->Failed(); },
                      kNoLimit);
      if (streamed_->Failed()) return StreamFailure();
    } else if (bodyFromFile_) {
      request_->SetBodySource([this](char* buffer, std::size_t capacity) { return ReadBodyPieces(buffer, capacity); });
      request_->Drive([this] { return bytesSent_ >= bodySize_ || request_->StatusKnown(); }, kNoLimit);
    } else {
      LogBodyPiece(body_, true);
      request_->Offer(body_);
      bytesSent_ = bodySize_;
      request_->DriveUntilSent(kNoLimit);
    }
    if (SendFailed()) return InternetException();
    return {3, true};
  }

  // Stage by stage (a window drives it): one piece a call, the event loop between.
  if (request_->Done()) return SendFailed() ? InternetException() : Outcome{3, true};
  if (!request_->PieceSent()) {
    request_->DriveUntilSent(kStepWaitMs);
    if (SendFailed()) return InternetException();
    return {request_->Done() ? 3 : 2, true};
  }
  Outcome end{3, true};
  if (!OfferNextPiece(end)) return end;
  request_->DriveUntilSent(kStepWaitMs);
  if (SendFailed()) return InternetException();
  return {2, true};
}

// The next piece of the body for the stepped send; false at the body's end (`end` is then
// stage 3) or when it cannot be read (`end` says the failure).
bool CWebSvrOp::OfferNextPiece(Outcome& end) {
  if (streamed_) {
    const std::size_t n = ReadBody(sendBuffer_.get(), kSendPiece);
    if (streamed_->Failed()) {
      end = StreamFailure();
      return false;
    }
    if (n == 0) return false;
    request_->Offer(std::string_view(sendBuffer_.get(), n));
    return true;
  }
  if (bodyFromFile_) {
    const std::size_t n = std::fread(sendBuffer_.get(), 1, kSendPiece, bodyFile_.get());
    if (n == 0) {
      if (bytesSent_ < bodySize_) {
        DiagLog().Error("CWebSvrOp::Run: the request file ended early");
        end = {-1, false};
      }
      return false;
    }
    sendBuffer_[n] = '\0';
    bytesSent_ += static_cast<long long>(n);
    LogBodyPiece(std::string_view(sendBuffer_.get(), n), bytesSent_ >= bodySize_);
    request_->Offer(std::string_view(sendBuffer_.get(), n));
    return true;
  }
  if (bodyOffered_) return false;
  LogBodyPiece(body_, true);
  request_->Offer(body_);
  bodyOffered_ = true;
  bytesSent_ = bodySize_;
  return true;
}

// A proxy that refuses the tunnel (407 to the CONNECT) ends the transfer while the body is being
// sent; that is a status for stage 3 to answer (with the proxy's credentials), not a lost line.
bool CWebSvrOp::SendFailed() const { return request_->Failed() && request_->Status() != 407; }

CWebSvrOp::Outcome CWebSvrOp::QueryStatus(bool stepped) {
  if (bodyFileOpen_) {
    bodyFile_.reset();
    bodyFileOpen_ = false;
    sendBuffer_.reset();
  }
  if (streamed_ && streamed_->Failed()) return StreamFailure();
  if (!request_->DriveUntilStatus(stepped ? kStepWaitMs : kNoLimit) && !request_->Done()) return {3, true};
  const long status = request_->Status();
  if (request_->Failed() && status != 407) return InternetException();
  status_ = status;
  answerLength_ = request_->AnswerLength();
  requestWhole_ = request_->BodyWentOut();
  refusedByAnswer_ = status >= 400 && status < 500;
  DiagLog().Comment("CWebSvrOp::Run: QueryInfoStatusCode");
  DiagLog().CommentNumber("HTTP Status Code = %lu", status);
  DiagLog().CommentText("OpKind: %s", kind_.c_str());

  if (status == 407 && !proxyRetried_) {
    // Once: ask for the proxy's credentials and send the same request again. The body file is
    // still on disk for that (it goes once the status is final).
    proxyRetried_ = true;
    CWebSvrConnection* connection = transport::ProcessConnection();
    std::string user, password;
    if (connection && TransportPrompts().AskProxyCredentials(connection->Server(), user, password)) {
      connection->SetProxyCredentials(std::move(user), std::move(password), request_->OfferedProxySchemes());
      if (!request_->Resend()) {
        DiagLog().Error("CWebSvrOp::Run: OpenRequest FAILED");
        return {-1, false};
      }
      bytesSent_ = 0;
      bodyOffered_ = false;
      logPieces_.Restart();
      if (streamed_) streamed_->Rewind();
      if (bodyFromFile_ && !OpenBodyFile()) return {-1, false};
      return {2, true};
    }
  }
  DeleteBodyFile();
  if (!AcceptedStatus(status)) {
    result_ = RPC_E_SERVERFAULT;
    return {-1, false};
  }
  bytesReceived_ = 0;
  return {4, true};
}

CWebSvrOp::Outcome CWebSvrOp::Receive(bool stepped) {
  if (!recvBuffer_) {
    recvBuffer_.reset(new (std::nothrow) char[kReceiveBufferSize]);
    if (!recvBuffer_) return {-1, false};
    responseText_.clear();
    if (!responsePath_.empty()) {
      responseFile_ = OpenPrivateForWriting(responsePath_);
      responseFileOpen_ = responseFile_ != nullptr;
      if (!responseFileOpen_) {
        DiagLog().Error("CWebSvrOp::Run: the response file cannot be created");
        result_ = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        return {-1, false};
      }
    }
  }
  if (!stepped) {
    const bool stored = request_->SetAnswerSink([this](const char* bytes, std::size_t n) { return StoreAnswer(bytes, n); });
    if (stored) request_->DriveUntilDone(kNoLimit);
    if (!stored || request_->AnswerRefused()) return {-1, false};
    if (request_->Failed()) return InternetException();
    return FinishReceiving();
  }

  // What has arrived is taken piece by piece for a few milliseconds a turn: an answer of some
  // hundred kilobytes must not take a timer's turn per piece, nor the window wait for all of it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
  do {
    std::size_t n = request_->Take(recvBuffer_.get(), kReadPiece);
    if (n == 0 && !request_->Done()) {
      request_->DriveUntilAnswer(kStepWaitMs);
      n = request_->Take(recvBuffer_.get(), kReadPiece);
    }
    if (n == 0) {
      if (!request_->Done()) return {4, true};
      if (request_->Failed()) return InternetException();
      return FinishReceiving();
    }
    recvBuffer_[n] = '\0';
    if (!StoreAnswer(recvBuffer_.get(), n)) return {-1, false};
  } while (std::chrono::steady_clock::now() < until);
  return {4, true};
}

// Answers read whole into a tree are refused beyond kTreeAnswerLimit: a service that sends
// hundreds of megabytes must not take the memory with it.
bool CWebSvrOp::StoreAnswer(const char* bytes, std::size_t length) {
  if (!streamingResponse_ && bytesReceived_ + static_cast<long long>(length) > kTreeAnswerLimit) {
    RefuseAnswer("The service's answer is too large (more than " + std::to_string(kTreeAnswerLimit >> 20) +
                 " MB); it was not read.");
    result_ = E_FAIL;
    return false;
  }
  if (streamingResponse_) {
    if (!TakeAnswerPiece(bytes, length)) {
      if (faultString_.empty()) RefuseAnswer("The service's answer could not be read as it arrived.");
      if (SUCCEEDED(result_)) result_ = E_FAIL;
      return false;
    }
  } else if (responseFileOpen_) {
    if (std::fwrite(bytes, 1, length, responseFile_.get()) != length) {
      RefuseAnswer("The service's answer could not be stored in " + responsePath_.substr(0, responsePath_.rfind('/')) +
                   ": " + std::strerror(errno) + ".");
      return false;
    }
  } else {
    responseText_.append(bytes, length);
  }
  bytesReceived_ += static_cast<long long>(length);
  if (progressListener_) progressListener_(*this);
  return true;
}

bool CWebSvrOp::TakeAnswerPiece(const char*, std::size_t) {
  faultString_ = "This request (" + kind_ + ") cannot read its answer as it arrives.";
  return false;
}

void CWebSvrOp::RefuseAnswer(const std::string& why) {
  DiagLog().CommentText("CWebSvrOp::Run: %s", why.c_str());
  result_ = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  faultString_ = why;
}

CWebSvrOp::Outcome CWebSvrOp::FinishReceiving() {
  newConnections_ = request_->NewConnections();
  if (responseFileOpen_) {
    const bool flushed = std::fflush(responseFile_.get()) == 0;
    responseFile_.reset();
    responseFileOpen_ = false;
    if (!flushed) {
      result_ = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
      return {-1, false};
    }
  }
  if (!responsePath_.empty())
    AppendXmlLog(responsePath_, true);
  else if (streamingResponse_)  // read as it arrived: a document of any size, not kept
    AppendXmlLog("<!-- " + kind_ + ": an answer of " + std::to_string(bytesReceived_) + " bytes, read as it arrived -->\n");
  else
    AppendXmlLog(responseText_);
  bool ok = false;
  if (!responseText_.empty() || !responsePath_.empty() || (streamingResponse_ && bytesReceived_ > 0)) {
    if (streamingResponse_ || !CheckFault() || (parseOnFault_ && !unreadable_)) ok = ParseResponse();
  } else {
    faultString_ = "The service sent an empty answer.";
  }
  // A reading step that found nothing (1) says so in words a person can use; other codes (a
  // refused login) leave the words to the caller.
  if (!ok && faultString_.empty() && (result_ == S_OK || result_ == S_FALSE)) {
    faultString_ = "The service's answer could not be understood (" + kind_ + ").";
    DiagLog().CommentText("CWebSvrOp::Run: %s", faultString_.c_str());
  }
  return {5, ok};
}

CWebSvrOp::Outcome CWebSvrOp::InternetException() {
  transportError_ = request_ ? request_->ErrorText() : std::string();
  requestWhole_ = request_ && request_->BodyWentOut();
  DiagLog().CommentText("CWebSvrOp::Run: transport failure: %s", transportError_.c_str());
  if (request_ && request_->TimedOut()) {
    result_ = kTimedOut;
    faultString_ = "The service took too long to answer (" + transportError_ +
                   "; see the RequestTimeout setting); the request was given up.";
    transportError_.clear();
  } else {
    result_ = kInternetException;
    faultString_ = ResText(ids::kInternetException);
  }
  // The run ends here: its request file (the password, every document) must not stay behind.
  DeleteBodyFile();
  return {-1, false};
}

void CWebSvrOp::DeleteBodyFile() {
  if (!bodyFromFile_ || body_.empty()) return;
  bodyFile_.reset();
  bodyFileOpen_ = false;
  RemoveTempFile(body_);
  sendBuffer_.reset();
}

// The envelope, its body and a fault are known by their namespace, whatever prefix the service
// gives it ("soap:", "SOAP-ENV:"); the configured literal path still serves a document that
// declares no namespace.
bool CWebSvrOp::FindSoapBody() {
  if (doc_->GotoNode("/") == S_OK && doc_->GotoChildInNamespace(soapns::kEnvelope, "Envelope") == S_OK &&
      doc_->GotoChildInNamespace(soapns::kEnvelope, "Body") == S_OK)
    return true;
  return doc_->GotoNode(bodyPath_) == S_OK;
}

bool CWebSvrOp::CheckFault() {
  if (streamingResponse_) return false;
  doc_ = std::make_unique<CXMLDoc>();
  const HRESULT loaded = responsePath_.empty() ? doc_->LoadString(responseText_) : doc_->LoadFile(responsePath_);
  if (loaded != S_OK) {
    faultString_ = doc_->ParseErrorCode() == 4 /* empty document */ ? "The service sent an empty answer."
                                                                     : "The service's answer is not XML.";
    return true;
  }
  // The service never declares a document type: one that does is not read at all (an entity
  // defined there could change what the answer says).
  if (doc_->HasDocumentType()) {
    faultString_ = "The service's answer declares a document type, which the service never does; it was not read.";
    result_ = E_FAIL;
    unreadable_ = true;
    return true;
  }
  if (!FindSoapBody()) {
    faultCode_ = faultString_ = "Malformed SOAP";
    return true;
  }
  if (!faultElement_.empty() && (doc_->GotoChildInNamespace(soapns::kEnvelope, "Fault") == S_OK ||
                                 doc_->GotoNode(faultElement_) == S_OK)) {
    doc_->GetSingleNodeValue("faultstring", faultString_);
    doc_->GetSingleNodeValue("faultcode", faultCode_);
    refusedByAnswer_ = true;
    result_ = E_FAIL;
    return true;
  }
  return false;
}

LONG CWebSvrOp::MakeTempFile(std::string_view pattern) {
  std::string path;
  if (const LONG err = ::MakeTempFile(pattern, path); err != ERROR_SUCCESS) {
    // Said with the folder and the reason, so that the user knows what to mend.
    const std::string folder = win::TempFolder();
    const std::string why = err == ERROR_PATH_NOT_FOUND   ? "it does not exist"
                            : err == ERROR_ACCESS_DENIED ? "it cannot be written"
                                                         : win::SystemMessage(err);
    faultString_ = folder.empty() ? "No temporary folder can be had (set TMPDIR to a folder you can write)."
                                  : "The temporary folder " + folder + " cannot be used: " + why +
                                        " (set TMPDIR to a folder you can write).";
    result_ = HRESULT_FROM_WIN32(err);
    DiagLog().CommentText("CWebSvrOp: %s", faultString_.c_str());
    return err;
  }
  lastTempPath_ = path;
  return ERROR_SUCCESS;
}

bool CWebSvrOp::UseResponseFile(std::string_view pattern) {
  if (MakeTempFile(pattern) != ERROR_SUCCESS) return false;
  if (!responsePath_.empty() && responsePath_ != lastTempPath_) RemoveTempFile(responsePath_);
  responsePath_ = lastTempPath_;
  return true;
}

std::FILE* CWebSvrOp::OpenRequestFile(std::string_view pattern, std::string* pathOut) {
  if (MakeTempFile(pattern) != ERROR_SUCCESS) return nullptr;
  requestWrite_ = OpenPrivateForWriting(lastTempPath_);
  if (!requestWrite_) return nullptr;
  bodyFromFile_ = true;
  body_ = lastTempPath_;
  requestPathOut_ = pathOut;
  if (pathOut) *pathOut = lastTempPath_;
  return requestWrite_.get();
}

bool CWebSvrOp::FinishRequestFile() {
  if (!requestWrite_) return true;
  const bool ok = std::fflush(requestWrite_.get()) == 0 && !std::ferror(requestWrite_.get());
  requestWrite_.reset();
  if (!ok) {
    DiagLog().Error("CWebSvrOp: the request file could not be written");
    RemoveTempFile(body_);
  }
  return ok;
}

void CWebSvrOp::CloseRequestFile() {
  requestWrite_.reset();
  if (!bodyFromFile_ || !sendBuffer_) return;
  bodyFile_.reset();
  bodyFileOpen_ = false;
  RemoveTempFile(body_);
  sendBuffer_.reset();
}

void CWebSvrOp::CloseRequest() {
  if (request_ && request_->Done() && newConnections_ < 0) newConnections_ = request_->NewConnections();
  request_.reset();
}

void CWebSvrOp::AddHeader(const char* name, const char* value, bool quoted) {
  if (!name || !value) {
    headers_ += "\r\n";
    return;
  }
  if (!headers_.empty()) headers_ += "\n";
  headers_ += name;
  headers_ += quoted ? ": \"" : ": ";
  headers_ += value;
  if (quoted) headers_ += "\"";
}

void CWebSvrOp::LogBodyPiece(std::string_view piece, bool last) {
  if (logXml_) logPieces_.Append(piece, last);
}

void CWebSvrOp::AppendXmlLog(std::string_view text, bool fromFile) {
  if (!logXml_) return;
  if (fromFile)
    xmllog::AppendFile(std::string(text));
  else
    xmllog::Append(text);
}
