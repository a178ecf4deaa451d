// vlr envelopes: the receipts of the mailbox at a glance, newest first, one line each: when it
// was sent, its status as a word, how complete it is, its subject, and who it waits for.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "addin/receipts/receipt.h"
#include "cli/args.h"
#include "cli/mailbox.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "foundation/dispatcher.h"
#include "platform/outlook/standin.h"
#include "platform/com/variant.h"
#include "wire/jsonstring.h"

namespace {

constexpr const char* kVerb = "envelopes";

const char* const kHelp =
    "usage: vlr envelopes [--refresh] [--status WORD] [--since YYYY-MM-DD] [--json]\n"
    "\n"
    "Every envelope sent from the mailbox, as its receipt in Tasks knows it, newest first: when\n"
    "it was sent, its status (Sent, Delivered, Completed, Declined, Voided), how complete it is,\n"
    "the subject, and who it waits for (the next signer in the signing order, else everyone not\n"
    "done). Statuses are those of the last sync: --refresh runs 'vlr receipts sync' first (and\n"
    "takes its login options). --status keeps one status, --since the envelopes sent on or after\n"
    "the day, --json prints the records as a JSON array.\n"
    "\n"
    "Exit status: 0 listed; 1 the refresh failed; 2 usage, or no mailbox.\n";

// ReadRows fills each row from a receipt's properties, then the rows are filtered and printed.
// sent stays 0 when CreationTime cannot be read.
struct Row {
  std::string entryId, envelopeId, subject, status, waiting;
  double sent = 0;  // automation date
  int percent = 0;
};

// Text reads a built-in property and User reads a user property. Each starts from an empty string
// and does not check the call's result.
std::string Text(IDispatch* item, const char* name) {
  std::string text;
  CDispatcher::GetProp(item, name, text);
  return text;
}

std::string User(IDispatch* item, const char* name) {
  std::string text;
  CDispatcher::GetUserProp(item, name, text);
  return text;
}

// The status of a receipt never synchronised follows from what the receipt shows.
std::string StatusOf(const std::string& stored, const std::string& subject, int percent) {
  // A status stored by a sync wins. Otherwise a subject prefix marks Declined or Voided, and a
  // receipt at 100 percent or more counts as Completed. Example: no stored status, subject
  // "Lease", 60 percent gives "Sent".
  if (!stored.empty()) return stored;
  if (subject.rfind("Attestra(declined)", 0) == 0) return "Declined";
  if (subject.rfind("Attestra(voided)", 0) == 0) return "Voided";
  return percent >= 100 ? "Completed" : "Sent";
}

std::string DateText(double oleDate, const char* format) {
  // gmtime_r formats in UTC, so the listed times and the --since comparison both use UTC days.
  const std::time_t t = com::TimeFromOleDate(oleDate);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  // 32 bytes holds every format used here; the longest, the ISO timestamp, is 20 characters.
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

bool ReadRows(Mailbox& box, std::vector<Row>& rows, std::string& problem) {
  std::int32_t count = 0;
  const com::ComPtr<IDispatch> receipts = Mailbox::Receipts(box.Folder("Tasks").Get(), count);
  if (!receipts) {
    problem = "the receipts in Tasks cannot be read";
    return false;
  }
  rows.reserve(static_cast<std::size_t>(count));
  // Later in the folder is newer: read from the end, so that receipts of the same second keep it.
  for (std::int32_t i = count; i >= 1; --i) {
    com::ComPtr<IDispatch> item;
    // Collection indexes start at 1. An item that cannot be fetched is skipped without a word.
    if (FAILED(CDispatcher::CallMethod(receipts.Get(), "Item", {com::Variant(i)}, item))) continue;
    Row row;
    row.entryId = Text(item.Get(), "EntryID");
    row.subject = Text(item.Get(), "Subject");
    row.envelopeId = User(item.Get(), receiptprop::kId);
    row.waiting = User(item.Get(), receiptprop::kWaiting);
    CDispatcher::GetProp(item.Get(), "PercentComplete", row.percent);
    row.status = StatusOf(User(item.Get(), receiptprop::kStatus), row.subject, row.percent);
    com::Variant created;
    if (SUCCEEDED(CDispatcher::GetProp(item.Get(), "CreationTime", created))) created.ToDate(row.sent);
    rows.push_back(std::move(row));
  }
  // stable_sort keeps the reverse folder order among equal creation times. Example: items 4 and 5,
  // both created at 10:00:00, are read 5 then 4 and stay in that order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.sent > b.sent; });
  return true;
}

void PrintJson(const std::vector<Row>& rows) {
  std::vector<std::string> objects;
  // Every string field goes through JsonString. sent is written as an ISO UTC timestamp and
  // percent as a bare number.
  for (const Row& r : rows)
    objects.push_back("{\"entry_id\":" + wire::JsonString(r.entryId) + ",\"envelope_id\":" + wire::JsonString(r.envelopeId) +
                      ",\"subject\":" + wire::JsonString(r.subject) + ",\"status\":" + wire::JsonString(r.status) +
                      ",\"percent\":" + std::to_string(r.percent) + ",\"sent\":" +
                      wire::JsonString(DateText(r.sent, "%Y-%m-%dT%H:%M:%SZ")) + ",\"waiting_for\":" +
                      wire::JsonString(r.waiting) + "}");
  PrintJsonArray(objects);
}

void PrintLines(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    std::string line = DateText(r.sent, "%Y-%m-%d %H:%M") + "  ";
    char status[32];
    // The status is padded to 10 columns and the percent right-aligned in 3, so subjects line up.
    // Example: "Sent" at 60 gives "Sent", eight spaces, then "60%".
    std::snprintf(status, sizeof status, "%-10s %3d%%  ", r.status.c_str(), r.percent);
    line += status + Shown(r.subject);
    if (!r.waiting.empty()) line += "  (waiting for " + Shown(r.waiting) + ")";
    std::printf("%s\n", line.c_str());
  }
  if (rows.empty()) std::printf("No envelopes.\n");
}

}  // namespace

int RunEnvelopesVerb(const Args& args) {
  bool json = false, refresh = false;
  std::string status, since;
  // Built as the argument list for RunReceiptsVerb: it starts with "sync" and gains --email and
  // --password with their values.
  Args login{"sync"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsHelp(a)) {
      std::fputs(kHelp, stdout);
      return kExitOk;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--refresh") {
      refresh = true;
    } else if (a == "--status" && i + 1 < args.size()) {
      status = args[++i];
    } else if (a == "--since" && i + 1 < args.size()) {
      since = args[++i];
      std::tm day{};
      // Exactly ten characters are required because since is later compared as text with a
      // "%Y-%m-%d" string. "2024-1-5" would parse here but compare wrongly.
      if (!strptime(since.c_str(), "%Y-%m-%d", &day) || since.size() != 10)
        return UsageError(kVerb, "--since takes a day as YYYY-MM-DD, not '" + since + "'", kHelp);
    } else if ((a == "--email" || a == "--password") && i + 1 < args.size()) {
      login.push_back(a);
      login.push_back(args[++i]);
    } else {
      return UsageError(kVerb, "unexpected argument '" + a + "'", kHelp);
    }
  }
  if (refresh) {
    // A failed refresh ends the verb with the refresh's own exit status.
    if (const int synced = RunReceiptsVerb(login); synced != kExitOk) return synced;
  }
  Mailbox box;
  std::string problem;
  if (!box.Open(false, problem)) return Refuse(kVerb, problem);
  std::vector<Row> rows;
  {
    // One look at the store for the whole list, not one per receipt.
    outlook::ReadSnapshot snapshot(box.Application());
    if (!ReadRows(box, rows, problem)) return Refuse(kVerb, problem, kExitFailure);
  }
  // Filters run after the sort. --status ignores letter case, and --since compares day strings, so
  // "2024-03-05" keeps an envelope sent at any hour of that day.
  std::erase_if(rows, [&](const Row& r) {
    return (!status.empty() && strcasecmp(r.status.c_str(), status.c_str()) != 0) ||
           (!since.empty() && DateText(r.sent, "%Y-%m-%d") < since);
  });
  json ? PrintJson(rows) : PrintLines(rows);
  return kExitOk;
}
