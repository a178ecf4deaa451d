#pragma once
// Who sends: the user whom blueprint signers marked "Sender" stand for, found once per process.
#include <functional>
#include <string>

#include "platform/win/hresult.h"

// The sending user, for blueprint signers that stand for the sender. The "Identity" setting,
// when set, gives the address, and the name when it is written "Name <address>"; otherwise the
// name is the mail system's current user's, when there is one (else it stays empty). Without
// the setting the mail system's current user gives both. The address is normalised (see
// NormalizeSmtpAddr); name and address are then kept for the life of the process. E_FAIL when
// no address can be had or normalised.
HRESULT IdentifyUser(std::string& name, std::string& address);
// The mail system's current user: display name and SMTP address.
using CurrentUserLookup = std::function<HRESULT(std::string& name, std::string& address)>;
// Installs the lookup that IdentifyUser asks when "Identity" is not set (none by default).
void SetCurrentUserLookup(CurrentUserLookup lookup);
// Forgets the kept identity, so the next IdentifyUser looks again.
void ForgetIdentity();
// The bare address of a display form: it must hold "@"; the part inside the first of "[]",
// "()" and "<>" that holds an address is taken, then trimmed and lower-cased
// ("Jane Doe <Jane@Example.com>" gives "jane@example.com"). E_FAIL without "@".
HRESULT NormalizeSmtpAddr(std::string& address);
