#pragma once
// Mail between the people of this machine: a sent mail is delivered to the Inbox of every local
// profile whose user it names (in To, Cc or Bcc), as received mail from the sender. What the
// sender's mail client kept on the item for itself (user properties) does not travel.
#include "platform/outlook/session.h"
#include "platform/outlook/store.h"

namespace outlook {

// Returns how many profiles received it. A profile that cannot be opened is passed over.
int DeliverToLocalProfiles(Session& from, const ItemRecord& sent);

}  // namespace outlook
