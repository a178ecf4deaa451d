#pragma once
// The numbers of the Blueprint Editor's texts in the string table (resources/vlrBlue).
namespace blueids {
inline constexpr int kAbout = 101;
inline constexpr int kClickToSelect = 106;    // the Blueprint list while none is chosen
inline constexpr int kDefaultMessage = 107;
inline constexpr int kDefaultSubject = 108;
inline constexpr int kBrowse = 109;
inline constexpr int kRecipient = 110;
inline constexpr int kSender = 111;
inline constexpr int kAskToSave = 112;
inline constexpr int kOutlookAttachment = 113;
inline constexpr int kDeleteBlueprint = 114;
inline constexpr int kDeleteSigner = 116;
inline constexpr int kMailSubject = 119;
inline constexpr int kMailBody = 120;
inline constexpr int kDesignationSender = 121;
inline constexpr int kDesignationSigner = 123;
inline constexpr int kDesignationSigner1 = 125;
inline constexpr int kDesignationSigner2 = 126;
inline constexpr int kAnchorsOf = 127;        // "%s anchors:"
inline constexpr int kSyntaxCustom = 128;
inline constexpr int kSyntaxEchoSign = 129;
inline constexpr int kSyntaxSertifi = 130;
inline constexpr int kSertifi1 = 131;
inline constexpr int kSertifi2 = 132;
inline constexpr int kFieldsDetected = 134;   // "Number of fields detected: %d."
inline constexpr int kModeSigner = 135;
inline constexpr int kModeCarbonCopy = 136;
// The toolbar's commands: the status-line text, a line feed, the tool tip.
inline constexpr int kCmdOpen = 32774;
inline constexpr int kCmdNew = 32775;
inline constexpr int kCmdSave = 32776;
inline constexpr int kCmdSend = 32777;
inline constexpr int kCmdDelete = 32778;
inline constexpr int kCmdNewParticipant = 32780;
inline constexpr int kCmdDeleteParticipant = 32781;
inline constexpr int kCmdMoveUp = 32782;
inline constexpr int kCmdMoveDown = 32783;
inline constexpr int kCmdAddDocument = 32784;
inline constexpr int kCmdDeleteDocument = 32786;
inline constexpr int kCmdImportFields = 32787;
inline constexpr int kCmdOpenDocument = 32788;
inline constexpr int kCmdEditTabs = 32790;
}  // namespace blueids
