/*
 * Holds the fixed English texts the agent shows in its window and messages, plus two helpers that
 * put a recipient's name into a sentence.
 */
#pragma once
// The agent's own texts (its string table).
#include <string>

namespace agenttext {

inline constexpr const char* kTitle = "Vellora Proxy Agent";
inline constexpr const char* kSubmitted = "Your Attestra e-signature transactions have been submitted!";
inline constexpr const char* kCancelQuestion = "Are you sure you want to cancel the current esignature broadcast?";
inline constexpr const char* kFailedUnknown = "The operation failed for unknown reasons";
inline constexpr const char* kInProgress = "eSignature broadcasting in progress";
inline constexpr const char* kNoDirective =
    "No Broadcast directives have been specified.  These directives are required as they guide the agent's execution.";
inline constexpr const char* kNotCompleted = "Your e-signature broadcast was not completed successfully.";
inline constexpr const char* kIntro =
    "Your eSignature transactions are being broadcast to the Attestra service, as indicated below.";

// The name goes in as given, with nothing escaped, e.g. "Sales" gives "Create and Send eSignature
// Request to Sales."
inline std::string SendingTo(const std::string& name) { return "Create and Send eSignature Request to " + name + "."; }
inline std::string SentTo(const std::string& name) { return "eSignature Request Sent to " + name + "."; }

}  // namespace agenttext
