#pragma once
// The broadcast road of 'vlr send --item ID --broadcast': the mail's targets each get an
// envelope of their own with the common recipients, sent by the broadcast agent (vlrProxy),
// which this road starts and does not wait for. It confirms (on a terminal, or --yes), prepares
// the request in pieces, hands the credentials over for this run, writes the directive, starts
// the agent and flags and closes the mail. When anything of that fails nothing is left behind
// and the mail stays as it was.
#include <memory>

#include "cli/mailsend.h"

class OpSendDoc;
class CCredentials;

int RunBroadcastRoad(std::unique_ptr<OpSendDoc> op, const CCredentials& record, MailSend& mail, bool yes);
