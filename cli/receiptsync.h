#pragma once
// One run of the sync command over a task folder's receipts, as 'vlr receipts sync' makes it
// after the login: each receipt's status written into it, a line for what the run changed.
#include <map>
#include <string>
#include <vector>

#include "model/syncitem.h"
#include "platform/com/dispatch.h"

class CCredentials;
class Mailbox;

// The reason last said for each receipt that failed (by entry id): a watch says a failure again
// only when its reason changed.
using SaidFailures = std::map<std::string, std::string>;

struct SyncRun {
  int status = 0;  // the verb's exit status for this run
  // The receipts whose envelope completed or was declined in this run.
  std::vector<CSyncItem> finished;
  // The service stopped answering during the run: why (said by the caller).
  std::string unreachable;
};

// Syncs the receipts of `folder` (all, or the `items` named by entry id). On a terminal a line
// per receipt; then "Receipts: N, updated ..." and a line per receipt this run changed, or
// "Nothing changed.". A quiet run (a watch's later ones) prints only the changed lines, each
// after the time of day.
SyncRun SyncReceipts(Mailbox& box, IDispatch* folder, const std::vector<std::string>& items,
                     const CCredentials& record, bool quiet, SaidFailures& said);

// A receipt's subject without the prefix the receipts carry ("Attestra: ", "Attestra(declined): ").
std::string PlainSubject(const std::string& subject);
