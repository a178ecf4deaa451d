// vlr mail: the user's mailbox (the mail-client stand-in's default profile) from the command
// line: write a mail into Drafts, list a folder, show an item, save one of its attachments.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/mailbox.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "foundation/dispatcher.h"
#include "foundation/tempfile.h"
#include "platform/outlook/codes.h"
#include "platform/win/folders.h"
#include "wire/jsonstring.h"

namespace {

// The verb's name, used in every message.
constexpr const char* kVerb = "mail";

const char* const kHelp =
    "usage: vlr mail new [--to ADDR]... [--cc ADDR]... [--subject TEXT] [--body TEXT] [--attach FILE]...\n"
    "       vlr mail list [FOLDER] [--json]\n"
    "       vlr mail show ENTRYID\n"
    "       vlr mail save-attachment ENTRYID NAME -o FILE [--force]\n"
    "       vlr mail offline [on|off]\n"
    "\n"
    "The mailbox is the default profile of the mail client in the folder of your data.\n"
    "new      writes a mail into Drafts and prints its entry id; ADDR is an address or\n"
    "         \"Name <address>\"; the files are copied into the mail.\n"
    "list     one item a line: the entry id, a tab, the subject (--json: an array of records);\n"
    "         FOLDER is one of Inbox, Drafts,\n"
    "         Sent Items, Outbox, Deleted Items, Tasks, Contacts, Calendar, Journal, Notes\n"
    "         (default Inbox).\n"
    "show     'Name: value' lines: the subject, the message class, a task's Status (a word, its\n"
    "         number in parentheses),\n"
    "         PercentComplete and Complete, each recipient, each user property by its name, and\n"
    "         'Attachment: NAME (SIZE bytes)' per attachment.\n"
    "save-attachment  writes the attachment named NAME to FILE ('-': standard output); an\n"
    "         existing FILE is replaced only with --force; the file appears whole or not at all.\n"
    "offline  says whether the mailbox works offline ('on' or 'off'), or switches it, as the\n"
    "         mail client's Work Offline does.\n"
    "\n"
    "Exit status: 0 done; 1 the mailbox could not do it; 2 usage, or no such item or folder.\n";

using outlook::olCC;
using outlook::olMailItem;
using outlook::olTask;

// When `create` is set, a failure means the mailbox could not do it (1). Otherwise it means there
// is no mailbox, a usage status (2).
int Open(Mailbox& box, bool create) {
  std::string problem;
  if (box.Open(create, problem)) return kExitOk;
  return Refuse(kVerb, problem, create ? kExitFailure : kExitUsage);
}

int New(const Args& args) {
  std::vector<std::pair<std::string, int>> recipients;
  std::vector<std::string> files;
  std::string subject, body;
  // `args[0]` is "new". Every option takes the next argument as its value, so a trailing option
  // without one is a usage error.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return UsageError(kVerb, "'" + a + "' needs a value", kHelp);
    const std::string& value = args[++i];
    // --to recipients get type 1, --cc recipients get olCC.
    if (a == "--to" || a == "--cc") recipients.emplace_back(value, a == "--cc" ? olCC : 1);
    else if (a == "--subject") subject = value;
    else if (a == "--body") body = value;
    else if (a == "--attach") files.push_back(value);
    else return UsageError(kVerb, "unexpected argument '" + a + "'", kHelp);
  }
  // Files are checked before the mailbox is opened, so a missing file creates no profile.
  for (const std::string& file : files)
    if (!win::FileExists(file)) return Refuse(kVerb, "cannot read the file '" + file + "'");
  Mailbox box;
  // Opening with `create` makes the default profile when there is none.
  if (const int status = Open(box, true)) return status;
  com::ComPtr<IDispatch> mail, list, attachments, recipient;
  if (CDispatcher::CallMethod(box.Application(), "CreateItem", {com::Variant(olMailItem)}, mail) != S_OK)
    return Refuse(kVerb, "the mail cannot be made", kExitFailure);
  CDispatcher::PutProp(mail.Get(), "Subject", com::Variant(subject));
  CDispatcher::PutProp(mail.Get(), "Body", com::Variant(body));
  CDispatcher::GetProp(mail.Get(), "Recipients", list);
  for (const auto& [address, type] : recipients) {
    if (CDispatcher::CallMethod(list.Get(), "Add", {com::Variant(address)}, recipient) != S_OK)
      return Refuse(kVerb, "the recipient '" + address + "' cannot be added", kExitFailure);
    CDispatcher::PutProp(recipient.Get(), "Type", com::Variant(type));
  }
  // ResolveAll's result is not checked, so addresses it cannot resolve stay as given.
  CDispatcher::CallMethod(list.Get(), "ResolveAll");
  CDispatcher::GetProp(mail.Get(), "Attachments", attachments);
  for (const std::string& file : files)
    if (CDispatcher::CallMethod(attachments.Get(), "Add", {com::Variant(file)}) != S_OK)
      return Refuse(kVerb, "the file '" + file + "' cannot be attached", kExitFailure);
  std::string entryId;
  // The entry id is read only after Save; it is the line printed on success.
  if (CDispatcher::CallMethod(mail.Get(), "Save") != S_OK || CDispatcher::GetProp(mail.Get(), "EntryID", entryId) != S_OK)
    return Refuse(kVerb, "the mail cannot be saved", kExitFailure);
  std::printf("%s\n", entryId.c_str());
  return kExitOk;
}

int List(const Args& given) {
  // --json is taken from anywhere. The rest keeps "list" at `args[0]` and at most one folder, so
  // an unquoted Sent Items is two words and a usage error.
  Args args;
  bool json = false;
  for (const std::string& a : given) {
    if (a == "--json") json = true;
    else args.push_back(a);
  }
  if (args.size() > 2) return UsageError(kVerb, "list takes at most one FOLDER", kHelp);
  const std::string name = args.size() == 2 ? args[1] : "Inbox";
  Mailbox box;
  // Opening without `create` means a missing mailbox exits with 2.
  if (const int status = Open(box, false)) return status;
  com::ComPtr<IDispatch> folder = box.Folder(name), items;
  if (!folder) return UsageError(kVerb, "no folder named '" + name + "'", kHelp);
  std::int32_t count = 0;
  // When these reads fail, `count` stays 0 and the listing is empty.
  CDispatcher::GetProp(folder.Get(), "Items", items);
  CDispatcher::GetProp(items.Get(), "Count", count);
  std::vector<std::string> records;
  // The collection is counted from 1. An item that cannot be fetched is skipped without a message.
  for (std::int32_t i = 1; i <= count; ++i) {
    com::ComPtr<IDispatch> item;
    std::string entryId, subject;
    if (CDispatcher::CallMethod(items.Get(), "Item", {com::Variant(i)}, item) != S_OK) continue;
    CDispatcher::GetProp(item.Get(), "EntryID", entryId);
    CDispatcher::GetProp(item.Get(), "Subject", subject);
    // The entry id and subject are quoted with wire::JsonString. Text lines show the entry id as
    // it is and the subject through Shown.
    if (json)
      records.push_back("{\"entry_id\":" + wire::JsonString(entryId) + ",\"subject\":" + wire::JsonString(subject) + "}");
    else
      std::printf("%s\t%s\n", entryId.c_str(), Shown(subject).c_str());
  }
  if (json) PrintJsonArray(records);
  return kExitOk;
}

// Each element of a collection (Recipients, UserProperties, Attachments), from 1.
template <class Each>
void ForEach(IDispatch* owner, const char* collection, Each&& each) {
  com::ComPtr<IDispatch> list;
  std::int32_t count = 0;
  // A missing collection gives no calls. A failed Count leaves 0, so the loop does not run.
  if (CDispatcher::GetProp(owner, collection, list) != S_OK) return;
  CDispatcher::GetProp(list.Get(), "Count", count);
  for (std::int32_t i = 1; i <= count; ++i) {
    com::ComPtr<IDispatch> element;
    if (CDispatcher::CallMethod(list.Get(), "Item", {com::Variant(i)}, element) == S_OK) each(element.Get());
  }
}

// Gives an empty string when the property cannot be read.
std::string TextOf(IDispatch* object, const char* name) {
  std::string text;
  CDispatcher::GetProp(object, name, text);
  return text;
}

// A task's status as a word, its number in parentheses: "Complete (2)".
std::string TaskStatusText(IDispatch* task) {
  // Indexed by the status number, 0 to 4.
  static const char* const kWords[] = {"Not Started", "In Progress", "Complete", "Waiting on someone else", "Deferred"};
  std::int32_t status = -1;
  // When Status cannot be read as a number, its text is shown instead.
  if (FAILED(CDispatcher::GetProp(task, "Status", status))) return TextOf(task, "Status");
  const std::string number = "(" + std::to_string(status) + ")";
  // Status 2 gives "Complete (2)"; 7 lies outside the table and gives "(7)".
  return status >= 0 && status < 5 ? std::string(kWords[status]) + " " + number : number;
}

int Show(const Args& args) {
  if (args.size() != 2) return UsageError(kVerb, "show takes one ENTRYID", kHelp);
  Mailbox box;
  if (const int status = Open(box, false)) return status;
  com::ComPtr<IDispatch> item = box.Item(args[1]);
  if (!item) return Refuse(kVerb, "no item with the entry id '" + args[1] + "'");
  std::printf("Subject: %s\nMessageClass: %s\n", Shown(TextOf(item.Get(), "Subject")).c_str(),
              Shown(TextOf(item.Get(), "MessageClass")).c_str());
  std::int32_t itemClass = 0;
  // The task lines are printed only for items whose Class reads as olTask.
  if (SUCCEEDED(CDispatcher::GetProp(item.Get(), "Class", itemClass)) && itemClass == olTask)
    std::printf("Status: %s\nPercentComplete: %s\nComplete: %s\n", TaskStatusText(item.Get()).c_str(),
                TextOf(item.Get(), "PercentComplete").c_str(), TextOf(item.Get(), "Complete").c_str());
  ForEach(item.Get(), "Recipients", [](IDispatch* r) {
    // When Type cannot be read it stays 1 and prints "To". 3 prints "Bcc".
    std::int32_t type = 1;
    CDispatcher::GetProp(r, "Type", type);
    std::printf("%s: %s <%s>\n", type == olCC ? "Cc" : type == 3 ? "Bcc" : "To", Shown(TextOf(r, "Name")).c_str(),
                Shown(TextOf(r, "Address")).c_str());
  });
  ForEach(item.Get(), "UserProperties", [](IDispatch* p) {
    com::Variant value;
    std::string text;
    // The value is turned into text whatever its type.
    CDispatcher::GetProp(p, "Value", value);
    value.ToText(text);
    std::printf("%s: %s\n", Shown(TextOf(p, "Name")).c_str(), Shown(text).c_str());
  });
  ForEach(item.Get(), "Attachments", [](IDispatch* a) {
    std::int32_t size = 0;
    CDispatcher::GetProp(a, "Size", size);
    std::printf("Attachment: %s (%d bytes)\n", Shown(TextOf(a, "DisplayName")).c_str(), size);
  });
  return kExitOk;
}

int SaveAttachment(const Args& args) {
  std::vector<std::string> words;
  std::string output;
  bool force = false;
  // A "-o" with nothing after it is kept as a word and ends in a usage error below.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
    else if (args[i] == "--force") force = true;
    else words.push_back(args[i]);
  }
  if (words.size() != 2 || output.empty())
    return UsageError(kVerb, "save-attachment takes ENTRYID NAME -o FILE", kHelp);
  struct stat st {};
  // The existence check runs before the mailbox is opened. lstat also finds a dangling link, and
  // "-" is never checked.
  if (!force && output != "-" && ::lstat(output.c_str(), &st) == 0)
    return Refuse(kVerb, "'" + output + "' exists (use --force to replace it)");
  Mailbox box;
  if (const int status = Open(box, false)) return status;
  com::ComPtr<IDispatch> item = box.Item(words[0]);
  if (!item) return Refuse(kVerb, "no item with the entry id '" + words[0] + "'");
  com::ComPtr<IDispatch> found;
  ForEach(item.Get(), "Attachments", [&](IDispatch* a) {
    // The first attachment whose DisplayName or FileName equals NAME exactly is taken; later
    // matches are ignored.
    if (!found && (TextOf(a, "DisplayName") == words[1] || TextOf(a, "FileName") == words[1])) found = a;
  });
  if (!found) return Refuse(kVerb, "the item has no attachment named '" + words[1] + "'");
  if (output == "-") {
    // To standard output, by way of a private file that goes either way.
    TempFile piped;
    // The attachment is saved to a temporary file and copied to standard output only after a
    // complete save.
    if (piped.Make() != 0 || CDispatcher::CallMethod(found.Get(), "SaveAsFile", {com::Variant(piped.Path())}) != S_OK ||
        !CopyToStandardOutput(piped.Path()))
      return Refuse(kVerb, "the attachment could not be written out", kExitFailure);
    return kExitOk;
  }
  std::string partial;
  // The partial file is made in the output's own folder, so the rename that makes the file appear
  // whole stays within one directory.
  if (win::GetTempFileName(win::FolderOf(output), ".vlratt", partial) != ERROR_SUCCESS)
    return Refuse(kVerb, "cannot write beside '" + output + "'", kExitFailure);
  if (CDispatcher::CallMethod(found.Get(), "SaveAsFile", {com::Variant(partial)}) != S_OK ||
      std::rename(partial.c_str(), output.c_str()) != 0) {
    // On failure the partial file is removed and an existing FILE is left as it was.
    std::remove(partial.c_str());
    return Refuse(kVerb, "the attachment could not be written to '" + output + "'", kExitFailure);
  }
  return kExitOk;
}

int Offline(const Args& args) {
  // Accepts "offline" alone or followed by exactly "on" or "off".
  if (args.size() > 2 || (args.size() == 2 && args[1] != "on" && args[1] != "off"))
    return UsageError(kVerb, "say 'offline', 'offline on' or 'offline off'", kHelp);
  Mailbox box;
  std::string problem;
  // A missing mailbox is refused with Refuse's default status.
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  if (args.size() == 2 && FAILED(CDispatcher::PutProp(box.Namespace(), "Offline", com::Variant(args[1] == "on"))))
    return Refuse(kVerb, "the mailbox could not be switched", kExitFailure);
  bool offline = false;
  // The state is read back after any switch, so the word printed is what the mailbox reports, not
  // what was asked.
  if (FAILED(CDispatcher::GetProp(box.Namespace(), "Offline", offline)))
    return Refuse(kVerb, "the mailbox cannot say", kExitFailure);
  std::printf("%s\n", offline ? "on" : "off");
  return kExitOk;
}

}  // namespace

// Each handler gets the whole argument list, with the command word at `args[0]`.
int RunMailVerb(const Args& args) {
  if (args.empty()) return UsageError(kVerb, "say what to do: new, list, show, save-attachment or offline", kHelp);
  if (IsHelp(args[0])) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (args[0] == "new") return New(args);
  if (args[0] == "list") return List(args);
  if (args[0] == "show") return Show(args);
  if (args[0] == "save-attachment") return SaveAttachment(args);
  if (args[0] == "offline") return Offline(args);
  return UsageError(kVerb, "unknown command '" + args[0] + "'", kHelp);
}
