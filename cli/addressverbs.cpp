// vlr contacts and vlr directory: the people a mail can go to, seeded into the mailbox of the
// mail-client stand-in: contacts and contact groups (through its object model, as a user makes
// them) and the organisation's directory of an Exchange profile (users with or without an SMTP
// address, lists of users and lists).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/mailbox.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "foundation/dispatcher.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/standin.h"
#include "wire/jsonstring.h"

namespace {

using outlook::olContactItem;
using outlook::olDistributionListItem;

const char* const kContactsHelp =
    "usage: vlr contacts add NAME ADDRESS\n"
    "       vlr contacts group NAME [MEMBER]...\n"
    "       vlr contacts group-add GROUP MEMBER...\n"
    "       vlr contacts list [--json]\n"
    "       vlr contacts sync [--email EMAIL --password PASSWORD]\n"
    "\n"
    "Contacts of the mailbox (the default profile of the mail client in the folder of your data).\n"
    "add        a contact with a full name (\"Last, First\" is understood) and an e-mail address;\n"
    "           prints its entry id.\n"
    "group      a contact group; each MEMBER is what you would type as a recipient: a contact's\n"
    "           name, an address, \"Name <address>\", a directory entry or another group.\n"
    "group-add  more members for a group (a group may even hold itself).\n"
    "list       one contact or group a line: entry id, name, address or member count (--json:\n"
    "           an array of records).\n"
    "sync       the contacts and the account's address book kept in step ('vlr contacts sync --help').\n"
    "\n"
    "Exit status: 0 done; 1 the mailbox could not do it; 2 usage, or a member that is not found.\n";

const char* const kDirectoryHelp =
    "usage: vlr directory enable ORGANISATION\n"
    "       vlr directory add-user NAME ALIAS [--smtp ADDRESS]...\n"
    "       vlr directory add-list NAME ALIAS [MEMBER]...\n"
    "       vlr directory add-member LIST MEMBER\n"
    "       vlr directory list [--json]\n"
    "\n"
    "The organisation's directory of the mailbox's profile (an Exchange profile once enabled).\n"
    "add-user   a user with an Exchange address made from the organisation and the alias; the\n"
    "           first --smtp is its primary SMTP address (none: the user has no SMTP address).\n"
    "add-list   a distribution list; LIST and MEMBER name entries by alias, name or address\n"
    "           (lists may hold lists, themselves among them).\n"
    "list       one entry a line: alias, name, \"list\" or the primary SMTP address (--json: an\n"
    "           array of objects with alias, name, kind (user or list), email and address).\n"
    "\n"
    "Exit status: 0 done; 1 the mailbox could not do it; 2 usage, or an entry that is not found.\n";

// A failed property read is ignored and yields an empty string, so callers test for emptiness
// rather than a status.
std::string TextOf(IDispatch* object, const char* name) {
  std::string text;
  CDispatcher::GetProp(object, name, text);
  return text;
}

// Returns kExitOk (zero) when the mailbox opens, so callers can return any nonzero status at once;
// otherwise the problem is reported with kExitFailure.
int OpenMailbox(const char* verb, Mailbox& box) {
  std::string problem;
  return box.Open(true, problem) ? kExitOk : Refuse(verb, problem, kExitFailure);
}

// The recipient a member's text resolves to; null (and said) when it does not.
com::ComPtr<IDispatch> Member(const char* verb, Mailbox& box, const std::string& text) {
  com::ComPtr<IDispatch> recipient;
  com::Variant resolved;
  // A failed CreateRecipient, a failed Resolve call and a Resolve that yields false all count as
  // unresolved. The reason is printed here, so callers only return kExitUsage.
  if (CDispatcher::CallMethod(box.Namespace(), "CreateRecipient", {com::Variant(text)}, recipient) != S_OK ||
      CDispatcher::CallMethod(recipient.Get(), "Resolve", {}, &resolved) != S_OK || !resolved.AsBool()) {
    Refuse(verb, "'" + text + "' is no contact, group, directory entry or address (or more than one)");
    return nullptr;
  }
  return recipient;
}

int AddMembers(const char* verb, Mailbox& box, IDispatch* group, const Args& args, size_t first) {
  // Members are added one at a time in argument order. The first that does not resolve or cannot
  // be added stops the loop and its status is returned, so the caller never reaches SaveAndPrint.
  for (size_t i = first; i < args.size(); ++i) {
    com::ComPtr<IDispatch> member = Member(verb, box, args[i]);
    if (!member) return kExitUsage;
    if (CDispatcher::CallMethod(group, "AddMember", {com::Variant(member)}) != S_OK)
      return Refuse(verb, "'" + args[i] + "' cannot be added to the group", kExitFailure);
  }
  return kExitOk;
}

int SaveAndPrint(const char* verb, IDispatch* item) {
  std::string entryId;
  // The entry id is read only after Save; if either step fails the result is kExitFailure and no
  // id is printed.
  if (CDispatcher::CallMethod(item, "Save") != S_OK || CDispatcher::GetProp(item, "EntryID", entryId) != S_OK)
    return Refuse(verb, "the item cannot be saved", kExitFailure);
  std::printf("%s\n", entryId.c_str());
  return kExitOk;
}

int ContactsAdd(const Args& args) {
  // args[0] is "add", so exactly three words means NAME and ADDRESS with nothing after them.
  if (args.size() != 3) return UsageError("contacts", "add takes NAME and ADDRESS", kContactsHelp);
  Mailbox box;
  if (const int status = OpenMailbox("contacts", box)) return status;
  com::ComPtr<IDispatch> contact;
  if (CDispatcher::CallMethod(box.Application(), "CreateItem", {com::Variant(olContactItem)}, contact) != S_OK)
    return Refuse("contacts", "the contact cannot be made", kExitFailure);
  CDispatcher::PutProp(contact.Get(), "FullName", com::Variant(args[1]));
  CDispatcher::PutProp(contact.Get(), "Email1Address", com::Variant(args[2]));
  return SaveAndPrint("contacts", contact.Get());
}

int ContactsGroup(const Args& args) {
  // Two words are enough, so a group may be made with no members at all.
  if (args.size() < 2) return UsageError("contacts", "group takes NAME and its members", kContactsHelp);
  Mailbox box;
  if (const int status = OpenMailbox("contacts", box)) return status;
  com::ComPtr<IDispatch> group;
  if (CDispatcher::CallMethod(box.Application(), "CreateItem", {com::Variant(olDistributionListItem)}, group) != S_OK)
    return Refuse("contacts", "the group cannot be made", kExitFailure);
  // The name is set before members are added, and AddMembers starts at args[2], the first word
  // after NAME.
  CDispatcher::PutProp(group.Get(), "DLName", com::Variant(args[1]));
  if (const int status = AddMembers("contacts", box, group.Get(), args, 2)) return status;
  return SaveAndPrint("contacts", group.Get());
}

int ContactsGroupAdd(const Args& args) {
  if (args.size() < 3) return UsageError("contacts", "group-add takes GROUP and members", kContactsHelp);
  Mailbox box;
  if (const int status = OpenMailbox("contacts", box)) return status;
  com::ComPtr<IDispatch> group, recipient;
  // GROUP is resolved the same way as any member, so it can be given in any form a recipient
  // accepts.
  if (!(recipient = Member("contacts", box, args[1]))) return kExitUsage;
  // The group item is looked up by the last 48 characters of the resolved entry id. A shorter id,
  // no item under it, or an item without a DLName all mean the name is refused as not a group.
  std::string entryId = TextOf(recipient.Get(), "EntryID");
  // A group's address-book entry id ends with its item's entry id.
  if (entryId.size() < 48 || !(group = box.Item(entryId.substr(entryId.size() - 48))) ||
      TextOf(group.Get(), "DLName").empty())
    return Refuse("contacts", "'" + args[1] + "' is not a contact group");
  if (const int status = AddMembers("contacts", box, group.Get(), args, 2)) return status;
  return SaveAndPrint("contacts", group.Get());
}

int ContactsList(bool json) {
  Mailbox box;
  if (const int status = OpenMailbox("contacts", box)) return status;
  com::ComPtr<IDispatch> folder = box.Folder("Contacts"), items;
  std::int32_t count = 0;
  CDispatcher::GetProp(folder.Get(), "Items", items);
  CDispatcher::GetProp(items.Get(), "Count", count);
  std::vector<std::string> records;
  // The Items collection is indexed from 1 to Count, as collections in the mail client's object
  // model are; an item that cannot be fetched is skipped without a message.
  for (std::int32_t i = 1; i <= count; ++i) {
    com::ComPtr<IDispatch> item;
    if (CDispatcher::CallMethod(items.Get(), "Item", {com::Variant(i)}, item) != S_OK) continue;
    std::int32_t members = -1;
    // An item whose MemberCount can be read is taken as a group. For a contact, members stays -1
    // and is never printed, and its address comes from Email1Address instead.
    const bool group = CDispatcher::GetProp(item.Get(), "MemberCount", members) == S_OK;
    const std::string entryId = TextOf(item.Get(), "EntryID"), name = TextOf(item.Get(), "Subject"),
                      address = group ? std::string() : TextOf(item.Get(), "Email1Address");
    // In JSON mode only groups get a "members" key; contacts carry their address in "email", and
    // groups carry an empty one.
    if (json)
      records.push_back("{\"entry_id\":" + wire::JsonString(entryId) + ",\"name\":" + wire::JsonString(name) +
                        ",\"email\":" + wire::JsonString(address) +
                        (group ? ",\"members\":" + std::to_string(members) : std::string()) + "}");
    else
      std::printf("%s\t%s\t%s\n", entryId.c_str(), Shown(name).c_str(),
                  group ? ("group of " + std::to_string(members)).c_str() : Shown(address).c_str());
  }
  // Records are gathered during the loop and printed together as one array, so the JSON output is
  // a single value.
  if (json) PrintJsonArray(records);
  return kExitOk;
}

// The profile's store for the directory, made when there is none.
int OpenStore(std::unique_ptr<outlook::ProfileStore>& store) {
  outlook::OpenFailure failure;
  // If the store cannot be opened, a profile is made once and the open is tried again. The
  // CreateProfile result is not checked; only the second open decides, and the message is whatever
  // the last call put into failure.
  HRESULT hr = outlook::OpenProfileStore("", store, &failure);
  if (FAILED(hr)) {
    outlook::CreateProfile("", &failure);
    hr = outlook::OpenProfileStore("", store, &failure);
  }
  return SUCCEEDED(hr) ? kExitOk : Refuse("directory", failure.message, kExitFailure);
}

// The one entry `text` names; nothing (and said) otherwise.
std::optional<outlook::DirectoryEntry> Entry(outlook::Directory& directory, const std::string& text) {
  // Exactly one match is required; no match and several matches are refused with different
  // messages, and both give nullopt.
  std::vector<outlook::DirectoryEntry> found = directory.Match(text);
  if (found.size() == 1) return found.front();
  Refuse("directory", found.empty() ? "no directory entry '" + text + "'" : "'" + text + "' names more than one entry");
  return std::nullopt;
}

int DirectoryVerb(const Args& args) {
  // The store is opened, and a profile made if needed, before the subcommand is even checked, so a
  // usage error can still leave a new profile behind.
  std::unique_ptr<outlook::ProfileStore> store;
  if (const int status = OpenStore(store)) return status;
  outlook::Directory directory(*store);
  // args is not empty here, because RunDirectoryVerb refuses an empty list.
  const std::string& what = args[0];
  if (what == "enable") {
    if (args.size() != 2) return UsageError("directory", "enable takes ORGANISATION", kDirectoryHelp);
    directory.EnableExchange(args[1]);
    return kExitOk;
  }
  if (what == "list") {
    // list accepts no argument or exactly --json; any other form is a usage error that names
    // args[1].
    const bool json = args.size() == 2 && args[1] == "--json";
    if (args.size() != 1 && !json) return UsageError("directory", "unexpected argument '" + args[1] + "'", kDirectoryHelp);
    std::vector<std::string> records;
    for (const outlook::DirectoryEntry& e : directory.All()) {
      // Entries whose displayType is 1 are treated as lists here and by add-member; a list shows
      // "list", or an empty email in JSON, in place of a primary SMTP address.
      const bool list = e.displayType == 1;
      if (json)
        records.push_back("{\"alias\":" + wire::JsonString(e.alias) + ",\"name\":" + wire::JsonString(e.displayName) +
                          ",\"kind\":" + (list ? "\"list\"" : "\"user\"") +
                          ",\"email\":" + wire::JsonString(list ? std::string() : e.PrimarySmtp()) +
                          ",\"address\":" + wire::JsonString(e.legacyDn) + "}");
      else
        std::printf("%s\t%s\t%s\n", Shown(e.alias).c_str(), Shown(e.displayName).c_str(),
                    list ? "list" : Shown(e.PrimarySmtp()).c_str());
    }
    if (json) PrintJsonArray(records);
    return kExitOk;
  }
  // enable and list are handled above and work on any profile; the adding subcommands below need a
  // directory enabled first.
  if (!directory.HasExchange()) return Refuse("directory", "the profile has no directory yet: 'vlr directory enable ORG'");
  if (what == "add-user") {
    if (args.size() < 3) return UsageError("directory", "add-user takes NAME and ALIAS", kDirectoryHelp);
    outlook::DirectoryEntry user;
    user.displayName = args[1];
    user.alias = args[2];
    for (size_t i = 3; i < args.size(); ++i) {
      // After ALIAS only --smtp followed by a value is accepted; a trailing --smtp with no address
      // is a usage error.
      if (args[i] != "--smtp" || i + 1 >= args.size())
        return UsageError("directory", "unexpected argument '" + args[i] + "'", kDirectoryHelp);
      // The first address gets the uppercase "SMTP:" prefix and later ones "smtp:". So "--smtp A
      // --smtp B" gives "SMTP:A" then "smtp:B", which matches the help's rule that the first
      // address is the primary one.
      user.proxies.push_back((user.proxies.empty() ? "SMTP:" : "smtp:") + args[++i]);
    }
    std::printf("%s\n", directory.AddUser(std::move(user)).legacyDn.c_str());
    return kExitOk;
  }
  if (what == "add-list") {
    if (args.size() < 3) return UsageError("directory", "add-list takes NAME and ALIAS", kDirectoryHelp);
    std::vector<std::int64_t> members;
    // All members are looked up before the list is made, so one unknown or ambiguous member stops
    // add-list with nothing created.
    for (size_t i = 3; i < args.size(); ++i) {
      const auto member = Entry(directory, args[i]);
      if (!member) return kExitUsage;
      members.push_back(member->id);
    }
    std::printf("%s\n", directory.AddList(args[1], args[2], members).legacyDn.c_str());
    return kExitOk;
  }
  if (what == "add-member") {
    if (args.size() != 3) return UsageError("directory", "add-member takes LIST and MEMBER", kDirectoryHelp);
    const auto list = Entry(directory, args[1]);
    // The member is looked up only when the list was found, so at most one lookup failure is
    // reported.
    const auto member = list ? Entry(directory, args[2]) : std::nullopt;
    if (!list || !member) return kExitUsage;
    // The kind is checked only after both lookups succeed, so a member that is not found is
    // reported even when LIST is not a list.
    if (list->displayType != 1) return Refuse("directory", "'" + args[1] + "' is not a list");
    directory.AddMember(list->id, member->id);
    return kExitOk;
  }
  return UsageError("directory", "unknown command '" + what + "'", kDirectoryHelp);
}

}  // namespace

int RunContactsVerb(const Args& args) {
  // Dispatch is on the first word. Any other word, and "list" followed by anything except a single
  // --json, ends in the unknown-command message.
  if (args.empty()) return UsageError("contacts", "say what to do: add, group, group-add or list", kContactsHelp);
  if (IsHelp(args[0])) {
    std::fputs(kContactsHelp, stdout);
    return kExitOk;
  }
  if (args[0] == "add") return ContactsAdd(args);
  if (args[0] == "group") return ContactsGroup(args);
  if (args[0] == "group-add") return ContactsGroupAdd(args);
  if (args[0] == "list" && args.size() == 1) return ContactsList(false);
  if (args[0] == "list" && args.size() == 2 && args[1] == "--json") return ContactsList(true);
  // sync is handed the whole argument list, its own first word included.
  if (args[0] == "sync") return RunContactsSync(args);
  return UsageError("contacts", "unknown command '" + args[0] + "'", kContactsHelp);
}

int RunDirectoryVerb(const Args& args) {
  if (args.empty()) return UsageError("directory", "say what to do: enable, add-user, add-list, add-member or list",
                                      kDirectoryHelp);
  // Help is recognised only as the first word; a help word anywhere later reaches DirectoryVerb as
  // an unknown command.
  if (IsHelp(args[0])) {
    std::fputs(kDirectoryHelp, stdout);
    return kExitOk;
  }
  return DirectoryVerb(args);
}
