#include "proxy/broadcast.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "addin/receipts/receipt.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/tempfile.h"
#include "foundation/xmldoc.h"
#include "foundation/xmlio.h"
#include "operations/opsenddoc.h"
#include "platform/win/folders.h"
#include "platform/win/text.h"

namespace {

bool AppendFile(std::string& out, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out += text.str();
  return true;
}

// The bytes of the file appended to the descriptor.
bool CopyInto(int fd, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buffer[1 << 16];
  while (in) {
    in.read(buffer, sizeof buffer);
    if (in.gcount() > 0 && !win::WriteAll(fd, std::string_view(buffer, static_cast<std::size_t>(in.gcount())))) return false;
  }
  return in.eof();
}

// The folder that holds `path`, with links resolved; empty when it cannot be had.
std::string RealFolder(const std::string& path) {
  char* real = ::realpath(win::FolderOf(path).c_str(), nullptr);
  if (!real) return {};
  std::string text(real);
  std::free(real);
  return text;
}

// What the writer of a directive makes: a plain file of this user's, mode 0600, not a link, in
// one of `folders`. Anything else the agent neither reads nor deletes.
bool WriterMade(const std::string& path, const std::vector<std::string>& folders) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 07777) != 0600)
    return false;
  const std::string folder = RealFolder(path);
  return !folder.empty() && std::find(folders.begin(), folders.end(), folder) != folders.end();
}

}  // namespace

CBroadcast::CBroadcast() = default;

CBroadcast::~CBroadcast() {
  for (const std::string& path : pieceOf_)
    if (!path.empty()) RemoveTempFile(path);
  if (journalFd_ >= 0) ::close(journalFd_);
}

HRESULT CBroadcast::LockJournal(std::string& problem) {
  journalFd_ = ::open(journalPath_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (journalFd_ < 0) {
    problem = "the broadcast's journal (" + journalPath_ + ") cannot be opened: " + std::strerror(errno) +
              "; nothing was sent";
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  if (::flock(journalFd_, LOCK_EX | LOCK_NB) != 0) {
    problem = "another vlrProxy is at work on this broadcast (" + directivePath_ + "); this one ends";
    return kBusy;
  }
  return S_OK;
}

HRESULT CBroadcast::Load(const std::string& directivePath, std::string& problem) {
  directivePath_ = directivePath;
  journalPath_ = directivePath + ".journal";
  DiagLog().CommentText("Loading XML File: %s", directivePath.c_str());
  if (const HRESULT hr = directive_.Read(directivePath, problem); FAILED(hr)) return hr;
  if (const HRESULT hr = CheckFiles(problem); FAILED(hr)) return hr;
  if (const HRESULT hr = LockJournal(problem); FAILED(hr)) return hr;
  if (JournalSaysDone()) {
    RemoveEverything();
    problem = "the broadcast " + directivePath_ + " was finished already; what was left of it is removed";
    return kFinished;
  }
  // The handed-over credentials go at once, whatever becomes of the rest of the directive.
  if (!directive_.Credentials.empty())
    handedOver_ = CConfig().TakeOverCredentials(directive_.Credentials, handed_) == S_OK;
  DiagLog().CommentText("Head File: %s", directive_.Head.c_str());
  DiagLog().CommentText("Recips File: %s", directive_.Recips.c_str());
  DiagLog().CommentText("Options File: %s", directive_.Options.c_str());
  DiagLog().CommentText("Tail File: %s", directive_.Tail.c_str());
  if (const HRESULT hr = LoadOptions(problem); FAILED(hr)) return hr;
  if (const HRESULT hr = LoadRecipients(problem); FAILED(hr)) return hr;
  ReadJournal();
  return S_OK;
}

bool CBroadcast::TakeHandedCredentials(CCredentials& record) {
  if (!handedOver_) return false;
  record = handed_;
  return true;
}

// The directive and every file it names must be what vlr made for the agent: in the
// directive's own folder or the user's private temporary folder. A directive naming any other
// file (another user's, /etc/passwd, a link) is refused before anything is read or deleted.
HRESULT CBroadcast::CheckFiles(std::string& problem) {
  std::vector<std::string> folders = {RealFolder(directivePath_)};
  if (const std::string priv = win::PrivateTempFolder(); !priv.empty()) folders.push_back(RealFolder(priv + "/x"));
  if (!WriterMade(directivePath_, folders)) {
    problem = "the directive " + directivePath_ + " is not a private file of this user's (mode 0600, no link)";
    return E_ACCESSDENIED;
  }
  for (const std::string& file : directive_.Files()) {
    struct stat st {};
    if (file == directive_.Credentials && ::lstat(file.c_str(), &st) != 0 && errno == ENOENT) continue;  // used before
    if (!WriterMade(file, folders)) {
      problem = "the directive names " + file +
                ", which is not a private file of this user's beside it; nothing was read or deleted";
      return E_ACCESSDENIED;
    }
  }
  return S_OK;
}

HRESULT CBroadcast::LoadOptions(std::string& problem) {
  DiagLog().CommentText("Loading Options File: %s", directive_.Options.c_str());
  CXMLDoc options;
  std::string receiptType;
  if (options.LoadFile(directive_.Options) != S_OK || options.GotoNode("/SendOptions") != S_OK ||
      options.GetSingleNodeValue("ReceiptType", receiptType) != S_OK) {
    problem = "the send options of the broadcast (" + directive_.Options + ") cannot be read";
    return E_FAIL;
  }
  DiagLog().CommentText("Loaded Options File: %s", directive_.Options.c_str());
  makeReceipts_ = receiptType != "0" && directive_.MakeReceipt != 0;
  return S_OK;
}

// Targets are numbered 1 in the broadcast's recipients; the common recipients 2 upwards.
HRESULT CBroadcast::LoadRecipients(std::string& problem) {
  CXMLDoc recips;
  long count = 0;
  if (recips.LoadFile(directive_.Recips) != S_OK || recips.GotoNode("/Recipients") != S_OK ||
      recips.LoadNodesByName("Recipient") != S_OK || recips.GetNodeCount(count) != S_OK) {
    problem = "the recipients of the broadcast (" + directive_.Recips + ") cannot be read";
    return E_FAIL;
  }
  DiagLog().CommentText("Loaded Recips File: %s", directive_.Recips.c_str());
  for (long i = 0; i < count; ++i) {
    CBroadcastTarget target;
    std::string id;
    if (recips.GotoNodeAt(i) != S_OK || recips.GetNodeXml({}, target.RecipientXml) != S_OK ||
        recips.GetSingleNodeValue("UserName", target.UserName) != S_OK ||
        recips.GetSingleNodeValue("ID", id) != S_OK || recips.GetSingleNodeValue("Email", target.Email) != S_OK) {
      problem = "a recipient of the broadcast lacks its name or number";
      return E_FAIL;
    }
    if (id == "1") {
      DiagLog().CommentText("Creating SendOp for: %s", target.UserName.c_str());
      targets_.push_back(std::move(target));
    } else {
      commonXml_ += target.RecipientXml;
    }
  }
  if (targets_.empty()) {
    problem = "the broadcast has no target recipient";
    return E_FAIL;
  }
  pieceOf_.assign(targets_.size(), {});
  return S_OK;
}

void CBroadcast::ReadJournal() {
  std::ifstream in(journalPath_);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string what;
    std::size_t i = 0;
    if (!(words >> what >> i) || i >= targets_.size()) continue;
    CBroadcastTarget& t = targets_[i];
    if (what == "sending" || what == "unknown") {
      t.Status = CBroadcastTarget::State::Unknown;
    } else if (what == "sent") {
      t.Status = CBroadcastTarget::State::Sent;
      words >> t.EnvelopeID;
    } else if (what == "failed") {
      t.Status = CBroadcastTarget::State::Failed;
    } else if (what == "receipt") {
      t.ReceiptWritten = true;
    } else if (what == "gaveup") {
      t.Status = CBroadcastTarget::State::GivenUp;
    } else if (what == "resend") {
      t.Status = CBroadcastTarget::State::Pending;
    }
  }
}

// Each line reaches the disk before anything else happens: a killed run must know it.
bool CBroadcast::Journal(const std::string& line) {
  const bool written = journalFd_ >= 0 && win::WriteAll(journalFd_, line + "\n") && ::fsync(journalFd_) == 0;
  if (!written) DiagLog().CommentText("vlrProxy: the journal line \"%s\" could not be written", line.c_str());
  return written;
}

std::unique_ptr<OpSendDoc> CBroadcast::MakeOp(std::size_t i, const std::string& url, const CCredentials& credentials) {
  if (!MakePiece(i)) return nullptr;
  auto op = std::make_unique<OpSendDoc>(url, credentials);
  op->Composite = directive_.Endpoint == "CreateEnvelopeFromTemplatesAndForms" ? 1 : 0;
  op->AddPreparedFile(directive_.Head);
  op->AddPreparedFile(pieceOf_[i]);
  op->AddPreparedFile(directive_.Tail);
  return op;
}

// Target `i`'s recipients piece: the target and the common recipients (per template, between
// the template's head and tail).
bool CBroadcast::MakePiece(std::size_t i) {
  const std::string recipients = "<Recipients>" + targets_[i].RecipientXml + commonXml_ + "</Recipients>";
  std::string body;
  if (directive_.Templates.empty()) {
    body = recipients;
  } else {
    for (const CBroadcastDirective::Template& t : directive_.Templates)
      if (!AppendFile(body, t.Head) || !(body += recipients, true) || !AppendFile(body, t.Tail)) return false;
  }
  std::string piece;
  if (MakeTempFile(".xml", piece) != ERROR_SUCCESS) return false;
  pieceOf_[i] = piece;
  const int fd = win::CreatePrivateFile(piece);
  const bool written = fd >= 0 && win::WriteAll(fd, body);
  if (fd >= 0) ::close(fd);
  return written;
}

bool CBroadcast::Begin(std::size_t i, std::string& problem) {
  if (Journal("sending " + std::to_string(i))) return true;
  problem = "the broadcast's journal (" + journalPath_ + ") could not be written (" + std::strerror(errno) +
            "), so the envelope was not sent";
  return false;
}

void CBroadcast::Finish(std::size_t i, const OpSendDoc* op, const std::string& problem) {
  CBroadcastTarget& target = targets_[i];
  if (op && !op->EnvelopeID.empty()) {
    target.Status = CBroadcastTarget::State::Sent;
    target.EnvelopeID = op->EnvelopeID;
    Journal("sent " + std::to_string(i) + " " + op->EnvelopeID);
    if (makeReceipts_) WriteReceipt(i, op);
  } else if (op && op->MaybeCarriedOut()) {
    // Only an answer that refuses it makes a target "failed": this one may exist.
    target.Status = CBroadcastTarget::State::Unknown;
    target.Problem = problem;
    Journal("unknown " + std::to_string(i));
  } else {
    target.Status = CBroadcastTarget::State::Failed;
    target.Problem = problem;
    Journal("failed " + std::to_string(i));
  }
  // The piece has served: the temporary folder holds no more than the steps still to run.
  if (!pieceOf_[i].empty()) RemoveTempFile(pieceOf_[i]);
  pieceOf_[i].clear();
}

void CBroadcast::EndRun() {
  if (journalFd_ >= 0) ::close(journalFd_);
  journalFd_ = -1;
}

HRESULT CBroadcast::ResumeRun(std::string& problem) {
  if (journalFd_ >= 0) return S_OK;
  // Another agent may have carried the broadcast on (or out) while this run had let go of it:
  // what the journal says now is what holds, so nothing is sent twice.
  struct stat st {};
  if (::stat(directivePath_.c_str(), &st) != 0) {
    problem = "the broadcast " + directivePath_ + " is gone: another run finished it";
    return kFinished;
  }
  if (const HRESULT hr = LockJournal(problem); FAILED(hr)) {
    EndRun();
    return hr;
  }
  if (JournalSaysDone()) {
    EndRun();
    problem = "the broadcast " + directivePath_ + " was finished by another run";
    return kFinished;
  }
  ReadJournal();
  return S_OK;
}

std::size_t CBroadcast::RetryFailed() {
  std::size_t count = 0;
  for (CBroadcastTarget& t : targets_) {
    if (t.Status != CBroadcastTarget::State::Failed) continue;
    t.Status = CBroadcastTarget::State::Pending;
    t.Problem.clear();
    ++count;
  }
  return count;
}

bool CBroadcast::Settle(const std::string& who, bool resend, std::string& problem) {
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    CBroadcastTarget& t = targets_[i];
    if (t.UserName != who && !win::EqualsNoCase(t.Email, who)) continue;
    if (t.Status != CBroadcastTarget::State::Unknown) {
      problem = t.UserName + " is not a target that may have been sent; nothing to settle";
      return false;
    }
    if (!Journal((resend ? "resend " : "gaveup ") + std::to_string(i))) {
      problem = "the broadcast's journal could not be written; nothing was settled";
      return false;
    }
    t.Status = resend ? CBroadcastTarget::State::Pending : CBroadcastTarget::State::GivenUp;
    return true;
  }
  problem = "the broadcast has no target named " + who;
  return false;
}

std::size_t CBroadcast::MissingReceipts() const {
  if (!makeReceipts_) return 0;
  std::size_t n = 0;
  for (const CBroadcastTarget& t : targets_) n += t.Status == CBroadcastTarget::State::Sent && !t.ReceiptWritten;
  return n;
}

void CBroadcast::WriteMissingReceipts() {
  if (!makeReceipts_) return;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const CBroadcastTarget& t = targets_[i];
    if (t.Status != CBroadcastTarget::State::Sent || t.ReceiptWritten) continue;
    WriteReceipt(i, nullptr);
    if (!pieceOf_[i].empty()) RemoveTempFile(pieceOf_[i]);
    pieceOf_[i].clear();
  }
}

// Into the Receipts folder, under a hidden name first; where that cannot be done the document is
// kept in the temporary folder and said, and the journal lacks its "receipt" line: the next run
// writes it again.
bool CBroadcast::WriteReceipt(std::size_t i, const OpSendDoc* op) {
  CBroadcastTarget& target = targets_[i];
  std::unique_ptr<OpSendDoc> remade;
  if (!op) {  // an earlier run sent it: its request's pieces are made again for the document
    remade = MakeOp(i, {}, CCredentials{});
    if (!remade) {
      target.Problem = "its receipt could not be put together; the next run tries again";
      return false;
    }
    remade->PresetAction(remade->Composite ? sendaction::kComposite : sendaction::kCreateAndSend);
    op = remade.get();
  }
  std::string folder;
  std::string written;
  if (SUCCEEDED(CReceipt::GetReceiptsFolder(folder))) written = WriteReceiptDocument(i, *op, folder, true);
  if (!written.empty()) {
    target.ReceiptWritten = true;
    Journal("receipt " + std::to_string(i));
    return true;
  }
  const std::string kept = WriteReceiptDocument(i, *op, win::TempFolder(), false);
  target.Problem = "sent, but its receipt could not be written into the Receipts folder (" +
                   (folder.empty() ? std::string("it cannot be made") : folder) + ")" +
                   (kept.empty() ? std::string() : "; the document is kept as " + kept) +
                   "; the next run writes it again";
  DiagLog().CommentText("vlrProxy: %s", target.Problem.c_str());
  return false;
}

std::size_t CBroadcast::Unsent() const {
  std::size_t n = 0;
  for (const CBroadcastTarget& t : targets_)
    n += t.Status != CBroadcastTarget::State::Sent && t.Status != CBroadcastTarget::State::GivenUp;
  return n;
}

// Written under a name the import does not take, then linked: never half a document. The path
// written, or empty.
std::string CBroadcast::WriteReceiptDocument(std::size_t i, const OpSendDoc& op, const std::string& folderIn,
                                             bool inReceipts) {
  std::string folder = folderIn;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string partial = folder + "/.receipt-XXXXXX";
  const int fd = ::mkstemp(partial.data());
  if (fd < 0) return {};
  const std::string& piece = pieceOf_[i];
  const CBroadcastTarget& target = targets_[i];
  // "[Signer]" in the receipt's subject names the target: a broadcast's receipts are told apart.
  std::string subject = directive_.ReceiptSubject;
  if (const auto at = subject.find("[Signer]"); at != std::string::npos)
    subject.replace(at, 8, target.UserName.empty() ? target.Email : target.UserName);
  bool ok = win::WriteAll(fd, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vlrReceipt>\n" + op.ReceiptRequestStart()) &&
            CopyInto(fd, directive_.Head) && CopyInto(fd, piece) && CopyInto(fd, directive_.Tail) &&
            win::WriteAll(fd, "\n<Results>" + MarkupElement("EnvelopeID", target.EnvelopeID) +
                                  MarkupElement("Link", MemberLoginUrl(target.EnvelopeID)) +
                                  MarkupElement("ReceiptSubject", subject) +
                                  MarkupElement("ReceiptCategory", directive_.ReceiptCategory) +
                                  "</Results></vlrReceipt>\n") &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // The envelope id names it (when it makes a plain file name); an existing document is never
  // replaced.
  std::string stem = target.EnvelopeID;
  for (char& c : stem)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  const std::string final = folder + "/" + (inReceipts ? "" : "receipt-") + stem + ".xml";
  // A document of that envelope already there (a run killed before its journal line) is it.
  ok = ok && (::link(partial.c_str(), final.c_str()) == 0 || errno == EEXIST);
  ::unlink(partial.c_str());
  return ok ? final : std::string();
}

// "done" reaches the journal first and the directive goes next: a run killed anywhere in here
// leaves either a directive whose journal says it is done (the next run only finishes the
// clean-up) or no directive at all.
bool CBroadcast::CleanUpIfDone() {
  if (Unsent() > 0 || MissingReceipts() > 0) return false;
  if (!Journal("done")) return false;
  RemoveEverything();
  return true;
}

void CBroadcast::RemoveEverything() {
  std::remove(directivePath_.c_str());
  for (const std::string& file : directive_.Files()) std::remove(file.c_str());
  std::remove(journalPath_.c_str());
  SweepPartialReceipts();
}

// Half-written receipt documents of killed runs (hidden, never imported) go after an hour.
void CBroadcast::SweepPartialReceipts() {
  std::string folder;
  if (FAILED(CReceipt::GetReceiptsFolder(folder))) return;
  std::error_code ec;
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().filename().string().rfind(".receipt-", 0) == 0 && entry.last_write_time(ec) < hourAgo)
      std::filesystem::remove(entry.path(), ec);
}

bool CBroadcast::JournalSaysDone() const {
  std::ifstream in(journalPath_);
  for (std::string line; std::getline(in, line);)
    if (line == "done") return true;
  return false;
}
