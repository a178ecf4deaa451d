// Recipients resolve against the directory, the contacts and plain SMTP syntax.
#include <gtest/gtest.h>

#include "platform/outlook/resolver.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using namespace outlooktest;

// The distinguished-name prefix shared by every directory entry; each case appends the entry's
// alias.
constexpr const char* kDnPrefix = "/o=Vellora/ou=First Administrative Group/cn=Recipients/cn=";

// Each case gives the text typed, the Name after resolving, the address-entry Type, the Address
// and the DisplayType, which is 1 for a distribution list and 0 for a user.
struct ResolveCase {
  const char* typed;
  const char* name;
  const char* type;
  std::string address;
  int displayType;
};

using ResolveTest = OutlookTest;

TEST_F(ResolveTest, TypedNamesBecomeAddressEntries) {
  // One directory user is reached by exact name, by name in another case, by alias, by proxy
  // address, by a typed display name with an address in angle brackets and by its distinguished
  // name. The bracket case still takes the directory name, so the address, not the typed name,
  // picks the entry.
  const ResolveCase cases[] = {
      {"dora@elsewhere.org", "dora@elsewhere.org", "SMTP", "dora@elsewhere.org", 0},
      {"Dora Dent <dora@elsewhere.org>", "Dora Dent", "SMTP", "dora@elsewhere.org", 0},
      {"Bob Baker", "Bob Baker", "EX", std::string(kDnPrefix) + "bbaker", 0},
      {"bob baker", "Bob Baker", "EX", std::string(kDnPrefix) + "bbaker", 0},
      {"bbaker", "Bob Baker", "EX", std::string(kDnPrefix) + "bbaker", 0},
      {"bob.alias@example.com", "Bob Baker", "EX", std::string(kDnPrefix) + "bbaker", 0},
      {"Bob <bob@example.com>", "Bob Baker", "EX", std::string(kDnPrefix) + "bbaker", 0},
      {"/o=Vellora/ou=First Administrative Group/cn=Recipients/cn=ccole", "Carol Cole", "EX",
       std::string(kDnPrefix) + "ccole", 0},
      {"Signers", "Signers", "EX", std::string(kDnPrefix) + "signers", 1},
  };
  // All cases share one Recipients collection, but each is resolved on its own with Resolve, so a
  // failure stays with its own case.
  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  ComPtr<IDispatch> recipients = Obj(mail, "Recipients");
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.typed);
    ComPtr<IDispatch> r = Call(recipients, "Add", {Variant(c.typed)});
    EXPECT_TRUE(CallValue(r, "Resolve").AsBool());
    EXPECT_EQ(Text(r, "Name"), c.name);
    ComPtr<IDispatch> entry = Obj(r, "AddressEntry");
    ASSERT_TRUE(entry);
    EXPECT_EQ(Text(entry, "Type"), c.type);
    EXPECT_EQ(Text(entry, "Address"), c.address);
    EXPECT_EQ(Int(entry, "DisplayType"), c.displayType);
    // The recipient reports the same DisplayType as its address entry.
    EXPECT_EQ(Int(r, "DisplayType"), c.displayType);
    // Every resolved recipient gets a non-empty EntryID; unresolved ones have no address entry at
    // all.
    EXPECT_FALSE(Text(r, "EntryID").empty());
  }
}

TEST_F(ResolveTest, ADistributionListListsItsMembersAsAddressEntries) {
  // CreateRecipient makes a recipient that belongs to no item; the lower-case name still resolves
  // to the list.
  ComPtr<IDispatch> r = Call(ns_, "CreateRecipient", {Variant("signers")});
  ASSERT_TRUE(CallValue(r, "Resolve").AsBool());
  ComPtr<IDispatch> members = Obj(Obj(r, "AddressEntry"), "Members");
  // Members returns the list's entries in directory order, 1-based, each an address entry of its
  // own with Type and DisplayType.
  ASSERT_EQ(Int(members, "Count"), 2);
  ComPtr<IDispatch> bob = Call(members, "Item", {Variant(1)});
  EXPECT_EQ(Text(bob, "Name"), "Bob Baker");
  EXPECT_EQ(Text(bob, "Type"), "EX");
  EXPECT_EQ(Int(bob, "DisplayType"), 0);
  EXPECT_EQ(Text(Call(members, "Item", {Variant(2)}), "Address"), std::string(kDnPrefix) + "ccole");
  // A user has no members.
  ComPtr<IDispatch> user = Call(ns_, "CreateRecipient", {Variant("Carol Cole")});
  ASSERT_TRUE(CallValue(user, "Resolve").AsBool());
  // For a user, Members is Nothing (an object variant with a null pointer), not an empty
  // collection and not an error.
  Variant none = Get(Obj(user, "AddressEntry"), "Members");
  EXPECT_TRUE(none.IsObject());
  EXPECT_EQ(none.Dispatch(), nullptr);
}

TEST_F(ResolveTest, UnknownAndAmbiguousNamesStayUnresolved) {
  {
    // The directory is changed through the store directly, inside a block, so the store and
    // directory objects are released before the COM calls below run.
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
    outlook::Directory dir(*store);
    dir.AddUser({0, "Sam Smith", "ssmith1", "", 0, "", "", {"SMTP:sam1@example.com"}});
    // Two users with the same display name make that name match twice, so it cannot resolve to
    // either one.
    dir.AddUser({0, "Sam Smith", "ssmith2", "", 0, "", "", {"SMTP:sam2@example.com"}});
  }
  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  ComPtr<IDispatch> recipients = Obj(mail, "Recipients");
  ComPtr<IDispatch> good = Call(recipients, "Add", {Variant("Carol Cole")});
  ComPtr<IDispatch> unknown = Call(recipients, "Add", {Variant("Nobody Known")});
  ComPtr<IDispatch> ambiguous = Call(recipients, "Add", {Variant("Sam Smith")});
  // ResolveAll is false when any recipient fails, yet it still resolves the ones that can be
  // resolved.
  EXPECT_FALSE(CallValue(recipients, "ResolveAll").AsBool());
  EXPECT_TRUE(Get(good, "Resolved").AsBool());
  EXPECT_FALSE(Get(unknown, "Resolved").AsBool());
  EXPECT_FALSE(Get(ambiguous, "Resolved").AsBool());
  // An unresolved recipient has an empty Address and no AddressEntry; reading the entry returns
  // MAPI_E_NOT_FOUND.
  EXPECT_EQ(Text(unknown, "Address"), "");
  ComPtr<IDispatch> none;
  EXPECT_EQ(CDispatcher::GetProp(unknown.Get(), "AddressEntry", none), MAPI_E_NOT_FOUND);
  // Removing the bad ones lets the rest resolve.
  Do(recipients, "Remove", {Variant(3)});
  Do(unknown, "Delete");
  // With only the good recipient left, ResolveAll returns true and Count is 1.
  EXPECT_TRUE(CallValue(recipients, "ResolveAll").AsBool());
  EXPECT_EQ(Int(recipients, "Count"), 1);
}

TEST_F(ResolveTest, ContactsResolveAndTheirEntryIdNamesTheContact) {
  ComPtr<IDispatch> contact = Call(app_, "CreateItem", {Variant(2)});
  Put(contact, "FullName", Variant("Jane Doe"));
  Put(contact, "Email1Address", Variant("jane@doe.net"));
  Do(contact, "Save");
  std::string contactId = Text(contact, "EntryID");

  ComPtr<IDispatch> r = Call(ns_, "CreateRecipient", {Variant("Jane Doe")});
  ASSERT_TRUE(CallValue(r, "Resolve").AsBool());
  // A contact resolves to its full name followed by its e-mail address in parentheses, with an
  // SMTP entry carrying that address.
  EXPECT_EQ(Text(r, "Name"), "Jane Doe (jane@doe.net)");
  ComPtr<IDispatch> entry = Obj(r, "AddressEntry");
  EXPECT_EQ(Text(entry, "Type"), "SMTP");
  EXPECT_EQ(Text(entry, "Address"), "jane@doe.net");
  // The contact item's entry ID sits at character 72 of the address-book entry ID.
  std::string entryId = Text(r, "EntryID");
  // The contact's 48-character ID starts at character 72, so the address-book ID must be at least
  // 72 + 48 = 120 characters long.
  ASSERT_GE(entryId.size(), 120u);
  EXPECT_EQ(entryId.substr(72, 48), contactId);
  // The extracted piece is a working item ID: it loads the contact itself.
  EXPECT_EQ(Text(Call(ns_, "GetItemFromID", {Variant(entryId.substr(72, 48))}), "FullName"), "Jane Doe");

  // By address too; a second contact of the same name makes the name ambiguous.
  EXPECT_TRUE(CallValue(Call(ns_, "CreateRecipient", {Variant("jane@doe.net")}), "Resolve").AsBool());
  ComPtr<IDispatch> twin = Call(app_, "CreateItem", {Variant(2)});
  Put(twin, "FullName", Variant("Jane Doe"));
  Put(twin, "Email1Address", Variant("other@doe.net"));
  Do(twin, "Save");
  // Two contacts now share the full name, so resolving by that name fails as ambiguous.
  EXPECT_FALSE(CallValue(Call(ns_, "CreateRecipient", {Variant("Jane Doe")}), "Resolve").AsBool());
}

// A contact group keeps its members as the recipients they were added as; a member may be
// another group, or the group itself.
TEST_F(ResolveTest, AContactGroupListsItsMembers) {
  ComPtr<IDispatch> jane = Call(app_, "CreateItem", {Variant(2)});
  Put(jane, "FullName", Variant("Jane Doe"));
  Put(jane, "Email1Address", Variant("jane@doe.net"));
  Do(jane, "Save");
  // Kind 7 creates a contact group, Class 69, whose name is set through DLName.
  ComPtr<IDispatch> inner = Call(app_, "CreateItem", {Variant(7)});
  EXPECT_EQ(Int(inner, "Class"), 69);
  Put(inner, "DLName", Variant("Inner"));
  Do(inner, "AddMember", {Variant(Call(ns_, "CreateRecipient", {Variant("Dora <dora@elsewhere.org>")}))});
  // The inner group is saved before the outer group adds it, since only a saved group can be found
  // when a member is added by name.
  Do(inner, "Save");
  ComPtr<IDispatch> group = Call(app_, "CreateItem", {Variant(7)});
  Put(group, "DLName", Variant("Tenants"));
  for (const char* member : {"Jane Doe", "Bob Baker", "Inner"})
    Do(group, "AddMember", {Variant(Call(ns_, "CreateRecipient", {Variant(member)}))});
  // The outer group is saved before it adds itself by name, for the same reason; a second Save
  // then stores the self-reference.
  Do(group, "Save");
  Do(group, "AddMember", {Variant(Call(ns_, "CreateRecipient", {Variant("Tenants")}))});
  Do(group, "Save");
  // MemberCount counts the group itself as one of the four members, and GetMember takes a 1-based
  // index.
  EXPECT_EQ(Int(group, "MemberCount"), 4);
  EXPECT_EQ(Text(Call(group, "GetMember", {Variant(2)}), "Name"), "Bob Baker");
  // The group's Subject is its DLName.
  EXPECT_EQ(Text(Call(ns_, "GetItemFromID", {Variant(Text(group, "EntryID"))}), "Subject"), "Tenants");

  ComPtr<IDispatch> r = Call(ns_, "CreateRecipient", {Variant("tenants")});
  ASSERT_TRUE(CallValue(r, "Resolve").AsBool());
  // A resolved contact group has DisplayType 5 and an address entry of type MAPIPDL.
  EXPECT_EQ(Int(r, "DisplayType"), 5);
  ComPtr<IDispatch> entry = Obj(r, "AddressEntry");
  EXPECT_EQ(Text(entry, "Type"), "MAPIPDL");
  ComPtr<IDispatch> members = Obj(entry, "Members");
  ASSERT_EQ(Int(members, "Count"), 4);
  // Members keep the order they were added in: the contact with its address in the name, the
  // directory user, then the two groups.
  const char* const expected[][3] = {
      {"Jane Doe (jane@doe.net)", "SMTP", "0"}, {"Bob Baker", "EX", "0"}, {"Inner", "MAPIPDL", "5"}, {"Tenants", "MAPIPDL", "5"}};
  for (int i = 0; i < 4; ++i) {
    ComPtr<IDispatch> m = Call(members, "Item", {Variant(i + 1)});
    EXPECT_EQ(Text(m, "Name"), expected[i][0]);
    EXPECT_EQ(Text(m, "Type"), expected[i][1]);
    EXPECT_EQ(std::to_string(Int(m, "DisplayType")), expected[i][2]);
  }
  // The inner group's Members lists its one member as it was added, by SMTP address.
  ComPtr<IDispatch> nested = Obj(Call(members, "Item", {Variant(3)}), "Members");
  ASSERT_EQ(Int(nested, "Count"), 1);
  EXPECT_EQ(Text(Call(nested, "Item", {Variant(1)}), "Address"), "dora@elsewhere.org");
  // The fourth member is the group itself, and its Members again reports the same four entries,
  // one level at a time.
  EXPECT_EQ(Int(Obj(Call(members, "Item", {Variant(4)}), "Members"), "Count"), 4);  // itself
}

TEST_F(ResolveTest, TheProfileUserIsTheCurrentUser) {
  ComPtr<IDispatch> me = Obj(ns_, "CurrentUser");
  // The current user is the profile's own user, resolved to an Exchange entry in the directory.
  EXPECT_EQ(Text(me, "Name"), "Alice Archer");
  EXPECT_EQ(Text(Obj(me, "AddressEntry"), "Type"), "EX");
  EXPECT_EQ(Text(Obj(me, "AddressEntry"), "Address"), std::string(kDnPrefix) + "aarcher");
}

// A plain TEST with its own TestHome and a newly created profile, used through ResolveName
// directly; the profile has no directory entries, so a directory name stays unresolved.
TEST(ResolverTest, WithoutADirectoryOnlyContactsAndSmtpResolve) {
  vlrtest::TestHome home;
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  std::unique_ptr<outlook::ProfileStore> store;
  ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
  outlook::RecipientRecord r;
  EXPECT_EQ(outlook::ResolveName(*store, "Bob Baker", r), outlook::Resolution::Unresolved);
  // An SMTP-shaped text resolves without any directory and sets addressType to SMTP.
  EXPECT_EQ(outlook::ResolveName(*store, "bob@example.com", r), outlook::Resolution::Resolved);
  EXPECT_EQ(r.addressType, "SMTP");
  // IsSmtpAddress needs exactly one @ with text on both sides and no space or semicolon; a dot in
  // the domain is not required, so "a@b" passes.
  const std::pair<const char*, bool> shapes[] = {{"a@b", true},         {"a@b.c", true},  {"@b.c", false},
                                                 {"a@", false},         {"a b@c.d", false}, {"a@b@c", false},
                                                 {"plain text", false}, {"a;b@c.d", false}};
  for (auto [text, ok] : shapes) EXPECT_EQ(outlook::IsSmtpAddress(text), ok) << text;
}

}  // namespace
