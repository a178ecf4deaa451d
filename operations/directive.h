#pragma once
// The broadcast directive: the small XML file the send command leaves for the broadcast agent,
// naming the pieces of the prepared request (Head, Recips, Tail, Options, and per template a
// Head and a Tail inside a Template element), whether receipts are wanted, the mail's entry ID,
// the receipts' category and subject, the service call, and the file with the credentials
// handed over for this run.
//
//   <vlrBroadcast><Head>PATH</Head>
//   <Recips>PATH</Recips>
//   ...
//   <Template><Head>PATH</Head>
//   <Tail>PATH</Tail>
//   </Template><MakeReceipt>1</MakeReceipt>
//   <EntryID>...</EntryID> ... <Credentials>PATH</Credentials>
//   </vlrBroadcast>
//
// Every value is escaped, so that subjects, categories and paths come back as they went in.
#include <chrono>
#include <string>
#include <vector>

#include "platform/win/hresult.h"

class CBroadcastDirective {
 public:
  struct Template {
    std::string Head, Tail;
  };

  // Writes the directive to `path` (created mode 0600). S_OK or the failure; a half-written
  // file is removed.
  HRESULT Write(const std::string& path) const;
  // Reads a directive: the four main pieces are required, the rest has defaults (empty texts,
  // MakeReceipt 1). S_OK, or a failure with `problem` saying what is wrong.
  HRESULT Read(const std::string& path, std::string& problem);
  // Every file the directive names: the pieces and the credentials file.
  std::vector<std::string> Files() const;

  std::string Head, Recips, Tail, Options;
  std::vector<Template> Templates;
  long MakeReceipt = 1;
  std::string EntryID, ReceiptCategory, ReceiptSubject, Endpoint, Credentials;
};

// Removes what killed runs left in the temporary folder: files this user made there ("ATg"
// names: answers, saved documents, directive pieces, handed-over credentials) untouched for
// longer than `age`, except every directive still there and whatever it names, which an agent
// may yet send. Runs that are alive touch their files well within a day.
void SweepTempLeftovers(std::chrono::seconds age = std::chrono::hours(24));
