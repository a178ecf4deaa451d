#pragma once
// The deliverable's string table: resources/vlrAddin/strings.txt ("number<TAB>text" lines),
// compiled in. Texts the user reads are taken from here by number, never copied into the code;
// the Qt code wraps them (foundation/ui/resstring.h).
#include <initializer_list>
#include <string>

// The text of string `id`; empty when the table has none.
const std::string& ResText(int id);
// The text of string `id` with its "%s" replaced by the values, in order; a value is put in as
// it is, even when it holds "%s" itself.
std::string ResFill(int id, std::initializer_list<std::string> values);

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
inline constexpr int kNoSmtpRecipients = 9016;   // no recipient (or no To recipient) with an address
inline constexpr int kCredentialsRejected = 9020;
inline constexpr int kSubjectUnspecified = 9023;  // the subject of a mail without one
inline constexpr int kBccRecipient = 9024;
inline constexpr int kSigner = 9031;
inline constexpr int kCarbonCopy = 9033;
inline constexpr int kFailedUnknown = 9048;       // an error without a text of its own
inline constexpr int kRequestSubmitted = 9078;    // the step runner's end
inline constexpr int kCancelRequest = 9079;       // the step runner's Cancel question
inline constexpr int kResumeStep = 9080;          // "Check the \"%s\" step to resume."
inline constexpr int kStepCreate = 9081;          // the browser road's steps: name, then completed text
inline constexpr int kStepCreated = 9082;
inline constexpr int kStepObtainUrl = 9083;
inline constexpr int kStepUrlObtained = 9084;
inline constexpr int kStepVerify = 9085;
inline constexpr int kStepVerified = 9086;
inline constexpr int kStepPosition = 9087;
inline constexpr int kStepPositioned = 9088;
inline constexpr int kAskTabs = 9089;             // the browser step's question
inline constexpr int kBroadcastUnprepared = 9099;
inline constexpr int kInvalidRecipient = 9100;
inline constexpr int kBarName = 9101;          // the add-in's command bars
inline constexpr int kSendCaption = 9102;      // the send button
inline constexpr int kSyncCaption = 9103;      // the sync button
inline constexpr int kExplorerRibbon = 9108;   // the ribbon XML of the main window
inline constexpr int kComposeRibbon = 9116;    // the ribbon XML of a compose window
inline constexpr int kBlueprintSubject = 9117;  // the subject of a mailed blueprint
inline constexpr int kBlueprintImportAsk = 9118;
inline constexpr int kDocSrcTemplate = 9104;      // the document-source choices
inline constexpr int kDocSrcBody = 9105;
inline constexpr int kDefaultReceiptSubject = 9130;  // a broadcast's receipt subject when none is given
inline constexpr int kNo = 9032;
inline constexpr int kYes = 9035;
inline constexpr int kReceiptCategory = 9094;     // a receipt's category when none is given
inline constexpr int kOutlookAttachment = 9120;   // a blueprint document that is a mail attachment
// The synchronisation of receipts.
inline constexpr int kOffline = 9055;             // a command refused while Outlook is offline
inline constexpr int kComputing = 9056;           // a row not yet decided
inline constexpr int kClose = 9059;               // the sync's Cancel button at the end
inline constexpr int kSyncComplete = 9060;
inline constexpr int kSyncInProgress = 9061;
inline constexpr int kActionFailed = 9062;
inline constexpr int kSyncingRow = 9063;          // the status line: "Synchronizing... \"%s\""
inline constexpr int kUpdatedRow = 9064;
inline constexpr int kFailedRow = 9065;
inline constexpr int kContactUpdated = 9066;
inline constexpr int kUpdateAttestra = 9067;      // the rows' actions
inline constexpr int kUpdateOutlook = 9068;
inline constexpr int kNone = 9069;
inline constexpr int kTaskUpdated = 9093;
inline constexpr int kVoidedPrefix = 9109;        // a receipt's subject prefixes
inline constexpr int kDecliner = 9110;            // "%s: %s", a decliner and the reason
inline constexpr int kDeclinedPrefix = 9111;
// The send wizard.
inline constexpr int kCertifiedDelivery = 9034;
inline constexpr int kEnterFullName = 9052;       // a name cell that needs a typed name
inline constexpr int kWizardCaption = 9070;
inline constexpr int kSelectName = 9071;          // a name cell that needs a choice
inline constexpr int kModeFree = 9072;            // the mode page's explanations
inline constexpr int kModeBrowser = 9073;
inline constexpr int kRecipsPromptRoles = 9076;
inline constexpr int kRecipsPrompt = 9077;
inline constexpr int kSelectRole = 9090;
inline constexpr int kTooFewRecipients = 9092;
inline constexpr int kEnterValue = 9096;          // a parameter's placeholders
inline constexpr int kSelectValue = 9097;
inline constexpr int kBroadcastCopy = 9098;
inline constexpr int kEnterNewName = 9107;        // the candidate that asks for a typed name
inline constexpr int kInvalidEmail = 9112;        // the parameters' validation messages
inline constexpr int kInvalidNumber = 9113;
inline constexpr int kInvalidZip = 9114;
inline constexpr int kInvalidSsn = 9115;
inline constexpr int kModeBlueprint = 9119;
inline constexpr int kSelectBlueprint = 9121;
inline constexpr int kSelectDefinition = 9128;
inline constexpr int kReceiptTags = 9131;
}  // namespace ids
