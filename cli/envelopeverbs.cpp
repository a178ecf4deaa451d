// vlr status and vlr pdf: an envelope's state, and its signed PDF, as the receipts' sync command
// reads them.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>
#include <string>

#include "addin/receipts/receipt.h"
#include "cli/args.h"
#include "cli/mailbox.h"
#include "cli/output.h"
#include "cli/session.h"
#include "foundation/credentials.h"
#include "foundation/dispatcher.h"
#include "foundation/tempfile.h"
#include "operations/opreqpdf.h"
#include "operations/opreqstat.h"
#include "operations/protocol.h"
#include "platform/win/folders.h"
#include "transport/webapi.h"

namespace {

const char* const kStatusHelp =
    "usage: vlr status [--json] [--email EMAIL --password PASSWORD] ENVELOPEID\n"
    "\n"
    "ENVELOPEID may also be the entry id of the envelope's receipt, or the start of an envelope\n"
    "id that only one receipt of the mailbox has ('vlr envelopes --json' shows both).\n"
    "Logs in as 'vlr login' does and prints the envelope's status and how complete it is, then\n"
    "one line per recipient: name, address, status and decline reason, separated by tabs.\n"
    "--json prints one JSON object instead: envelope_id, status, percent_complete and\n"
    "recipients [{name, email, status, decline_reason}].\n"
    "\n"
    "Exit status: 0 printed; 2 usage or no credentials; 3 the service rejected the\n"
    "credentials; 4 the service refused (an unknown envelope) or could not be reached.\n";

// An envelope named by its receipt's entry id, or by the start of its id, becomes its id. An id
// written out whole, or a name the mailbox does not know, goes to the service as it is.
int ResolveEnvelope(const char* verb, std::string& id) {
  // An id of exactly 36 characters counts as whole and is never looked up, whatever characters it
  // holds.
  constexpr std::size_t kWholeId = 36;
  if (id.size() == kWholeId) return kExitOk;
  Mailbox box;
  std::string problem;
  // Without a mailbox the name goes to the service unchanged; this step never fails for that
  // reason.
  if (!box.Open(false, problem)) return kExitOk;
  // The name is tried first as a receipt's entry id. A receipt without an envelope id falls
  // through to the prefix search.
  if (com::ComPtr<IDispatch> receipt = box.Item(id)) {
    std::string envelope;
    if (SUCCEEDED(CDispatcher::GetUserProp(receipt.Get(), receiptprop::kId, envelope)) && !envelope.empty()) {
      id = envelope;
      return kExitOk;
    }
  }
  std::int32_t count = 0;
  const com::ComPtr<IDispatch> receipts = Mailbox::Receipts(box.Folder("Tasks").Get(), count);
  if (!receipts) return kExitOk;
  std::vector<std::string> matches;
  // Matches id as a case-insensitive prefix of each receipt's envelope id, and counts an envelope
  // id found on several receipts once. Example: "a1b2" matching both "A1B2C3…" and "a1b2ff…" gives
  // two matches, so the verb is refused.
  for (std::int32_t i = 1; i <= count; ++i) {
    com::ComPtr<IDispatch> item;
    std::string envelope;
    if (SUCCEEDED(CDispatcher::CallMethod(receipts.Get(), "Item", {com::Variant(i)}, item)) &&
        SUCCEEDED(CDispatcher::GetUserProp(item.Get(), receiptprop::kId, envelope)) &&
        strncasecmp(envelope.c_str(), id.c_str(), id.size()) == 0 &&
        std::find(matches.begin(), matches.end(), envelope) == matches.end())
      matches.push_back(envelope);
  }
  // Several matches refuse with Refuse's default status. No match leaves id as typed, for the
  // service to judge.
  if (matches.size() > 1)
    return Refuse(verb, "'" + Shown(id) + "' starts " + std::to_string(matches.size()) +
                            " envelope ids of the mailbox; give more of it");
  if (matches.size() == 1) id = matches[0];
  return kExitOk;
}

const char* const kPdfHelp =
    "usage: vlr pdf [-o FILE] [--force] [--quiet] [--email EMAIL --password PASSWORD] ENVELOPEID\n"
    "\n"
    "Logs in as 'vlr login' does and downloads the signed PDF of a completed envelope into\n"
    "FILE (default: ENVELOPEID.pdf in the current folder; '-': standard output), which appears whole or not at\n"
    "all; an existing file is replaced only with --force. On a terminal a line shows the bytes\n"
    "received and the rate (not with --quiet). Prints the file's path.\n"
    "\n"
    "Exit status: 0 saved; 1 the file could not be written; 2 usage or no credentials; 3 the\n"
    "service rejected the credentials; 4 the service refused (an envelope not completed) or\n"
    "could not be reached.\n";

// Holds the options of both verbs; Parse accepts each option only for the verb it belongs to.
struct EnvelopeArgs {
  LoginChoice login;
  std::string envelopeId, output;
  bool json = false, force = false, quiet = false, help = false;
};

// 0, or the exit status of a usage mistake (said).
int Parse(const char* verb, const char* help, const Args& args, EnvelopeArgs& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsHelp(a)) {
      out.help = true;
    } else if (a == "--json" && std::string(verb) == "status") {
      out.json = true;
    } else if (a == "--force" && std::string(verb) == "pdf") {
      out.force = true;
    } else if (a == "--quiet" && std::string(verb) == "pdf") {
      out.quiet = true;
    } else if (a == "-o" && std::string(verb) == "pdf" && i + 1 < args.size()) {
      out.output = args[++i];
    } else if (TakeLoginOption(args, i, out.login)) {
    } else if (!a.empty() && a[0] != '-' && out.envelopeId.empty()) {
      out.envelopeId = a;
    } else {
      return UsageError(verb, "unexpected argument '" + a + "'", help);
    }
  }
  // Help skips the envelope check, so "vlr pdf --help" alone prints help. An unexpected argument
  // is still an error, even after a help flag.
  if (!out.help && out.envelopeId.empty()) return UsageError(verb, "name the envelope (its EnvelopeID)", help);
  return kExitOk;
}

int PrintStatus(const EnvelopeArgs& args, const CEnvStat& status) {
  if (args.json) {
    // The JSON is built by hand; envelope_id is the id as resolved, not one read back from the
    // service.
    std::string out = "{\"envelope_id\":" + JsonString(args.envelopeId) + ",\"status\":" + JsonString(status.Status) +
                      ",\"percent_complete\":" + std::to_string(status.PercentComplete) + ",\"recipients\":[";
    bool first = true;
    for (const CRecip& r : status.Recipients) {
      out += first ? "" : ",";
      first = false;
      out += "{\"name\":" + JsonString(r.Name) + ",\"email\":" + JsonString(r.Email) + ",\"status\":" +
             JsonString(r.Status) + ",\"decline_reason\":" + JsonString(r.DeclineReason) + "}";
    }
    std::printf("%s]}\n", out.c_str());
    return kExitOk;
  }
  std::printf("Status: %s\nComplete: %d%%\n", Shown(status.Status).c_str(), status.PercentComplete);
  for (const CRecip& r : status.Recipients)
    std::printf("%s\t%s\t%s\t%s\n", Shown(r.Name).c_str(), Shown(r.Email).c_str(), Shown(r.Status).c_str(),
                Shown(r.DeclineReason).c_str());
  return kExitOk;
}

// A default file name made of the id only when the id is a plain name.
bool PlainName(const std::string& id) {
  // Rejects a leading dot and any character other than letters, digits, '-', '_' and '.', so the
  // default name always stays in the current folder. Example: "ab/../x" is refused.
  if (id.empty() || id[0] == '.') return false;
  for (const char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// Whether a file can be made beside `target` (the decoded PDF is written there first): asked
// before anything is downloaded. Empty, or why not.
std::string CannotWriteBeside(const std::string& target) {
  // mkstemp fills in the XXXXXX and creates a new file, so the probe never touches an existing
  // one, and it is removed at once.
  const std::string folder = win::FolderOf(target);
  std::string probe = folder + "/.vlrpdf-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return "cannot write into " + folder + ": " + std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

}  // namespace

int RunStatusVerb(const Args& args) {
  constexpr const char* kVerb = "status";
  EnvelopeArgs parsed;
  if (const int status = Parse(kVerb, kStatusHelp, args, parsed)) return status;
  if (parsed.help) {
    std::fputs(kStatusHelp, stdout);
    return kExitOk;
  }
  // The envelope is resolved from the mailbox before login, so an ambiguous prefix fails without
  // contacting the service.
  if (const int status = ResolveEnvelope(kVerb, parsed.envelopeId)) return status;
  ProtocolScope scope;
  CCredentials record;
  if (const int status = SilentLogin(kVerb, parsed.login, record, kStatusHelp)) return status;
  if (const int status = ConnectService(kVerb)) return status;
  OpReqStat op(TheApi()->Endpoint(), record);
  // parsed is declared before op, so the id it points to outlives the operation.
  op.SetEnvelopeId(&parsed.envelopeId);
  if (!op.Run(nullptr, 0, 0) || op.ResultCode() != S_OK) return CallFailed(kVerb, op, "the status request");
  return PrintStatus(parsed, op.Status());
}

int RunPdfVerb(const Args& args) {
  constexpr const char* kVerb = "pdf";
  EnvelopeArgs parsed;
  if (const int status = Parse(kVerb, kPdfHelp, args, parsed)) return status;
  if (parsed.help) {
    std::fputs(kPdfHelp, stdout);
    return kExitOk;
  }
  if (const int status = ResolveEnvelope(kVerb, parsed.envelopeId)) return status;
  // "-o -": the PDF goes to standard output, by way of a private file that goes either way.
  TempFile piped;
  const bool toOutput = parsed.output == "-";
  // force skips the exists check for the temporary path.
  if (toOutput) {
    if (piped.Make(".pdf") != 0) return Refuse(kVerb, "no temporary file can be made", kExitFailure);
    parsed.output = piped.Path();
    parsed.force = true;
  }
  if (parsed.output.empty()) {
    // Example: id "abc-123" gives "abc-123.pdf" in the current folder; an id containing a slash
    // needs -o.
    if (!PlainName(parsed.envelopeId))
      return UsageError(kVerb, "the envelope id makes no plain file name: give one with -o FILE", kPdfHelp);
    parsed.output = parsed.envelopeId + ".pdf";
  }
  struct stat st {};
  // lstat rather than stat, so a dangling symbolic link at the path also counts as existing.
  if (!parsed.force && ::lstat(parsed.output.c_str(), &st) == 0)
    return Refuse(kVerb, "'" + parsed.output + "' exists (use --force to replace it)");
  // Checked before login and download, so a folder that cannot be written costs no request.
  if (const std::string why = CannotWriteBeside(parsed.output); !why.empty())
    return Refuse(kVerb, "the signed PDF " + why + "; nothing was downloaded", kExitFailure);

  ProtocolScope scope;
  CCredentials record;
  if (const int status = SilentLogin(kVerb, parsed.login, record, kPdfHelp)) return status;
  if (const int status = ConnectService(kVerb)) return status;
  OpReqPDF op(TheApi()->Endpoint(), record);
  op.EnvelopeID = parsed.envelopeId;
  op.Target = parsed.output;
  ProgressLine progress("Receiving the signed PDF", !parsed.quiet);
  // Each callback passes the bytes received so far to the progress line; progress lives to the end
  // of the function, so the captured reference outlives Run.
  op.SetProgressListener([&progress](const CWebSvrOp& o) { progress.Update(o.BytesReceived()); });
  progress.Waiting("waiting for " + ServiceHost());
  const bool ok = op.Run(nullptr, 0, 0) && op.ResultCode() == S_OK;
  // Done is called on failure too, so the line is finished before any error text is written.
  progress.Done();
  if (!ok) return CallFailed(kVerb, op, "the PDF request");
  const std::unique_ptr<CFinalPDF> pdf = op.TakeResult();
  bool badAnswer = false;
  // badAnswer, set by DecodeTo, separates a bad payload (exit 4, like a service fault) from a
  // local write failure (exit 1). A null result counts as a write failure.
  if (!pdf || !pdf->DecodeTo(parsed.output, &badAnswer))
    return badAnswer ? Refuse(kVerb, "what the service sent as the signed PDF is not a PDF (not Base64, or not "
                                     "PDF once decoded); nothing was written",
                              kExitUnreachable)
                     : Refuse(kVerb, "the signed PDF could not be written to '" + parsed.output + "'", kExitFailure);
  // With "-o -", the decoded file is copied to standard output and its path is not printed.
  if (toOutput)
    return CopyToStandardOutput(parsed.output) ? kExitOk
                                               : Refuse(kVerb, "the signed PDF could not be written out", kExitFailure);
  std::printf("%s\n", parsed.output.c_str());
  return kExitOk;
}
