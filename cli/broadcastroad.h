#pragma once
// The broadcast road of 'vlr send --item ID --broadcast': it confirms (on a terminal, or --yes)
// and lets CBroadcastSend hand the broadcast over to the agent, which it does not wait for; the
// mail is flagged and closed as it goes, and stays as it was when the hand-over fails.
#include <memory>

#include "cli/mailsend.h"

class OpSendDoc;
class CCredentials;

int RunBroadcastRoad(std::unique_ptr<OpSendDoc> op, const CCredentials& record, MailSend& mail, bool yes);
