/*
 * Manages recipients and the two-way bookkeeping behind their pairing. Each recipient holds one
 * `link_` and records, in `linkedBy_`, every recipient whose link points at it. SetLink, Unlink
 * and the destructor keep both sides consistent, so no link survives its target. The free helpers
 * walk a list to unpair, count, find and merge pairs. MergePaired copies a partner's data while
 * keeping the recipient's own identity and link.
 */
#include "model/recipient.h"

#include "foundation/stringtable.h"

#include <algorithm>
#include <utility>

#include "foundation/guard.h"

CRecip::CRecip(std::string tagName) : CXMLElem(std::move(tagName)) {}

CRecip::~CRecip() {
  // Clears this recipient's entry in its partner's `linkedBy_`, then nulls the links of everyone
  // pointing here.
  Unlink();
  for (CRecip* follower : linkedBy_) follower->link_ = nullptr;
}

void CRecip::Unlink() {
  if (!link_) return;
  auto& followers = link_->linkedBy_;
  // Relies on `this` being registered whenever `link_` is set, which SetLink ensures.
  followers.erase(std::find(followers.begin(), followers.end(), this));
  link_ = nullptr;
}

void CRecip::SetLink(CRecip* partner) {
  // The early return avoids registering this recipient twice in the same partner's list.
  if (partner == link_) return;
  // Registered first: when that fails the old link stays as it was.
  if (partner) partner->linkedBy_.push_back(this);
  Unlink();
  link_ = partner;
}

void CRecip::Pair(CRecip& a, CRecip& b) {
  a.SetLink(&b);
  b.SetLink(&a);
}

void CRecip::Copy(const CRecip& source) {
  if (&source == this) return;
  // What can fail is built first, so that a failure leaves this recipient as it was.
  std::unique_ptr<CRole> role = source.Role ? source.Role->Clone() : nullptr;
  std::vector<std::string> roleChoices = RoleChoices;
  // Role choices and candidates are appended rather than replaced, so copying into a recipient
  // that already has some keeps both sets.
  roleChoices.insert(roleChoices.end(), source.RoleChoices.begin(), source.RoleChoices.end());
  std::vector<std::string> candidates = Candidates;
  candidates.insert(candidates.end(), source.Candidates.begin(), source.Candidates.end());
  // Afterwards this recipient points at the source's partner, not at the source itself.
  SetLink(source.link_);

  SetTagName(source.TagName());
  Excluded = source.Excluded;
  Name = source.Name;
  Email = source.Email;
  Type = source.Type;
  Role = std::move(role);
  RoleName = source.RoleName;
  RoleChoices = std::move(roleChoices);
  AccessCode = source.AccessCode;
  IDCheck = source.IDCheck;
  MailType = source.MailType;
  ID = source.ID;
  BroadcastID = source.BroadcastID;
  Note = source.Note;
  Status = source.Status;
  DeclineReason = source.DeclineReason;
  Candidates = std::move(candidates);
  Reserved = source.Reserved;
  Sequence = source.Sequence;
  RoutingOrder = source.RoutingOrder;
  BroadcastFixed = source.BroadcastFixed;
  Sender = source.Sender;
  HardCoded = source.HardCoded;
  LookupStatus = source.LookupStatus;
  BroadcastOrder = source.BroadcastOrder;
  TemplateAdded = source.TemplateAdded;
}

void CRecip::TakeRole(const CRole& role) {
  Role = role.Clone();
  RoleName = role.RoleName;
  RoutingOrder = role.ID;
  AccessCode = role.AccessCode;
  // Only the exact text "true" yields the Yes text.
  IDCheck = ResText(role.RequireIDLookup == "true" ? ids::kYes : ids::kNo);
  // An empty role type leaves the recipient's current Type unchanged.
  if (!role.Type.empty()) Type = ShownRecipientType(role.Type);
}

std::string ShownRecipientType(const std::string& type) {
  if (type == "CarbonCopy") return ResText(ids::kCarbonCopy);
  if (type == "CertifiedDelivery") return ResText(ids::kCertifiedDelivery);
  return type;
}

const CRole* RoleNamed(const CRoleList& roles, const std::string& name) {
  for (const CRole& role : roles)
    if (role.RoleName == name) return &role;
  return nullptr;
}

std::unique_ptr<CRecip> CRecip::Clone() const {
  auto copy = std::make_unique<CRecip>();
  // Copy appends choices to the fresh recipient's empty lists, so the clone's lists equal the
  // source's.
  copy->Copy(*this);
  // Copy skips FromMail, so it is set here.
  copy->FromMail = FromMail;
  return copy;
}

void UnpairAll(CRecipList& recipients, bool deleteHardCoded) {
  for (CRecip& recip : recipients) recip.SetLink(nullptr);
  // Links are cleared first for every recipient, including those removed next.
  if (deleteHardCoded)
    recipients.RemoveIf([](const CRecip& recip) { return recip.HardCoded != 0; });
}

int CountUnpaired(const CRecipList& recipients) {
  return static_cast<int>(std::count_if(recipients.begin(), recipients.end(),
                                        [](const CRecip& recip) { return !recip.IsPaired(); }));
}

CRecip* NextUnpaired(CRecipList& recipients, CRecipList::iterator& pos) {
  while (pos != recipients.end()) {
    // The iterator is advanced before the test, so the next call starts after the recipient
    // returned.
    CRecip& recip = *pos++;
    if (!recip.IsPaired()) return &recip;
  }
  return nullptr;
}

bool HasSender(const CRecipList& recipients) {
  return recipients.FindIf([](const CRecip& recip) { return recip.Sender != 0; }) != nullptr;
}

HRESULT MergePaired(CRecipList& recipients) {
  return Guarded("CRecip::MergePaired", [&] {
    for (CRecip& recip : recipients) {
      CRecip* partner = recip.Link();
      if (!partner) continue;
      // Name, Email and HardCoded are saved before Copy overwrites them and restored afterwards,
      // so the mail recipient keeps its own address while taking the signer's role data.
      std::string name = recip.Name;
      std::string email = recip.Email;
      const std::int32_t hardCoded = recip.HardCoded;
      recip.Copy(*partner);  // leaves FromMail alone
      // The pairing is the recipient's own: the partner's link points back here (or nowhere,
      // in a broadcast), and copying it would unpair the recipient or pair it with itself.
      recip.SetLink(partner);
      recip.Name = std::move(name);
      recip.Email = std::move(email);
      recip.HardCoded = hardCoded;
    }
  });
}
