#pragma once
// What a send is made of before it becomes a request, and how it fills an OpSendDoc: the
// documents (files of the user's, read where they are), the recipients in order, an optional
// governing blueprint (its signers take the recipients, its anchors place the tabs, its
// embedded documents go too, its form fields choose the composite body), and the options,
// which win over the blueprint's where both give one. The command line fills a draft from its
// arguments; the add-in's send command fills its OpSendDoc the same way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tempfile.h"
#include "model/blueprint.h"
#include "model/template.h"
#include "platform/com/dispatch.h"
#include "platform/win/hresult.h"

class OpSendDoc;

class CSendDraft {
 public:
  struct Recipient {
    std::string name, address;
    bool cc = false;
    bool common = false;  // in a broadcast: in every envelope, not a target of its own
    // What the wizard settled for the recipient (empty: the send decides): the role it plays
    // in the governing template, its signing order, its action ("Signer", "Carbon Copy",
    // "Certified Delivery"), its access code and whether its identity is checked.
    std::string role{}, order{}, action{}, accessCode{};
    std::optional<bool> idCheck{};
  };

  CSendDraft();
  ~CSendDraft();
  CSendDraft(const CSendDraft&) = delete;
  CSendDraft& operator=(const CSendDraft&) = delete;

  // Loads the blueprint named so in the library, or the blueprint file at that path.
  HRESULT UseBlueprint(const std::string& nameOrPath);
  // A service template governs the send: its documents are the envelope's, its roles take the
  // recipients (each by the role given, a role with its own address brings its person, the
  // rest in order) and its sender fields take Fields.
  void UseTemplate(std::unique_ptr<CTemplate> definition);
  // Sender fields of the template by name ("Zip", "SF_Zip" or the tab's name): "name=value".
  // Checked as the wizard checks them.
  std::vector<std::pair<std::string, std::string>> Fields;

  // Checks that the parts fit together and applies the blueprint to the recipients. S_OK, or a
  // failure with Problem() saying what is wrong; E_INVALIDARG when something is missing
  // (recipients, documents) rather than wrong.
  HRESULT Prepare();
  // Fills the operation (after Prepare). S_OK, or a failure with Problem() said.
  HRESULT Fill(OpSendDoc& op);
  const std::string& Problem() const { return problem_; }
  bool Governed() const { return blueprint_ != nullptr || template_ != nullptr; }

  // An attachment of a mail item, saved (SaveAsFile) when the request is written, unless a copy
  // saved while the mail was read (the signature size check) comes with it.
  struct Attachment {
    com::ComPtr<IDispatch> item;
    std::string name;
    TempFile saved;
  };

  std::vector<std::string> Files;  // documents read where they are, first
  std::vector<Attachment> Attachments;  // documents from a mail item, after the files
  // A mail item whose body is the message (when Message gives none), and its body format.
  com::ComPtr<IDispatch> MailItem;
  std::int32_t MailBodyFormat = 1;
  // The message body went as a document (an attachment of the mail): it is no blurb then.
  bool BodyAsDocument = false;
  // One envelope per target recipient, sent by the broadcast agent; the receipts' subject (the
  // default one when empty) and category.
  bool Broadcast = false;
  std::string ReceiptSubject, ReceiptCategory;
  std::vector<Recipient> Recipients;
  // "address=code" pairs: the recipient with that address (any letter case) must enter it.
  std::vector<std::pair<std::string, std::string>> AccessCodes;
  std::optional<std::string> Subject, Message;
  std::optional<std::int32_t> ExpireAfter, ExpireWarn, RemindAfter, RemindFreq;
  bool RoutingOrder = false;
  bool CreateOnly = false;

 private:
  HRESULT Fail(HRESULT code, std::string problem);
  HRESULT ApplyBlueprint();
  HRESULT ApplyTemplate();
  HRESULT ApplyFields();
  void ApplyRecipientChoices();
  HRESULT FillTemplate(OpSendDoc& op);
  void MarkCommonRecipients();
  HRESULT AddEmbeddedDocuments(OpSendDoc& op);
  bool Composite() const;
  const CRecip* RecipientWithAddress(const std::string& address) const;

  CBlueprint mail_;  // the recipients, and the blueprint's values once applied
  std::unique_ptr<CBlueprint> blueprint_;
  std::unique_ptr<CTemplate> template_;
  std::string blueprintName_;
  std::string problem_;
};
