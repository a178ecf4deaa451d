// vlr send: the files out for signature in one envelope, as the add-in's send command does with
// a mail item's attachments. The user's files are only read, where they are, while they are
// sent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "addin/send/broadcastsend.h"
#include "cli/args.h"
#include "cli/broadcastroad.h"
#include "cli/browserroad.h"
#include "cli/mailbox.h"
#include "cli/mailsend.h"
#include "cli/output.h"
#include "cli/questions.h"
#include "cli/session.h"
#include "foundation/config.h"
#include "foundation/credentials.h"
#include "foundation/stringtable.h"
#include "operations/mail/identity.h"
#include "operations/opreqtemps.h"
#include "operations/opsenddoc.h"
#include "operations/mail/senddraft.h"
#include "operations/protocol.h"
#include "platform/win/text.h"
#include "transport/webapi.h"

namespace {

// Printed whole for --help and handed to UsageError with each argument mistake, but not to Refuse.
// The --wait-sent option, which ParseArgs reads, appears only inside the --position-tabs entry.
const char* const kHelp =
    "usage: vlr send [OPTIONS] FILE...\n"
    "\n"
    "Logs in as 'vlr login' does, sends the files for signature in one envelope and prints\n"
    "'EnvelopeID: ...'. Each file becomes a document, in the order given; the files\n"
    "themselves are only read.\n"
    "\n"
    "  --to \"Name <address>\"      a signer (repeatable; recipients keep the order given)\n"
    "  --cc \"Name <address>\"      a carbon-copy recipient (repeatable)\n"
    "  --subject TEXT             the e-mail subject (\"no subject\" when none)\n"
    "  --message TEXT             the e-mail message\n"
    "  --blueprint NAME|PATH      apply a blueprint of the library (or a blueprint file): its\n"
    "                             signers take the recipients, its anchors place the tabs, its\n"
    "                             embedded documents are sent too; its subject, message,\n"
    "                             expiry and reminders serve when the options give none\n"
    "  --template ID              a template of the account (see 'vlr templates list') brings the\n"
    "                             documents (send no files with it); its roles take the\n"
    "                             recipients: by --role, a role with its own address its person,\n"
    "                             the rest in order; its subject, expiry and reminders serve when\n"
    "                             the options give none\n"
    "  --field NAME=VALUE         a field of the template the sender fills in (repeatable; by the\n"
    "                             name 'vlr templates show' prints, with or without SF_), checked\n"
    "                             as its kind wants (a ZIP five digits, ...)\n"
    "  --role ROLE=ADDRESS        the recipient with that address plays ROLE of the template\n"
    "  --mode free|browser|blueprint   how the signatures are placed: signers place them\n"
    "                             (free), you place tabs in your browser (browser, as\n"
    "                             --position-tabs), or the blueprint's anchors (blueprint, with\n"
    "                             --blueprint)\n"
    "  --expire-after DAYS        the envelope expires after DAYS days\n"
    "  --expire-warn DAYS         warn DAYS days before it expires\n"
    "  --remind-after DAYS        first reminder after DAYS days\n"
    "  --remind-freq DAYS         then a reminder every DAYS days\n"
    "  --routing-order            recipients sign one after the other, in the order given\n"
    "  --access-code ADDRESS=CODE the recipient with that address must enter CODE\n"
    "  --create-only              create the envelope without sending it\n"
    "  --position-tabs            the browser road: the envelope is created, its page opens in\n"
    "                             your browser ($BROWSER, else the desktop's) where you place the\n"
    "                             signature tabs and send it; press Enter here when done, and vlr\n"
    "                             checks that it went out (without Enter, it waits until the\n"
    "                             envelope is sent, at most --wait-sent SECONDS, 900)\n"
    "  --quiet                    no progress line (there is none without a terminal either)\n"
    "  --broadcast                with --item: one envelope per recipient, each with the common\n"
    "                             ones, sent by the broadcast agent (vlrProxy), which is started\n"
    "                             and not waited for; it confirms first on a terminal (--yes)\n"
    "  --common ADDRESS           a recipient of the mail that goes into every envelope\n"
    "  --receipt-subject TEXT     the broadcast receipts' subject (\"Signer\" stands for the target)\n"
    "  --receipt-category TEXT    the broadcast receipts' category\n"
    "  --item ENTRYID             send a mail of the mailbox (see 'vlr mail') as the add-in does:\n"
    "                             its To recipients sign and its Cc recipients get copies (lists\n"
    "                             and contact groups expanded, directory users by their SMTP\n"
    "                             address), its attachments of the types FileTypes names are the\n"
    "                             documents (small signature images left out), its subject and\n"
    "                             body go with the envelope; afterwards a receipt is made\n"
    "                             (settings MakeReceipt, ReceiptType) with the mail embedded, and\n"
    "                             the mail is flagged and moved to Deleted Items. On a terminal\n"
    "                             the questions are asked; otherwise these flags answer them:\n"
    "  --yes                      send without the attachments that cannot be sent\n"
    "  --no-warn-again            do not warn about such attachments again (ShowAttachWarning)\n"
    "  --doc-src template|body    for a mail without attachments: its body is the document\n"
    "                             (template: name one with --template)\n"
    "  --again                    send a mail that was sent before, or whose earlier send may\n"
    "                             have made an envelope (a terminal asks instead)\n"
    "  --email EMAIL --password PASSWORD   the credentials (else VLR_EMAIL and VLR_PASSWORD,\n"
    "                             else the stored ones)\n"
    "\n"
    "Prints 'EnvelopeID: ...' (and 'Receipt: ENTRYID' for a mail).\n"
    "\n"
    "Exit status: 0 sent; 2 bad arguments or unreadable files; 3 the service rejected the\n"
    "credentials; 4 the service refused the envelope or could not be reached.\n";

constexpr const char* kVerb = "send";

// A light check rather than full address syntax: exactly one '@' with something on both sides, and
// no blank, tab, angle bracket or quote. So "a@b" passes, while "@b", "a@" and "a@b@c" fail.
bool PlausibleAddress(const std::string& address) {
  const auto at = address.find('@');
  return at != std::string::npos && at > 0 && at + 1 < address.size() && address.find('@', at + 1) == std::string::npos &&
         address.find_first_of(" \t<>\"") == std::string::npos;
}

// "Name <address>", or a bare address (which then serves as the name too).
bool ParseRecipient(const std::string& text, CSendDraft::Recipient& r) {
  const auto open = text.rfind('<');
  if (open == std::string::npos) {
    r.address = Trim(text);
    r.name = r.address;
  } else {
    const auto close = text.find('>', open);
    if (close == std::string::npos || !Trim(text.substr(close + 1)).empty()) return false;
    r.address = Trim(text.substr(open + 1, close - open - 1));
    r.name = Trim(text.substr(0, open));
    if (r.name.size() >= 2 && r.name.front() == '"' && r.name.back() == '"') r.name = Trim(r.name.substr(1, r.name.size() - 2));
    if (r.name.empty()) r.name = r.address;
  }
  // The address is checked in both forms. r may already be partly filled when false comes back,
  // and the caller then discards it.
  return PlausibleAddress(r.address);
}

// A regular file that this process can read.
bool Readable(const std::string& path) {
  // The file is opened read-only and closed at once, which proves this process may read it, and
  // fstat tests the very file that was opened. A directory opens read-only too, but it fails
  // S_ISREG.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

// Choices that steer RunSendVerb rather than describe the envelope. Anything describing the
// envelope goes straight into the CSendDraft during parsing.
struct SendArgs {
  LoginChoice login;
  std::string blueprint, item, templateId, mode;
  // Applied by GiveRoles to the recipient with a matching address. This happens after a mail's
  // recipients have been read, so those can be named too.
  std::vector<std::pair<std::string, std::string>> roles;  // role, address
  // Answers to the mail questions (--yes, --no-warn-again, --doc-src, --template), used when no
  // terminal can ask them.
  MailAnswers answers;
  // Addresses from --common. CBroadcastSend::MarkCommon checks them against the draft's
  // recipients, and only with --broadcast; without it any --common is a usage error.
  std::vector<std::string> commons;
  bool help = false, quiet = false, positionTabs = false, broadcast = false, again = false;
  int waitSent = 900;  // seconds the browser road waits for the envelope to be sent without Enter
};

// Reads the arguments into the draft; 0 when they are good, otherwise the exit status (the
// problem is said).
int ParseArgs(const Args& args, SendArgs& out, CSendDraft& draft) {
  // Once "--" sets this, no later word is read as an option, so a file whose name looks like an
  // option can still be sent.
  bool filesOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A word not starting with "-", a lone "-", and everything after "--" all become files, in the
    // order given. --help below returns at once, skipping the readability and combination checks
    // after the loop.
    if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
      draft.Files.push_back(a);
      continue;
    }
    if (a == "--") {
      filesOnly = true;
    } else if (IsHelp(a)) {
      out.help = true;
      return kExitOk;
    } else if (a == "--routing-order") {
      draft.RoutingOrder = true;
    } else if (a == "--create-only") {
      draft.CreateOnly = true;
    } else if (a == "--broadcast") {
      out.broadcast = true;
      draft.Broadcast = true;
    } else if (a == "--quiet") {
      out.quiet = true;
    } else if (a == "--position-tabs") {
      out.positionTabs = true;
      draft.CreateOnly = true;  // created here, sent by the user in the browser
    } else if (a == "--yes") {
      out.answers.yes = true;
    } else if (a == "--no-warn-again") {
      out.answers.noWarnAgain = true;
    } else if (a == "--again") {
      out.again = true;
    } else if (TakeLoginOption(args, i, out.login)) {
    } else if (i + 1 >= args.size()) {
      return UsageError(kVerb, "unexpected argument '" + a + "'", kHelp);
    } else {
      // The next argument is taken as the value whatever it looks like, so "--subject --quiet"
      // sets the subject to "--quiet".
      const std::string& value = args[++i];
      // The four day options share one parse: the pointer picks the draft field to fill, and
      // nullptr passes the option on to the other valued options.
      std::optional<std::int32_t>* days = a == "--expire-after"   ? &draft.ExpireAfter
                                          : a == "--expire-warn"  ? &draft.ExpireWarn
                                          : a == "--remind-after" ? &draft.RemindAfter
                                          : a == "--remind-freq"  ? &draft.RemindFreq
                                                                  : nullptr;
      if (days) {
        *days = ParseDays(value);
        if (!*days) return UsageError(kVerb, a + " takes a number of days, not '" + value + "'", kHelp);
      } else if (a == "--to" || a == "--cc") {
        CSendDraft::Recipient r;
        r.cc = a == "--cc";
        if (!ParseRecipient(value, r))
          return UsageError(kVerb, "'" + value + "' is not \"Name <address>\" with an e-mail address", kHelp);
        draft.Recipients.push_back(std::move(r));
      } else if (a == "--subject") {
        draft.Subject = value;
      } else if (a == "--message") {
        draft.Message = value;
      } else if (a == "--blueprint") {
        out.blueprint = value;
      } else if (a == "--wait-sent") {
        // Uses the days parser for a count of seconds. The default of 900 stays when --wait-sent
        // is not given.
        const std::optional<std::int32_t> seconds = ParseDays(value);
        if (!seconds) return UsageError(kVerb, "--wait-sent takes a number of seconds, not '" + value + "'", kHelp);
        out.waitSent = *seconds;
      } else if (a == "--item") {
        out.item = value;
      } else if (a == "--common") {
        out.commons.push_back(value);
      } else if (a == "--receipt-subject") {
        draft.ReceiptSubject = value;
      } else if (a == "--receipt-category") {
        draft.ReceiptCategory = value;
      } else if (a == "--doc-src") {
        if (value != "template" && value != "body")
          return UsageError(kVerb, "--doc-src takes template or body, not '" + value + "'", kHelp);
        // Stored as 1 for body and 0 for template.
        out.answers.docSrc = value == "body" ? 1 : 0;
      } else if (a == "--template") {
        out.templateId = value;
        // Tells the mail questions that a template was named on the command line, so they need not
        // ask for one.
        out.answers.templateGiven = true;
      } else if (a == "--field" || a == "--role") {
        // The "=" must follow a non-empty name, but the value may be empty, so "--field Zip="
        // passes. Names and role addresses are trimmed; a field's value keeps its blanks.
        const auto eq = value.find('=');
        if (eq == std::string::npos || eq == 0)
          return UsageError(kVerb, a + " takes " + (a == "--field" ? "NAME=VALUE" : "ROLE=ADDRESS") + ", not '" + value + "'", kHelp);
        if (a == "--field")
          draft.Fields.emplace_back(Trim(value.substr(0, eq)), value.substr(eq + 1));
        else
          out.roles.emplace_back(Trim(value.substr(0, eq)), Trim(value.substr(eq + 1)));
      } else if (a == "--mode") {
        if (value != "free" && value != "browser" && value != "blueprint")
          return UsageError(kVerb, "--mode takes free, browser or blueprint, not '" + value + "'", kHelp);
        out.mode = value;
        // The browser mode takes the same browser road that --position-tabs selects.
        if (value == "browser") out.positionTabs = true;
      } else if (a == "--access-code") {
        const auto eq = value.find('=');
        // Both sides must be non-empty. The address is trimmed for matching, and the code is kept
        // exactly as typed.
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
          return UsageError(kVerb, "--access-code takes ADDRESS=CODE, not '" + value + "'", kHelp);
        draft.AccessCodes.emplace_back(Trim(value.substr(0, eq)), value.substr(eq + 1));
      } else {
        return UsageError(kVerb, "unexpected argument '" + a + "'", kHelp);
      }
    }
  }
  // Files are checked only after every option has been read, so a usage mistake anywhere is
  // reported before an unreadable file.
  for (const std::string& file : draft.Files)
    if (!Readable(file)) return Refuse(kVerb, "cannot read the file '" + file + "'");
  // The combination rules: blueprint mode needs a blueprint, the other modes forbid one, a
  // template excludes both a blueprint and browser placement, and fields need a template.
  if (out.mode == "blueprint" && out.blueprint.empty())
    return UsageError(kVerb, "--mode blueprint needs --blueprint NAME", kHelp);
  if (!out.mode.empty() && out.mode != "blueprint" && !out.blueprint.empty())
    return UsageError(kVerb, "--mode " + out.mode + " places the signatures without a blueprint: drop --blueprint", kHelp);
  if (!out.templateId.empty() && (!out.blueprint.empty() || out.positionTabs))
    return UsageError(kVerb, "--template governs the envelope alone: no --blueprint, --position-tabs or --mode browser", kHelp);
  if (out.templateId.empty() && !draft.Fields.empty()) return UsageError(kVerb, "--field goes with --template", kHelp);
  // A warning on the day of expiry, or after it, would never reach anyone in time.
  if (draft.ExpireAfter && draft.ExpireWarn && *draft.ExpireWarn > 0 && *draft.ExpireAfter > 0 &&
      *draft.ExpireWarn >= *draft.ExpireAfter)
    return UsageError(kVerb,
                      "--expire-warn (" + std::to_string(*draft.ExpireWarn) +
                          " days) must be at least a day shorter than --expire-after (" +
                          std::to_string(*draft.ExpireAfter) + " days)",
                      kHelp);
  return kExitOk;
}

// Each --role names a recipient by address.
int GiveRoles(const SendArgs& parsed, CSendDraft& draft) {
  // Addresses match without regard to case, and the first recipient with that address takes the
  // role. An address that no recipient has is a usage error, and a later --role for the same
  // address overwrites the earlier role.
  for (const auto& [role, address] : parsed.roles) {
    auto it = std::find_if(draft.Recipients.begin(), draft.Recipients.end(),
                           [&](const CSendDraft::Recipient& r) { return win::EqualsNoCase(r.address, address); });
    if (it == draft.Recipients.end()) return UsageError(kVerb, "--role " + role + ": no recipient has the address '" + address + "'", kHelp);
    it->role = role;
  }
  return kExitOk;
}

// The template, downloaded with its documents (after the log-in).
int TakeTemplate(const std::string& id, const CCredentials& record, CSendDraft& draft) {
  // Runs only after the log-in, because the request needs the credentials record. A run that
  // fails, or that answers anything but S_OK, is reported by CallFailed as a problem with "the
  // template".
  OpReqTemp op(TheApi()->Endpoint(), record);
  op.TemplateID = id;
  if (!op.Run(nullptr, 0, 0) || op.ResultCode() != S_OK) return CallFailed(kVerb, op, "the template");
  draft.UseTemplate(op.TakeTemplate());
  return kExitOk;
}

// A mail sent before, or whose earlier send may have made an envelope, goes again only when
// the user says so: on a terminal, or with --again.
int ConfirmSendAgain(const MailSend& mail, bool again) {
  // The text is empty for a mail never sent. Otherwise it explains the refusal and is also printed
  // before the question.
  const std::string earlier = mail.EarlierSend();
  if (earlier.empty() || again) return kExitOk;
  if (!CanAsk())
    return Refuse(kVerb, earlier + "; nothing was sent (look for its envelope first; --again sends it all the same)");
  std::fprintf(stderr, "vlr send: %s.\n", earlier.c_str());
  // No answer at all (an empty optional) counts as a no, the same as an explicit no.
  const std::optional<bool> go = AskYesNo("Send it again, as a new envelope?");
  return go && *go ? kExitOk : Refuse(kVerb, "nothing was sent");
}

// The request went out and no answer said whether the envelope was made: it may exist.
int MaybeSent(const CWebSvrOp& op, MailSend* mail) {
  // Kept apart from a plain failure. A mail, when there is one, is marked so that, as the message
  // tells the user, its next send asks first. The exit status is kExitUnreachable.
  const std::string what = FailureText(op.FaultString(), op.FailureDetail(), op.ResultCode(), "the send");
  if (mail) mail->MaybeSent("no answer said whether the envelope was made (" + what + ")");
  return Refuse(kVerb,
                "the request went out whole, but no answer said whether the envelope was made (" + what +
                    "). It may exist: look for it on the service before sending again" +
                    (mail ? "; the mail is marked, and its next send asks first." : "."),
                kExitUnreachable);
}

// A problem of the draft: what is missing comes with the help, what is wrong alone.
int DraftProblem(const CSendDraft& draft, HRESULT hr) {
  // E_INVALIDARG stands for something missing from the arguments and brings the help text. Any
  // other failing HRESULT is reported with the draft's problem text alone.
  return hr == E_INVALIDARG ? UsageError(kVerb, draft.Problem(), kHelp) : Refuse(kVerb, draft.Problem());
}

}  // namespace

// The profile user is made the sender before anything else. ParseArgs also returns kExitOk for
// --help, so help is printed only after it has run.
int RunSendVerb(const Args& args) {
  UseProfileUserAsSender();
  SendArgs parsed;
  CSendDraft draft;
  if (const int status = ParseArgs(args, parsed, draft)) return status;
  if (parsed.help) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  Mailbox box;
  std::unique_ptr<MailSend> mail;
  // The mailbox is opened only for --item. The mail fills the draft before the broadcast, role and
  // blueprint steps, so --common and --role can name the mail's recipients.
  if (!parsed.item.empty()) {
    std::string problem;
    if (!box.Open(false, problem)) return Refuse(kVerb, problem);
    // As the add-in's button: nothing goes out while the mailbox works offline.
    if (box.Offline()) return Refuse(kVerb, ResText(ids::kOffline), kExitFailure);
    com::ComPtr<IDispatch> item = box.Item(parsed.item);
    if (!item) return Refuse(kVerb, "no mail with the entry id '" + parsed.item + "'");
    mail = std::make_unique<MailSend>(box, item);
    // The send-again question comes before the mail is read, so a refusal leaves nothing else
    // asked.
    if (const int status = ConfirmSendAgain(*mail, parsed.again)) return status;
    if (const int status = mail->Read(parsed.answers, draft)) return status;
  }
  // A broadcast needs a mail and excludes the browser road. MarkCommon fails when a --common
  // address is none of the recipients, or when no recipient would remain as a target.
  if (parsed.broadcast) {
    if (!mail) return UsageError(kVerb, "--broadcast sends a mail of the mailbox: give --item", kHelp);
    if (parsed.positionTabs) return UsageError(kVerb, "--broadcast and --position-tabs do not go together", kHelp);
    std::string unknown;
    switch (CBroadcastSend::MarkCommon(draft, parsed.commons, unknown)) {
      case CBroadcastSend::Common::Unknown:
        return UsageError(kVerb, "--common " + unknown + " is none of the mail's recipients", kHelp);
      case CBroadcastSend::Common::NoTarget:
        return UsageError(kVerb, "every recipient is common: a broadcast needs at least one target", kHelp);
      case CBroadcastSend::Common::Marked:
        break;
    }
  } else if (!parsed.commons.empty()) {
    return UsageError(kVerb, "--common goes with --broadcast", kHelp);
  }
  if (const int status = GiveRoles(parsed, draft)) return status;
  if (!parsed.blueprint.empty())
    if (const HRESULT hr = draft.UseBlueprint(parsed.blueprint); FAILED(hr)) return DraftProblem(draft, hr);
  const bool withTemplate = !parsed.templateId.empty();
  // Without a template the draft is prepared before the log-in, so its problems are reported
  // without any request. With a template, Prepare waits until the downloaded template has brought
  // its documents.
  if (!withTemplate)
    if (const HRESULT hr = draft.Prepare(); FAILED(hr)) return DraftProblem(draft, hr);

  ProtocolScope scope;
  CCredentials record;
  // Each call returns a nonzero exit status on failure. The record filled by SilentLogin carries
  // the credentials into every later request.
  if (const int status = SilentLogin(kVerb, parsed.login, record, kHelp)) return status;
  if (const int status = ConnectService(kVerb)) return status;
  if (withTemplate) {
    if (const int status = TakeTemplate(parsed.templateId, record, draft)) return status;
    if (const HRESULT hr = draft.Prepare(); FAILED(hr)) return DraftProblem(draft, hr);
  }

  auto op = std::make_unique<OpSendDoc>(TheApi()->Endpoint(), record);
  // Fill copies the draft into the request. A mail sent alone then takes the account defaults,
  // while a broadcast skips them and hands the whole request to RunBroadcastRoad, before any
  // progress line exists.
  if (const HRESULT hr = draft.Fill(*op); FAILED(hr)) return DraftProblem(draft, hr);
  if (mail && !parsed.broadcast) mail->ReadAccountDefaults(*op, record);
  if (parsed.broadcast) return RunBroadcastRoad(std::move(op), record, *mail, parsed.answers.yes);
  ProgressLine progress("Sending", !parsed.quiet);
  // The documents' own size, not their Base64 on the wire.
  std::int64_t documents = 0;
  // A file that stat cannot read counts as zero, since the figure only feeds the progress display.
  for (const std::string& file : draft.Files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) documents += st.st_size;
  }
  progress.ShowAsSize(documents);
  // The browser road takes over the request: its steps create the envelope and the user sends it
  // in the browser. A mail is then finished with the transaction those steps record.
  if (parsed.positionTabs) {
    CStepList steps = BuildBrowserSteps(std::move(op), TheApi()->Endpoint(), record);
    if (const int status = RunBrowserRoad(steps, progress, mail.get(), parsed.waitSent)) return status;
    return mail ? mail->Finish(TransactionOf(steps)) : kExitOk;
  }
  // Progress moves only while nothing has come back, which covers the upload. Once answer bytes
  // arrive, the line stays where it is until Done.
  op->SetProgressListener([&progress](const CWebSvrOp& o) {
    if (o.BytesReceived() == 0) progress.Update(o.BytesSent(), o.BodySize());  // the answer is short
  });
  // The mail is marked as being sent before the request goes out, and nothing goes out if the
  // marking fails.
  if (mail && !mail->MarkSending())
    return Refuse(kVerb, "the mail could not be marked as being sent; nothing was sent", kExitFailure);
  progress.Waiting("connecting to " + ServiceHost());
  const bool sent = op->Run(nullptr, 0, 0) && op->ResultCode() == S_OK;
  progress.Done();
  // When the failed request may still have been carried out, the mail is handled as possibly sent
  // rather than unsent, so a later resend is not made silently.
  if (!sent && op->MaybeCarriedOut()) return MaybeSent(*op, mail.get());
  // Only a send known not to have happened is reported to the mail with NotSent, before the
  // failure itself is reported.
  if (!sent && mail) mail->NotSent();
  if (!sent) return CallFailed(kVerb, *op, "the send");
  // The envelope id is printed first. With a mail, Finish then decides the exit status.
  std::printf("EnvelopeID: %s\n", op->EnvelopeID.c_str());
  return mail ? mail->Finish(*op) : kExitOk;
}
