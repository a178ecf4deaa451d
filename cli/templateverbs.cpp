// vlr templates: the account's service templates, as the send wizard offers them, and one
// template's documents, roles, fields and options.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/verbs.h"
#include "foundation/credentials.h"
#include "foundation/fileptr.h"
#include "operations/opreqtemps.h"
#include "operations/protocol.h"
#include "transport/webapi.h"
#include "wire/jsonstring.h"

namespace {

// Printed for help and passed to every usage error; its exit statuses are kExitOk, kExitUsage,
// kExitRejected and kExitUnreachable from verbs.h.
const char* const kHelp =
    "usage: vlr templates list [--json] [--email EMAIL --password PASSWORD]\n"
    "       vlr templates show TEMPLATE-ID [--email EMAIL --password PASSWORD]\n"
    "\n"
    "list: one line per template of the account: its id, a tab, its name.\n"
    "show: downloads the template with its documents and prints its name, subject, envelope\n"
    "options, documents (name and size), roles (id, name, type, address, whether required),\n"
    "the fields a sender fills in (custom tabs whose label begins with SF_: label, type,\n"
    "whether required, validation) and the custom fields.\n"
    "\n"
    "Exit status: 0 printed; 2 usage or no credentials; 3 the service rejected the\n"
    "credentials; 4 the service refused (an unknown template, for one) or could not be reached.\n";

// The "vlr templates:" prefix of every refusal this verb prints.
constexpr const char* kVerb = "templates";

// The service's texts reach a terminal escaped; --json gives them as they are, quoted.
int List(const CCredentials& record, bool json) {
  OpReqTemps op(TheApi()->Endpoint(), record);
  // A run that returns false and a run whose result code is not S_OK both end here: CallFailed
  // prints the service's fault text and returns kExitUnreachable.
  if (!op.Run(nullptr, 0, 0) || op.ResultCode() != S_OK) return CallFailed(kVerb, op, "the template list");
  std::vector<std::string> records;
  // With --json the records are collected and printed as one array after the loop; otherwise each
  // line is printed as it comes.
  for (const auto& t : op.Templates()) {
    if (json)
      records.push_back("{\"template_id\":" + wire::JsonString(t->TemplateID) + ",\"name\":" + wire::JsonString(t->Name) + "}");
    else
      std::printf("%s\t%s\n", Shown(t->TemplateID).c_str(), Shown(t->Name).c_str());
  }
  if (json) PrintJsonArray(records);
  return kExitOk;
}

// Its decoded size, from the Base64 text its file holds: three bytes for four characters, less
// one for each padding character; line breaks do not count.
long long DocumentBytes(const CeDoc& doc) {
  FilePtr file(std::fopen(doc.FilePath.c_str(), "rb"));
  // A file that cannot be opened gives -1, which Show prints as "-1 bytes".
  if (!file) return -1;
  long long chars = 0, padding = 0;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
    for (std::size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '=') ++padding;
      // "=" counts as a character too, so each padded group still counts as four. For example, 8
      // characters with one "=" give 8 / 4 * 3 - 1 = 5 bytes; a trailing partial group is dropped
      // by the integer division.
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') ++chars;
    }
  return chars / 4 * 3 - padding;
}

int Show(const CCredentials& record, const std::string& id) {
  OpReqTemp op(TheApi()->Endpoint(), record);
  op.TemplateID = id;
  // The same failure path as List; an unknown template id ends here too.
  if (!op.Run(nullptr, 0, 0) || op.ResultCode() != S_OK) return CallFailed(kVerb, op, "the template");
  const CTemplate& t = *op.Template();
  std::printf("TemplateID: %s\nName: %s\nSubject: %s\n", Shown(t.TemplateID).c_str(), Shown(t.Name).c_str(), Shown(t.Subject).c_str());
  std::printf("ExpireAfter: %d\nExpireWarn: %d\nReminderDelay: %d\nReminderFrequency: %d\n", t.ExpiresIn, t.WarnIn,
              t.RemindIn, t.RemindFreq);
  std::printf("Documents:\n");
  for (const CeDoc& doc : t.Documents) std::printf("  %s\t%s\t%lld bytes\n", Shown(doc.Key).c_str(), Shown(doc.Name).c_str(), DocumentBytes(doc));
  std::printf("Roles:\n");
  for (const CRole& role : t.Roles)
    std::printf("  %s\t%s\t%s\t%s\t%s\n", Shown(role.ID).c_str(), Shown(role.RoleName).c_str(), Shown(role.Type).c_str(),
                role.Email.empty() ? "-" : Shown(role.Email).c_str(), role.TemplateRequired == "true" ? "required" : "optional");
  std::printf("Fields:\n");
  for (const CTab& tab : t.Tabs) {
    // rfind with position 0 is a prefix test: only Custom tabs whose label starts with "SF_" are
    // listed.
    if (tab.Type != "Custom" || tab.TabLabel.rfind("SF_", 0) != 0) continue;
    // An empty CustomTabType is shown as "Text"; the validation pattern gets its own tab column
    // only when it is not empty.
    std::printf("  %s\t%s\t%s\t%s%s%s\n", Shown(tab.TabLabel).c_str(), Shown(tab.Name).c_str(),
                tab.CustomTabType.empty() ? "Text" : Shown(tab.CustomTabType).c_str(),
                tab.CustomTabRequired == "true" ? "required" : "optional",
                tab.CustomTabValidationPattern.empty() ? "" : "\t", Shown(tab.CustomTabValidationPattern).c_str());
  }
  std::printf("CustomFields:\n");
  for (const CCustomField& field : t.CustomFields)
    std::printf("  %s\t%s%s\n", Shown(field.Name).c_str(), Shown(field.Value).c_str(), field.Required == "true" ? "\trequired" : "");
  return kExitOk;
}

}  // namespace

int RunTemplatesVerb(const Args& args) {
  LoginChoice choice;
  std::string what, id;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (IsHelp(args[i])) {
      std::fputs(kHelp, stdout);
      return kExitOk;
    }
    // TakeLoginOption moves i past the value. A trailing "--email" with no value is not taken and
    // reaches the '-' check as an unexpected option.
    if (TakeLoginOption(args, i, choice)) continue;
    if (args[i] == "--json") {
      json = true;
      continue;
    }
    if (!args[i].empty() && args[i][0] == '-') return UsageError(kVerb, "unexpected option '" + args[i] + "'", kHelp);
    // The first plain argument is the subcommand; a second is accepted only as the id of show.
    // --json is accepted with show but has no effect there.
    if (what.empty()) what = args[i];
    else if (what == "show" && id.empty()) id = args[i];
    else return UsageError(kVerb, "unexpected argument '" + args[i] + "'", kHelp);
  }
  if (what != "list" && what != "show") return UsageError(kVerb, "say list or show", kHelp);
  if (what == "show" && id.empty()) return UsageError(kVerb, "show needs a template id", kHelp);

  // Declared before the login, so the protocol object is dropped on every return below, after the
  // calls that use it.
  ProtocolScope scope;
  CCredentials record;
  // A non-zero status has already been reported on standard error; ConnectService then moves the
  // connection from the login endpoint to the API one.
  if (const int status = SilentLogin(kVerb, choice, record, kHelp)) return status;
  if (const int status = ConnectService(kVerb)) return status;
  return what == "list" ? List(record, json) : Show(record, id);
}
