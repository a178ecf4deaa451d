#pragma once
// Each verb group of vlr: takes the arguments after the verb, prints its results on standard
// output and its failures on standard error, and returns the exit status.
#include <string>
#include <vector>

using Args = std::vector<std::string>;

int RunConfigVerb(const Args& args);
int RunRegVerb(const Args& args);
int RunRegsvrVerb(const Args& args);
int RunLoginVerb(const Args& args);
int RunBlueprintVerb(const Args& args);
// vlr envelopes (envelopelist.cpp), vlr contacts sync (contactsyncverb.cpp).
int RunEnvelopesVerb(const Args& args);
int RunContactsSync(const Args& args);
int RunSendVerb(const Args& args);
int RunAccountSettingsVerb(const Args& args);
int RunTemplatesVerb(const Args& args);
int RunStatusVerb(const Args& args);
int RunPdfVerb(const Args& args);
int RunMailVerb(const Args& args);
int RunReceiptsVerb(const Args& args);
int RunContactsVerb(const Args& args);
int RunDirectoryVerb(const Args& args);

// Exit statuses shared by every verb.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The service rejected the credentials; the service refused a call or could not be reached.
constexpr int kExitRejected = 3;
constexpr int kExitUnreachable = 4;
