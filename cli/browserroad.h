#pragma once
// The browser road of 'vlr send --position-tabs', on the terminal: the envelope is created (not
// sent), its one-time sign-in address obtained and opened in the user's browser ("$BROWSER" or
// the desktop's default), where the user places the signature tabs and sends it; vlr waits for
// Enter (without Enter: until the status leaves "Created", at most `waitSeconds`), then
// verifies the envelope's status: Sent, Delivered or Completed went out; anything else did not.
// With a mail, the mail is marked while the envelope's fate is unknown (see MailSend).
#include "addin/steps/stepop.h"

class MailSend;
class ProgressLine;

// Runs the steps made by BuildBrowserSteps. 0 when the envelope went out (its status says so);
// otherwise the exit status, the reason said.
int RunBrowserRoad(CStepList& steps, ProgressLine& progress, MailSend* mail, int waitSeconds);
