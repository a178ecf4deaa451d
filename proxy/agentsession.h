#pragma once
// The agent's session with the service: it logs in as the user who started the broadcast (the
// credentials handed over for this run; on a later run on the same directive, VLR_EMAIL and
// VLR_PASSWORD or the remembered ones) and connects to the API endpoint.
#include <string>

#include "foundation/credentials.h"
#include "platform/win/hresult.h"

class CBroadcast;

// S_OK with `record` filled and the API endpoint's address in `url`; otherwise `problem` says
// why (each target then fails with it).
HRESULT AgentLogin(CBroadcast& broadcast, CCredentials& record, std::string& url, std::string& problem);
// Ends the session (the process-wide connection goes before the process does).
void AgentLogout();
// Tells the program that started the agent (vlr, through the pipe VLR_READY_FD names) that the
// directive was taken: read, its files checked, its journal locked, its credentials taken
// over. With `taken` false the pipe is closed without a word: the start failed, and the starter
// need not wait for the agent to end (it may show the reason in a window first).
void SignalReady(bool taken = true);
