/*
 * Sends a blueprint file as the attachment of a new mail shown to the person, using the mail
 * client's automation objects called by member name. Send creates the client application and a
 * mail item, then sets the subject and body from string resources and fetches the attachments
 * collection. When a crypto key is configured, the file is first enciphered into a temporary copy,
 * which the Enciphered guard removes on every return. The file or its copy is then attached and
 * the mail displayed. Each failed step sets Failure and returns its code; a failed display also
 * sets DisplayFailed.
 */
#include "blue/bluemailer.h"

#include "blue/bluetexts.h"
#include "foundation/blowfish.h"
#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "foundation/tempfile.h"
#include "platform/com/classregistry.h"
#include "platform/com/dispatch.h"
#include "platform/outlook/handover.h"

namespace {

constexpr int kMailItem = 0;  // olMailItem
constexpr int kByValue = 1;   // olByValue

// The enciphered copy, removed on every path once the mail holds its bytes.
class Enciphered {
 public:
  // Runs on every return from Send after the copy was declared, so no enciphered temporary file
  // outlives the call.
  ~Enciphered() {
    if (!path_.empty()) RemoveTempFile(path_);
  }
  HRESULT Make(const std::string& source, const std::string& key) {
    CBlowfish cipher;
    // A key the cipher rejects is reported as E_INVALIDARG before any file is written.
    if (!cipher.SetKey(key.data(), key.size())) return E_INVALIDARG;
    return cipher.EncryptFile(source, path_);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

HRESULT CBlueMailer::Send(const std::string& path, const std::string& name) {
  Failure.clear();
  // Both outputs are reset so they describe only this call.
  DisplayFailed = false;
  com::ComPtr<IDispatch> app;
  com::Variant item, attachments;
  HRESULT hr = com::CreateInstance("Outlook.Application", app);
  if (SUCCEEDED(hr)) hr = com::CallMethod(app.Get(), "CreateItem", {com::Variant(kMailItem)}, &item);
  if (FAILED(hr)) {
    Failure = "The mail client cannot make a new mail (is a mail profile set up?).";
    return hr;
  }
  const std::string& body = ResText(blueids::kMailBody);
  hr = com::PutProperty(item.Dispatch(), "Subject", com::Variant(ResText(blueids::kMailSubject)));
  if (SUCCEEDED(hr)) hr = com::PutProperty(item.Dispatch(), "Body", com::Variant(body));
  if (SUCCEEDED(hr)) hr = com::GetProperty(item.Dispatch(), "Attachments", attachments);
  if (FAILED(hr)) {
    Failure = "The mail client refused the new mail's texts.";
    return hr;
  }
  Enciphered copy;
  const std::string key = CConfig().GetCryptoKey();
  // An empty key means no enciphering: the original file is attached as it is.
  if (!key.empty() && FAILED(hr = copy.Make(path, key))) {
    Failure = "The blueprint could not be enciphered (" + path + ").";
    return hr;
  }
  const std::string& attached = key.empty() ? path : copy.Path();
  // The third argument places the attachment just after the body text: a body of 120 characters
  // gives position 121. The last argument is the name shown for the attachment.
  hr = com::CallMethod(attachments.Dispatch(), "Add",
                       {com::Variant(attached), com::Variant(kByValue),
                        com::Variant(static_cast<int>(body.size()) + 1), com::Variant(name)});
  if (FAILED(hr)) {
    Failure = "The blueprint file could not be attached (" + path + ").";
    return hr;
  }
  hr = com::CallMethod(item.Dispatch(), "Display");
  if (FAILED(hr)) {
    DisplayFailed = true;
    // The hand-over problem, when there is one, explains why the display was refused. The message
    // says the mail then waits in Drafts.
    const std::string why = outlook::LastHandOverProblem();
    Failure = "The Blueprint can't be sent until you close the current Outlook dialog box";
    if (!why.empty()) Failure += "\n\n(" + why + "; the mail waits in Drafts.)";
  }
  return hr;
}
