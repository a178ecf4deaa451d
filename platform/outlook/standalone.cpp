/*
 * Builds objects that Outlook callers can use through IDispatch when there is no mailbox. Each
 * class registers its members by name in its constructor, and the two Make functions at the end
 * return them as IDispatch. Every getter captures `this` and reads private fields that are set
 * only in the constructor, so an object's values do not change after it is made.
 */
#include "platform/outlook/standalone.h"

#include "platform/com/dispatchobject.h"
#include "platform/win/folders.h"
#include "platform/win/text.h"

namespace {

class FileAttachment : public com::DispatchObject {
 public:
  explicit FileAttachment(std::string path) : path_(std::move(path)) {
    Property("FileName", [this] { return BaseName(); });
    Property("DisplayName", [this] { return BaseName(); });
    Property("PathName", [this] { return path_; });
    Method("SaveAsFile", 1, 1, [this](const com::DispParams& a) -> void {
      // SaveAsFile takes the target path as its one argument. A failed copy reaches the COM caller
      // as E_FAIL.
      if (!win::CopyFileContent(path_, a.Text(0))) com::Throw(E_FAIL);
    });
  }

 private:
  // Names are text: a file name in another encoding than UTF-8 is read as Latin-1.
  std::string BaseName() const {
    // Only '/' separates folders here: "/tmp/a.txt" gives "a.txt", and a path without a slash is
    // its own base name.
    const auto slash = path_.rfind('/');
    return win::FileNameText(slash == std::string::npos ? path_ : path_.substr(slash + 1));
  }

  std::string path_;
};

class MessageItem : public com::DispatchObject {
 public:
  MessageItem(std::string body, std::string html, std::int32_t format)
      : body_(std::move(body)), html_(std::move(html)), format_(format) {
    Property("Body", [this] { return body_; });
    Property("HTMLBody", [this] { return html_; });
    Property("BodyFormat", [this] { return format_; });
  }

 private:
  std::string body_, html_;
  std::int32_t format_;
};

}  // namespace

com::ComPtr<IDispatch> MakeFileAttachment(std::string path) { return com::Make<FileAttachment>(std::move(path)); }

com::ComPtr<IDispatch> MakeMessageItem(std::string body, std::string htmlBody, std::int32_t bodyFormat) {
  return com::Make<MessageItem>(std::move(body), std::move(htmlBody), bodyFormat);
}
