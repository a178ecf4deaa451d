#pragma once
// The deliverable's string table: resources/vlrAddin/strings.txt ("number<TAB>text" lines),
// compiled in. Texts the user reads are taken from here by number, never copied into the code;
// the Qt code wraps them (foundation/ui/resstring.h).
#include <string>

// The text of string `id`; empty when the table has none.
const std::string& ResText(int id);

// The numbers the code uses.
namespace ids {
inline constexpr int kInternetException = 6011;   // the transport failure's fault string
inline constexpr int kMessageUnspecified = 9009;  // an empty message body, as sent
inline constexpr int kMessageBody = 9010;         // the label of the message body part
inline constexpr int kReceiptBody = 9011;         // a receipt's body: send time and status link
inline constexpr int kAttestra = 9012;            // the receipt subject's prefix
inline constexpr int kStatusPane1 = 9013;         // the text pane's indicator (one blank)
inline constexpr int kStatusPane0 = 9014;         // the progress pane's indicator (one blank)
inline constexpr int kOperationFailed = 9015;     // "Operation Failed!"
inline constexpr int kCredentialsRejected = 9020;
inline constexpr int kNo = 9032;
inline constexpr int kYes = 9035;
inline constexpr int kReceiptCategory = 9094;     // a receipt's category when none is given
inline constexpr int kOutlookAttachment = 9120;   // a blueprint document that is a mail attachment
}  // namespace ids
