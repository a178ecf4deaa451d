#include "operations/mail/senddraft.h"

#include <algorithm>
#include <map>

#include "foundation/diaglog.h"
#include "foundation/stringtable.h"
#include "foundation/tempfile.h"
#include "model/anchor.h"
#include "model/bluepers.h"
#include "model/parameterrows.h"
#include "operations/opsenddoc.h"
#include "platform/outlook/standalone.h"
#include "platform/win/folders.h"
#include "platform/win/text.h"

namespace {

// A broadcast's receipts without a subject of their own name their target ("[Signer]", put in
// by the agent) and the mail's subject, as the wizard's default does.
std::string DefaultReceiptSubject(const std::string& subject) {
  return subject.empty() ? ResText(ids::kDefaultReceiptSubject) : "[Signer] " + ResText(ids::kDefaultReceiptSubject) + ": " + subject;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CSendDraft::CSendDraft() = default;
CSendDraft::~CSendDraft() = default;

HRESULT CSendDraft::Fail(HRESULT code, std::string problem) {
  problem_ = std::move(problem);
  DiagLog().CommentText("CSendDraft: %s", problem_.c_str());
  return code;
}

void CSendDraft::UseTemplate(std::unique_ptr<CTemplate> definition) { template_ = std::move(definition); }

// Each recipient plays a role of the template: the one given for it, else (in order) a role
// nobody plays; a role with its own address brings its person. Every recipient needs a role,
// every required role a recipient.
HRESULT CSendDraft::ApplyTemplate() {
  const CRoleList& roles = template_->Roles;
  std::string names;
  for (const CRole& role : roles) names += (names.empty() ? "" : ", ") + role.RoleName;
  // In a broadcast every target plays one role (the broadcast's), each common recipient its own.
  auto common = [&](const CRecip& recip) {
    return std::any_of(Recipients.begin(), Recipients.end(),
                       [&](const Recipient& r) { return r.common && win::EqualsNoCase(r.address, recip.Email); });
  };
  auto shared = [&](const CRecip& recip) { return Broadcast && !common(recip) && !recip.HardCoded; };
  for (CRecip& recip : mail_.Recipients) {
    const auto given = std::find_if(Recipients.begin(), Recipients.end(), [&](const Recipient& r) {
      return !r.role.empty() && win::EqualsNoCase(r.address, recip.Email);
    });
    if (given == Recipients.end()) continue;
    const CRole* role = RoleNamed(roles, given->role);
    if (!role) return Fail(E_FAIL, "the template '" + template_->Name + "' has no role '" + given->role + "' (its roles: " + names + ")");
    if (!shared(recip) && mail_.Recipients.FindIf([&](const CRecip& r) { return r.RoleName == role->RoleName; }))
      return Fail(E_FAIL, "two recipients are given the role '" + role->RoleName + "'");
    recip.TakeRole(*role);
  }
  auto played = [&](const CRole& role) {
    return mail_.Recipients.FindIf([&](const CRecip& r) { return r.RoleName == role.RoleName; }) != nullptr;
  };
  for (const CRole& role : roles) {
    if (role.Email.empty() || played(role)) continue;
    if (CRecip* same = mail_.Recipients.FindIf([&](const CRecip& r) { return win::EqualsNoCase(r.Email, role.Email); })) {
      if (same->RoleName.empty()) same->TakeRole(role);
      continue;
    }
    CRecip& fixed = *mail_.Recipients.Append(std::make_unique<CRecip>());
    fixed.Email = role.Email;
    fixed.Name = role.UserName.empty() ? role.Email : role.UserName;
    fixed.HardCoded = 1;  // the template's own person: in every envelope of a broadcast
    fixed.TakeRole(role);
  }
  // The broadcast's role: one a target was given, else the first nobody plays.
  const CRole* castRole = nullptr;
  if (Broadcast) {
    for (const CRecip& recip : mail_.Recipients)
      if (shared(recip) && !recip.RoleName.empty()) castRole = RoleNamed(roles, recip.RoleName);
    for (const CRole& role : roles)
      if (!castRole && !played(role) && role.Email.empty()) castRole = &role;
  }
  for (CRecip& recip : mail_.Recipients) {
    if (!recip.RoleName.empty()) continue;
    if (shared(recip) && castRole) {
      recip.TakeRole(*castRole);
      continue;
    }
    for (const CRole& role : roles)
      if (!played(role)) {
        recip.TakeRole(role);
        break;
      }
    if (recip.RoleName.empty())
      return Fail(E_FAIL, "'" + recip.Email + "' has no role left in the template '" + template_->Name +
                                    "' (its roles: " + names + ")");
  }
  for (const CRecip& recip : mail_.Recipients)
    if (shared(recip) && castRole && recip.RoleName != castRole->RoleName)
      return Fail(E_FAIL, "every target of the broadcast plays one role ('" + castRole->RoleName + "'); '" +
                                    recip.Email + "' was given '" + recip.RoleName + "'");
  for (const CRole& role : roles)
    if (role.TemplateRequired == "true" && !played(role))
      return Fail(E_INVALIDARG, "the template '" + template_->Name + "' needs a recipient for the role '" + role.RoleName +
                                    "': give another recipient, or --role " + role.RoleName + "=ADDRESS");
  return S_OK;
}

// The sender fields: given by name and checked by their kind; a required one must be given.
// The wizard puts the values on the tabs itself.
HRESULT CSendDraft::ApplyFields() {
  const bool filled = template_->Tabs.FindIf([](const CTab& t) { return t.BoundField != nullptr; }) != nullptr;
  if (filled && Fields.empty()) return S_OK;
  CParameterRows rows;
  BuildTemplateParameters(*template_, rows);
  for (const auto& [name, value] : Fields) {
    CKeywordValue* row = nullptr;
    for (std::size_t i = 0; i < rows.Rows.size() && !row; ++i) {
      CKeywordValue* candidate = rows.Rows.At(i);
      const std::string key = candidate->Keyword.substr(0, candidate->Keyword.size() - 1);
      bool match = key == name;
      for (const CTab* tab : rows.Tabs[i]) match = match || tab->TabLabel == name || tab->TabLabel == "SF_" + name;
      if (match) row = candidate;
    }
    if (!row) return Fail(E_FAIL, "the template '" + template_->Name + "' has no field '" + name + "'");
    std::string message;
    if (!ValidateParameter(*row, value, message))
      return Fail(E_FAIL, "--field " + name + ": " + (message.empty() ? "not a valid value" : message));
    if (!row->Choices.empty() && row->Kind != "List" &&
        std::find(row->Choices.begin(), row->Choices.end(), value) == row->Choices.end())
      return Fail(E_FAIL, "--field " + name + ": choose one of the field's values");
    row->Value = value;
  }
  for (const CKeywordValue& row : rows.Rows)
    if (row.Required && !HasValue(row))
      return Fail(E_INVALIDARG, "the template's field '" + row.Keyword.substr(0, row.Keyword.size() - 1) +
                                    "' must be filled in: give --field NAME=VALUE");
  ApplyParameters(rows);
  return S_OK;
}

// What was settled for a recipient wins over the roles' settings.
void CSendDraft::ApplyRecipientChoices() {
  for (CRecip& recip : mail_.Recipients) {
    const auto chosen = std::find_if(Recipients.begin(), Recipients.end(),
                                     [&](const Recipient& r) { return win::EqualsNoCase(r.address, recip.Email); });
    if (chosen == Recipients.end()) continue;
    if (!chosen->order.empty()) recip.RoutingOrder = chosen->order;
    if (!chosen->action.empty()) recip.Type = chosen->action;
    if (!chosen->accessCode.empty()) recip.AccessCode = chosen->accessCode;
    if (chosen->idCheck) recip.IDCheck = ResText(*chosen->idCheck ? ids::kYes : ids::kNo);
  }
}

HRESULT CSendDraft::UseBlueprint(const std::string& nameOrPath) {
  auto blueprint = std::make_unique<CBlueprint>();
  std::string path = nameOrPath;
  if (!win::FileExists(nameOrPath)) {
    CBluepers library;
    library.LoadFolder();
    const CBlueprint* found = library.Find(nameOrPath);
    if (!found) return Fail(E_INVALIDARG, "no blueprint named '" + nameOrPath + "' (see 'vlr blueprint list')");
    path = found->Path;
  }
  if (const HRESULT hr = blueprint->Load(path); hr != S_OK) {
    const std::string& why = blueprint->LoadError().message;
    return Fail(FAILED(hr) ? hr : E_FAIL,
                "the blueprint '" + nameOrPath + "' cannot be read" + (why.empty() ? "" : ": " + why));
  }
  // One envelope per target is the broadcast agent's road: sending the targets as co-signers
  // of one envelope would be a different transaction.
  if (blueprint->SendMode == CBlueprint::kModeBroadcast && !Broadcast)
    return Fail(E_INVALIDARG, "the blueprint '" + nameOrPath +
                                  "' broadcasts (one envelope per recipient): send a mail of the mailbox with it as a "
                                  "broadcast ('vlr send --item ID --broadcast')");
  blueprint_ = std::move(blueprint);
  blueprintName_ = nameOrPath;
  return S_OK;
}

HRESULT CSendDraft::Prepare() {
  problem_.clear();
  mail_.Recipients.Clear();
  for (const Recipient& r : Recipients) {
    auto recip = std::make_unique<CRecip>();
    recip->Name = r.name;
    recip->Email = r.address;
    recip->Type = r.cc ? "Carbon Copy" : "Signer";
    recip->MailType = r.cc ? 2 : 1;
    recip->BroadcastFixed = r.common ? 1 : 0;
    recip->FromMail = 1;
    mail_.Recipients.Append(std::move(recip));
  }
  if (blueprint_)
    if (const HRESULT hr = ApplyBlueprint(); FAILED(hr)) return hr;
  if (template_) {
    if (!Files.empty() || !Attachments.empty())
      return Fail(E_FAIL, "the template '" + template_->Name + "' brings its own documents: send no files with it");
    if (const HRESULT hr = ApplyTemplate(); FAILED(hr)) return hr;
    if (const HRESULT hr = ApplyFields(); FAILED(hr)) return hr;
  }
  ApplyRecipientChoices();
  if (mail_.Recipients.empty()) return Fail(E_INVALIDARG, "no recipients: give --to or --cc");
  if (Broadcast) MarkCommonRecipients();
  const bool embedded = blueprint_ && blueprint_->Documents.FindIf([](const CeDoc& d) {
    return d.Source == CeDoc::kSourceEmbedded;
  }) != nullptr;
  if (Files.empty() && Attachments.empty() && !embedded && !template_)
    return Fail(E_INVALIDARG, "no documents: name the files to send");
  for (const auto& [address, code] : AccessCodes)
    if (!RecipientWithAddress(address)) return Fail(E_FAIL, "--access-code: no recipient has the address '" + address + "'");
  if (Composite()) {
    // A blueprint with form fields sends its own documents, each as it names it.
    std::vector<std::string> names;
    for (const std::string& file : Files) names.push_back(win::FileNameText(BaseName(file)));
    for (const Attachment& a : Attachments) names.push_back(a.name);
    for (const std::string& name : names) {
      const bool named = blueprint_->Documents.FindIf([&](const CeDoc& d) {
        return d.Name == name || d.Name == ResText(ids::kOutlookAttachment);
      }) != nullptr;
      if (!named)
        return Fail(E_FAIL, "the blueprint '" + blueprintName_ + "' fills form fields and sends the documents it names; '" +
                                name + "' is not one of them");
    }
  }
  return S_OK;
}

// Merging a blueprint's signers copies their fields over the recipients': who is common is the
// sender's choice, and a person the blueprint fixes is the same in every envelope, so common too.
void CSendDraft::MarkCommonRecipients() {
  for (CRecip& recip : mail_.Recipients) {
    const auto chosen = std::find_if(Recipients.begin(), Recipients.end(), [&](const Recipient& r) {
      return r.common && win::EqualsNoCase(r.address, recip.Email);
    });
    recip.BroadcastFixed = recip.HardCoded || chosen != Recipients.end() ? 1 : 0;
  }
}

// The mail recipients take the blueprint's signers: by address, the one free recipient the one
// free signer, and where several are free (the wizard would ask), in the order given.
HRESULT CSendDraft::ApplyBlueprint() {
  std::string senderName, senderAddress;
  const bool hasSender = HasSender(blueprint_->Recipients);
  if (hasSender && IdentifyUser(senderName, senderAddress) != S_OK)
    return Fail(E_FAIL,
                "the blueprint has a signer for the sender, whose address is unknown (set 'Identity' with "
                "'vlr config set', or use a mail profile with a current user)");
  // The service refuses a signer without a name: say what to set before anything is sent.
  if (hasSender && senderName.empty())
    return Fail(E_FAIL,
                "the blueprint has a signer for the sender, whose name is unknown (set 'Identity' to "
                "\"Your Name <" + senderAddress + ">\" with 'vlr config set', or use a mail profile whose "
                "current user has a display name)");
  if (blueprint_->ApplyTo(mail_) != S_OK)
    return Fail(E_FAIL, "the blueprint's signers do not match the recipients (" +
                            std::to_string(mail_.Recipients.size()) + " recipients)");
  // A role the wizard gave a recipient takes the signer of that role; the others pair in order.
  bool paired = false;
  for (CRecip& recip : mail_.Recipients) {
    if (recip.IsPaired()) continue;
    const auto chosen = std::find_if(Recipients.begin(), Recipients.end(), [&](const Recipient& r) {
      return !r.role.empty() && win::EqualsNoCase(r.address, recip.Email);
    });
    if (chosen == Recipients.end()) continue;
    if (CRecip* signer = blueprint_->Recipients.FindIf(
            [&](const CRecip& s) { return !s.IsPaired() && s.RoleName == chosen->role; })) {
      CRecip::Pair(recip, *signer);
      recip.RoleChoices.clear();
      paired = true;
    }
  }
  auto recipPos = mail_.Recipients.begin();
  auto signerPos = blueprint_->Recipients.begin();
  while (CRecip* recip = NextUnpaired(mail_.Recipients, recipPos)) {
    CRecip* signer = NextUnpaired(blueprint_->Recipients, signerPos);
    if (!signer) break;
    CRecip::Pair(*recip, *signer);
    recip->RoleChoices.clear();
    paired = true;
  }
  if (paired && MergePaired(mail_.Recipients) != S_OK) return Fail(E_FAIL, "the blueprint cannot be applied");
  return S_OK;
}

// The transaction chooses the body: a governing document with form fields set by roles needs
// the composite body, or the fields' assignments would be lost.
bool CSendDraft::Composite() const {
  return blueprint_ &&
         blueprint_->Documents.FindIf([](const CeDoc& d) { return d.HasFormFields(); }) != nullptr;
}

const CRecip* CSendDraft::RecipientWithAddress(const std::string& address) const {
  return mail_.Recipients.FindIf([&](const CRecip& r) { return win::EqualsNoCase(r.Email, address); });
}

// The blueprint's embedded documents travel as documents too (in a simple body), decoded into
// temporary files.
HRESULT CSendDraft::AddEmbeddedDocuments(OpSendDoc& op) {
  for (const CeDoc& document : blueprint_->Documents) {
    if (document.Source != CeDoc::kSourceEmbedded) continue;
    const std::string extension = document.FileExtension();
    TempFile decoded;
    if (DecodeDocumentFile(document, extension.empty() ? ".pdf" : "." + extension, decoded) != S_OK)
      return Fail(E_FAIL, "the blueprint's document '" + document.Name + "' cannot be decoded");
    CBodyPart& part = op.AddBodyPart(nullptr, document.Name, "blueprint:" + document.Name);
    part.LocalPath = decoded.Release();
  }
  return S_OK;
}

HRESULT CSendDraft::Fill(OpSendDoc& op) {
  if (template_) return FillTemplate(op);
  const bool governed = blueprint_ != nullptr;
  for (const std::string& file : Files) {
    CBodyPart& part = op.AddBodyPart(nullptr, win::FileNameText(BaseName(file)), "file:" + file);
    part.SourcePath = file;
  }
  for (Attachment& a : Attachments) {
    CBodyPart& part = op.AddBodyPart(a.item, a.name, "Attachment");
    part.LocalPath = a.saved.Release();
  }
  op.Composite = Composite() ? 1 : 0;
  if (governed && !op.Composite)
    if (const HRESULT hr = AddEmbeddedDocuments(op); FAILED(hr)) return hr;
  // The message: given, else the mail item's own body, else the blueprint's.
  const std::string& label = ResText(ids::kMessageBody);
  if (Message || !MailItem) {
    const std::string message = Message ? *Message : governed ? mail_.Message : std::string();
    if (!message.empty()) op.AddBodyPart(MakeMessageItem(message), label, label, 1);
  } else {
    op.AddBodyPart(MailItem, label, label, MailBodyFormat);
  }

  std::int32_t id = 1;
  for (const CRecip& r : mail_.Recipients) {
    auto copy = r.Clone();
    copy->ID = id;
    if (RoutingOrder && copy->RoutingOrder.empty()) copy->RoutingOrder = std::to_string(id);
    ++id;
    op.Recipients.Append(std::move(copy));
  }
  for (const auto& [address, code] : AccessCodes)
    if (CRecip* r = op.Recipients.FindIf([&](const CRecip& x) { return win::EqualsNoCase(x.Email, address); }))
      r->AccessCode = code;

  op.Options.BodyAsDocument = BodyAsDocument ? 1 : 0;
  if (Broadcast) {
    op.Options.Broadcast = 1;
    op.Options.ReceiptSubject = !ReceiptSubject.empty() ? ReceiptSubject : DefaultReceiptSubject(Subject ? *Subject : mail_.Subject);
    op.Options.CategoryTags = ReceiptCategory;
  }
  op.Subject = Subject ? *Subject : governed ? mail_.Subject : std::string();
  op.Options.RoutingOrder = RoutingOrder || (governed && blueprint_->SequenceSignatures);
  op.Options.ExpireAfter = ExpireAfter.value_or(governed ? mail_.ExpiresIn : 0);
  op.Options.ExpireWarn = ExpireWarn.value_or(governed ? mail_.WarnIn : 0);
  op.Options.RemindAfter = RemindAfter.value_or(governed ? mail_.RemindIn : 0);
  op.Options.RemindFreq = RemindFreq.value_or(governed ? mail_.RemindFreq : 0);
  if (governed) {
    op.Options.Mode = CSendOptions::kModeGoverned;
    if (op.Options.SetTransaction(*blueprint_) != S_OK) return Fail(E_OUTOFMEMORY, "out of memory");
    op.Tabs = CloneItems(mail_.Tabs);
    AnchorsToTabs(op.Recipients, op.Tabs);
  }
  if (CreateOnly) {
    // The browser road creates without sending; a composite body always sends.
    if (op.Composite) return Fail(E_INVALIDARG, "a blueprint that fills form fields cannot create an envelope without sending it");
    op.PresetAction(sendaction::kCreate);
  }
  return S_OK;
}

// The template's documents, tabs (with the sender fields' values) and custom fields; each
// recipient numbered by its role, as the tabs name it.
HRESULT CSendDraft::FillTemplate(OpSendDoc& op) {
  // "[Field]" in the subject and in the template's message takes the sender field's value.
  auto substitute = [&](std::string& text) {
    for (const CTab& tab : template_->Tabs) {
      if (!tab.BoundField || tab.BoundField->Value.empty()) continue;
      const std::string& key = tab.BoundField->Keyword;
      const std::string token = "[" + key.substr(0, key.size() - 1) + "]";
      for (std::size_t at; (at = text.find(token)) != std::string::npos;) {
        text.replace(at, token.size(), tab.BoundField->Value);
        op.Substituted = 1;
      }
    }
  };
  const std::string& label = ResText(ids::kMessageBody);
  if (Message || !MailItem) {
    // The template brings the documents; the message part goes even when empty (it is sent as
    // "message unspecified"), since a request needs one part.
    std::string message = Message ? *Message : template_->Message;
    substitute(message);
    op.AddBodyPart(MakeMessageItem(message), label, label, 1);
  } else {
    op.AddBodyPart(MailItem, label, label, MailBodyFormat);
  }
  for (const CRecip& r : mail_.Recipients) {
    auto copy = r.Clone();
    copy->ID = std::atoi(r.Role ? r.Role->ID.c_str() : "0");
    op.Recipients.Append(std::move(copy));
  }
  op.Options.BodyAsDocument = 0;
  op.Options.Mode = CSendOptions::kModeGoverned;
  if (op.Options.SetTransaction(*template_) != S_OK) return Fail(E_OUTOFMEMORY, "out of memory");
  op.Composite = 1;
  op.Tabs = CloneItems(template_->Tabs);
  for (const CCustomField& field : template_->CustomFields) op.CustomFields.Append(field.Clone());
  op.Subject = Subject ? *Subject : template_->Subject;
  substitute(op.Subject);
  op.Options.RoutingOrder = RoutingOrder || std::any_of(op.Recipients.begin(), op.Recipients.end(), [](const CRecip& r) {
                              return !r.RoutingOrder.empty() && r.RoutingOrder != "0";
                            });
  op.Options.ExpireAfter = ExpireAfter.value_or(template_->ExpiresIn);
  op.Options.ExpireWarn = ExpireWarn.value_or(template_->WarnIn);
  op.Options.RemindAfter = RemindAfter.value_or(template_->RemindIn);
  op.Options.RemindFreq = RemindFreq.value_or(template_->RemindFreq);
  if (Broadcast) {
    op.Options.Broadcast = 1;
    op.Options.ReceiptSubject =
        !ReceiptSubject.empty() ? ReceiptSubject : DefaultReceiptSubject(Subject ? *Subject : template_->Subject);
    op.Options.CategoryTags = ReceiptCategory;
    // The agent numbers each envelope's target 1 and the common recipients from 2 up, in order:
    // the tabs follow their roles to those numbers; a role nobody plays has no tabs.
    std::map<std::string, std::string> number;  // role ID -> recipient number
    std::int32_t next = 2;
    for (CRecip& r : op.Recipients) {
      r.BroadcastID = r.BroadcastFixed ? next++ : 1;
      if (r.Role && !number.count(r.Role->ID)) number[r.Role->ID] = std::to_string(r.BroadcastID);
    }
    for (CTab& tab : op.Tabs) {
      const auto it = number.find(tab.RecipientID);
      tab.RecipientID = it == number.end() ? std::string() : it->second;
    }
  }
  if (CreateOnly) return Fail(E_INVALIDARG, "a template's envelope is sent as it is made: it cannot be only created");
  return S_OK;
}
