/*
 * Delivers a sent item to the Inbox of each local profile whose user is among its recipients.
 * Recipients and sender are first reduced to lower-case SMTP addresses, with Exchange addresses
 * resolved through the sending profile's directory. One arriving copy is then built, with the
 * source's identifiers and user properties cleared and attachment bytes read in. Each profile
 * file, in sorted order, is opened, and its own current user is resolved against its own
 * directory. The copy is saved to that profile's default Inbox only when that address was named.
 */
#include "platform/outlook/delivery.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/outlook/codes.h"
#include "platform/outlook/collection.h"
#include "platform/outlook/directory.h"

namespace outlook {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A person's SMTP address: as given, or the primary address of a directory entry.
std::string Smtp(ProfileStore& store, const std::string& type, const std::string& address) {
  // The SMTP type matches in any letter case, and the result is lower-cased, so set lookups ignore
  // case.
  if (Lower(type) == "smtp") return Lower(address);
  // Only the exact type "EX" is resolved; any other type, or an entry without SMTP proxies, yields
  // an empty string.
  if (type == "EX")
    if (const std::optional<DirectoryEntry> entry = Directory(store).ByLegacyDn(address)) return Lower(entry->PrimarySmtp());
  return {};
}

std::vector<std::string> ProfileFiles() {
  std::vector<std::string> files;
  const std::string folder = ProfilesFolder();
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // The length test needs a name before ".profile", so a bare ".profile" is skipped.
      if (name.size() > 8 && name.compare(name.size() - 8, 8, ".profile") == 0) files.push_back(folder + "/" + name);
    }
    ::closedir(dir);
  }
  // Sorting fixes the delivery order, whatever order readdir returns.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int DeliverToLocalProfiles(Session& from, const ItemRecord& sent) {
  ProfileStore& source = from.Store();
  std::set<std::string> named;
  for (const auto& r : sent.recipients)
    if (const std::string smtp = Smtp(source, r->addressType, r->address); !smtp.empty()) named.insert(smtp);
  const std::optional<Identity> sender = Directory(source).CurrentUser();
  std::string senderAddress = sender ? Smtp(source, sender->addressType, sender->address) : std::string();

  // The copy as it arrives: received, unread, from the sender, with the attachments' bytes.
  ItemRecord copy = sent;
  copy.id = 0;
  copy.entryId.clear();
  copy.userProps.clear();
  copy.props["Sent"] = com::Variant(true);
  copy.props["UnRead"] = com::Variant(true);
  copy.props["ReceivedTime"] = com::Variant::FromDate(NowDate());
  if (sender) {
    copy.props["SenderName"] = com::Variant(sender->displayName);
    copy.props["SenderEmailAddress"] = com::Variant(senderAddress);
  }
  for (auto& a : copy.attachments) {
    // Each attachment becomes a fresh record, so the sent item's own records stay untouched.
    auto attachment = std::make_shared<AttachmentRecord>(*a);
    // Only attachments stored in the source (nonzero id) without in-memory content are read.
    if (!attachment->content && attachment->id != 0) {
      std::string bytes;
      source.ReadAttachment(attachment->id, [&](const char* data, std::size_t n) { bytes.append(data, n); });
      attachment->content = std::move(bytes);
    }
    attachment->id = 0;
    attachment->file.reset();
    a = attachment;
  }

  int delivered = 0;
  for (const std::string& path : ProfileFiles()) {
    std::unique_ptr<ProfileStore> target;
    if (FAILED(ProfileStore::Open(path, target))) continue;
    try {
      const std::optional<Identity> user = Directory(*target).CurrentUser();
      if (!user || !named.count(Smtp(*target, user->addressType, user->address))) continue;
      const std::optional<FolderRecord> inbox = target->DefaultFolder(olFolderInbox);
      if (!inbox) continue;
      // Each profile gets its own copy, so one profile's folder id never reaches another.
      ItemRecord arriving = copy;
      arriving.folderId = inbox->id;
      if (target->SaveItem(arriving)) ++delivered;
    } catch (const std::exception&) {
      // A damaged profile of someone else does not stop the send.
    }
  }
  return delivered;
}

}  // namespace outlook
