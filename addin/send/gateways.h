#pragma once
// After every envelope sent, the gateway components named in the "Gateways" setting (class
// ids, separated by tabs) hear of it; the "result" texts of their replies become the
// appendix of the receipt's body. A gateway that cannot be made or fails is passed over: it
// never fails the send.
#include <optional>
#include <string>
#include <string_view>

#include "addin/send/igateway.h"
#include "operations/opsenddoc.h"

// One gateway component.
struct CGwInfo {
  std::string Name = "Unspecified";  // what the component calls itself
  std::string Clsid;
  com::ComPtr<IGateway> Gateway;     // null until made
};

// Calls every configured gateway in turn with the notification of `txn`; the results of their
// replies, run together, into `results`.
void NotifyGateways(const OpSendDoc& txn, std::string& results);
// The notification document of a send ("senddocs"); `status` (the envelope id, as the send
// command gives it) or, without it, the envelope's member-login address. Every value escaped.
std::string BuildSendDocs(const OpSendDoc& txn, const std::string* status);
// The content of the first element `name` of `text` (found by a plain scan, nested elements of
// the same name counted; a self-closed one is empty); nothing when there is none or it is not
// closed.
std::optional<std::string> ElementContent(std::string_view text, std::string_view name);
