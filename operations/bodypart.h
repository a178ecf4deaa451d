#pragma once
// One part of the outgoing mail item: an attachment, or the item itself standing for its
// message body. Its content is saved to a temporary file when the envelope request needs it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/stringtable.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

class CBodyPart {
 public:
  // The mail item's body format that means HTML.
  static constexpr std::int32_t kFormatHtml = 2;

  // `item` is the attachment, or the mail item for the message body.
  CBodyPart(com::ComPtr<IDispatch> item, std::string name, std::string label, std::int32_t bodyFormat);
  // Releases the item and deletes the local file, which is always a temporary copy.
  ~CBodyPart();
  CBodyPart(const CBodyPart&) = delete;
  CBodyPart& operator=(const CBodyPart&) = delete;

  // Saves the part into a new temporary file ("ATgn" prefix), which becomes `LocalPath`.
  // The message body (`asBody`): with `allowHtml` and an HTML item its "HTMLBody" goes into a
  // ".htm" file (and `Extension` becomes "htm"), otherwise its "Body"; `prefix` is written
  // first. An empty body writes "message unspecified", unless the caller asks for the length
  // (in characters) of the body text, which then writes nothing. An attachment is saved with
  // its "SaveAsFile". False (and no file left) on failure.
  bool SaveContent(bool asBody, bool allowHtml, std::string_view prefix = {}, std::size_t* length = nullptr);
  // Deletes the local file, if any, and forgets it.
  void DropLocalFile();
  // Hands the local file (if any) to the caller, who deletes it.
  std::string ReleaseLocalFile() { return std::exchange(LocalPath, {}); }
  bool IsMessageBody() const { return Label == ResText(ids::kMessageBody); }
  // The file that holds the content: SourcePath, else the saved LocalPath (saved now when it is
  // not yet). False when it cannot be saved.
  bool ContentFile(std::string& path);

  com::ComPtr<IDispatch> Item;
  std::string Name;
  std::string Extension;  // after the last "." of Name; "pdf" without one
  std::string Label;      // "Message Body" for the message body part
  std::string LocalPath;  // the temporary file that holds the content once saved
  // A file of the user's that holds the content (a document named on the command line): read
  // where it is, never copied, changed or deleted. When set, the part needs no saving.
  std::string SourcePath;
  std::int32_t BodyFormat = 0;
};
