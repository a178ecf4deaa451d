#pragma once
// 'vlr receipts sync --watch': the sync run again at an interval until Ctrl-C, what changed
// printed as it happens and, for an envelope that completed or was declined, a desktop
// notification. While the service cannot be reached the waits grow; refused credentials end it.
#include <string>
#include <vector>

#include "cli/session.h"
#include "platform/com/dispatch.h"

class Mailbox;

struct WatchChoice {
  std::vector<std::string> items;  // the receipts watched; none: all of the folder
  LoginChoice login;
  int interval = 60;  // seconds between runs
  std::string folderName;
  const char* help = nullptr;  // the verb's help, for a usage mistake the login finds
};

// Runs until Ctrl-C or a termination signal (0), or until the credentials are refused (3) or a
// named receipt is gone (2).
int WatchReceipts(Mailbox& box, IDispatch* folder, WatchChoice choice);
