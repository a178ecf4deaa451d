// The messaging library over a profile: log-on, the address book's hierarchy and the Global
// Address List, name resolution, entry properties with proxy addresses, the identity, and the
// memory and copying helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mapi/mapi.h"
#include "platform/com/classregistry.h"
#include "platform/outlook/abentry.h"
#include "platform/outlook/application.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/standin.h"
#include "tests/support/testenv.h"

namespace {

// Returns the ANSI string of a property value, or an empty string when the pointer is null, so
// that comparisons never dereference null.
std::string Text(const SPropValue& v) { return v.Value.lpszA ? v.Value.lpszA : ""; }

// Releases an interface and frees library blocks at the end of a test.
template <class T>
struct Held {
  // Starts null, so the destructor releases only a pointer that an out-parameter call actually
  // filled in.
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  // Hands the holder's slot to a call that writes an interface pointer; a pointer already held
  // would be overwritten without a Release, so each holder here is filled only once.
  T** Put() { return &p; }
  // Lets calls that write through IUnknown** fill a typed holder; the caller must ask for an
  // object of type T, because nothing checks this after the cast.
  IUnknown** PutUnknown() { return reinterpret_cast<IUnknown**>(&p); }
  T* operator->() const { return p; }
};

struct Block {
  void* p = nullptr;
  ~Block() { MAPIFreeBuffer(p); }
};

// Before each test, this fixture builds a default profile and its directory, initialises the
// library, logs on and opens the address book that the helpers and tests share.
class MapiTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override {
    // An empty name is used both to create and to open the profile, so log-on later finds this one
    // profile.
    ASSERT_EQ(outlook::CreateProfile(""), S_OK);
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
    outlook::Directory dir(*store);
    // Exchange() selects the directory: with Exchange it holds two users and a list of both, with
    // Alice as the identity; without it, the identity is a one-off SMTP user.
    if (Exchange()) {
      dir.EnableExchange("Vellora");
      alice_ = dir.AddUser({0, "Alice Archer", "aarcher", "", 0, "Alice", "Archer",
                            {"smtp:a.archer@example.com", "SMTP:alice@example.com"}});
      bob_ = dir.AddUser({0, "Bob Baker", "bbaker", "", 0, "Bob", "Baker", {"SMTP:bob@example.com"}});
      list_ = dir.AddList("Signers", "signers", {alice_.id, bob_.id});
      // The entry made current here is the one QueryIdentity reports in
      // TheIdentityIsTheProfileUsersDirectoryEntry.
      dir.SetCurrentUser(alice_.id);
    } else {
      dir.SetCurrentUser("Pat Pop", "SMTP", "pat@pop.example");
    }
    // Initialisation has to come before log-on; MapiLogon.NeedsInitialisationAndAProfile shows
    // that log-on fails with MAPI_E_NOT_INITIALIZED otherwise.
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    // The log-on names no profile, so the session comes from the profile created above.
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0x108068, session_.Put()), S_OK);
    ASSERT_EQ(session_->OpenAddressBook(0, nullptr, 0, book_.Put()), S_OK);
  }
  void TearDown() override { MAPIUninitialize(); }
  // This is virtual so that NoExchangeMapiTest can switch SetUp to the directory without Exchange;
  // the call in SetUp dispatches to the override because the object is fully constructed by then.
  virtual bool Exchange() const { return true; }

  // The hierarchy rows that the Exchange provider's container 0 restriction selects.
  std::vector<std::string> GalRows() {
    // An entry id of zero bytes opens the address book's root container, which the type check
    // below confirms.
    Held<IABContainer> root;
    ULONG type = 0;
    EXPECT_EQ(book_->OpenEntry(0, nullptr, nullptr, 8, &type, root.PutUnknown()), S_OK);
    EXPECT_EQ(type, MAPI_ABCONT);
    Held<IMAPITable> table;
    EXPECT_EQ(root->GetHierarchyTable(9, table.Put()), S_OK);
    SPropValue provider{};
    provider.ulPropTag = PR_AB_PROVIDER_ID;
    // The provider value is the 16-byte Exchange provider UID, pointed to and not copied; the
    // restriction only reads it.
    provider.Value.bin = {16, const_cast<BYTE*>(outlook::kExchangeProviderUid.data())};
    // Zero-initialised, so the second clause matches rows whose container id is 0.
    SPropValue zero{};
    zero.ulPropTag = PR_EMS_AB_CONTAINERID;
    SRestriction parts[2]{};
    parts[0].rt = RES_PROPERTY;
    parts[0].res.resProperty = {RELOP_EQ, PR_AB_PROVIDER_ID, &provider};
    parts[1].rt = RES_PROPERTY;
    parts[1].res.resProperty = {RELOP_EQ, PR_EMS_AB_CONTAINERID, &zero};
    // Both clauses have to hold: a row must come from the Exchange provider and have container id
    // 0. Rows from other providers are never counted.
    SRestriction both{};
    both.rt = RES_AND;
    both.res.resAnd = {2, parts};
    // Column order fixes the indexes: lpProps[1] is the display name read below.
    SizedSPropTagArray<2> columns{2, {PR_ENTRYID, PR_DISPLAY_NAME}};
    LPSRowSet rows = nullptr;
    // There is no sort and the row limit is 0. A limit of 1 on a larger table fails with
    // MAPI_E_TABLE_TOO_BIG, as UsersCarryTheirProxyAddressesAndListsTheirMembers shows.
    EXPECT_EQ(HrQueryAllRows(table.p, columns.Get(), &both, nullptr, 0, &rows), S_OK);
    std::vector<std::string> names;
    // The null check keeps the loop from reading rows when the query failed and left the pointer
    // null.
    for (ULONG i = 0; rows && i < rows->cRows; ++i) names.push_back(Text(rows->aRow[i].lpProps[1]));
    FreeProws(rows);
    return names;
  }

  IABContainer* OpenGal(Held<IABContainer>& gal) {
    // The GAL is addressed as the directory container with path "/", packed into the same entry id
    // format that ParseEntryId reads.
    outlook::Bytes id = outlook::DirectoryEntryId(outlook::kDirectoryContainer, "/");
    ULONG type = 0;
    EXPECT_EQ(book_->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), &IID_IABContainer,
                               0x18, &type, gal.PutUnknown()),
              S_OK);
    // Returns the raw pointer so that callers can ASSERT on it; ownership stays with `gal`.
    return gal.p;
  }

  // An address list of one entry named `name`, as a caller builds it.
  LPADRLIST OneEntry(const char* name) {
    void* block = nullptr;
    // One library block holds the list header and its single ADRENTRY, so FreePadrlist can release
    // it.
    EXPECT_EQ(MAPIAllocateBuffer(static_cast<ULONG>(CbNewADRLIST(1)), &block), S_OK);
    // Zeroing leaves the entry's property pointer null and its count 0 until they are filled in
    // below.
    std::memset(block, 0, CbNewADRLIST(1));
    auto* list = static_cast<LPADRLIST>(block);
    list->cEntries = 1;
    // These stack values are copied into a library block by ScDupPropset, so the list owns its
    // properties and ResolveNames can replace them.
    SPropValue props[2]{};
    props[0].ulPropTag = PR_DISPLAY_NAME;
    props[0].Value.lpszA = const_cast<char*>(name);
    props[1].ulPropTag = PR_RECIPIENT_TYPE;
    // The recipient type is given a value so that
    // ResolveNamesReplacesTheEntryWithTheDirectoryEntry can check it survives resolution.
    props[1].Value.l = 2;
    EXPECT_EQ(ScDupPropset(2, props, &MAPIAllocateBuffer, &list->aEntries[0].rgPropVals), S_OK);
    list->aEntries[0].cValues = 2;
    return list;
  }

  // Returns the first property with the tag, or nullptr when the entry lacks it; callers must
  // check the result before they dereference it.
  const SPropValue* Find(const ADRENTRY& e, ULONG tag) {
    for (ULONG i = 0; i < e.cValues; ++i)
      if (e.rgPropVals[i].ulPropTag == tag) return &e.rgPropVals[i];
    return nullptr;
  }

  // Filled only in Exchange mode, where their ids and legacy DNs tie resolved entries and
  // identities back to the directory.
  outlook::DirectoryEntry alice_, bob_, list_;
  Held<IMAPISession> session_;
  Held<IAddrBook> book_;
};

TEST_F(MapiTest, TheHierarchyHasExactlyOneGlobalAddressList) {
  EXPECT_EQ(GalRows(), std::vector<std::string>{"Global Address List"});
}

TEST_F(MapiTest, ResolveNamesReplacesTheEntryWithTheDirectoryEntry) {
  Held<IABContainer> gal;
  ASSERT_TRUE(OpenGal(gal));
  // Four spellings of one user: display name, alias, legacy DN and an SMTP address in different
  // letter case. All four must resolve to Bob.
  const char* typed[] = {"Bob Baker", "bbaker", "/o=Vellora/ou=First Administrative Group/cn=Recipients/cn=bbaker",
                         "BOB@example.com"};
  for (const char* name : typed) {
    SCOPED_TRACE(name);
    LPADRLIST list = OneEntry(name);
    // ResolveNames rewrites the entry in place, and the list still holds exactly one entry
    // afterwards.
    ASSERT_EQ(gal->ResolveNames(nullptr, 0, list, nullptr), S_OK);
    ASSERT_EQ(list->cEntries, 1u);
    const ADRENTRY& e = list->aEntries[0];
    ASSERT_TRUE(Find(e, PR_DISPLAY_NAME));
    EXPECT_EQ(Text(*Find(e, PR_DISPLAY_NAME)), "Bob Baker");
    EXPECT_EQ(Text(*Find(e, PR_ADDRTYPE)), "EX");
    EXPECT_EQ(Find(e, PR_RECIPIENT_TYPE)->Value.l, 2) << "the recipient type stays";
    ASSERT_TRUE(Find(e, PR_ENTRYID));
    // The entry id is decoded and compared by legacy DN, which is what identifies the directory
    // entry.
    auto parsed = outlook::ParseEntryId(Find(e, PR_ENTRYID)->Value.bin.lpb, Find(e, PR_ENTRYID)->Value.bin.cb);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->legacyDn, bob_.legacyDn);
    // Each pass builds a fresh list, so each list is freed in the same pass.
    FreePadrlist(list);
  }
}

TEST_F(MapiTest, UnresolvedNamesFailOrAreFlagged) {
  Held<IABContainer> gal;
  ASSERT_TRUE(OpenGal(gal));
  LPADRLIST list = OneEntry("Nobody");
  // With no flag list, an unresolved name makes the whole call fail.
  EXPECT_EQ(gal->ResolveNames(nullptr, 0, list, nullptr), MAPI_E_NOT_FOUND);
  FlagList flags{1, {MAPI_UNRESOLVED}};
  // With a flag list, the same name is only flagged: the call succeeds and the entry stays
  // untouched.
  EXPECT_EQ(gal->ResolveNames(nullptr, 0, list, &flags), S_OK);
  EXPECT_EQ(flags.ulFlag[0], MAPI_UNRESOLVED);
  EXPECT_EQ(Text(*Find(list->aEntries[0], PR_DISPLAY_NAME)), "Nobody") << "left as it was";
  FreePadrlist(list);
  list = OneEntry("x");
  // The Unicode flag is refused even for a name that would resolve.
  EXPECT_EQ(gal->ResolveNames(nullptr, MAPI_UNICODE, list, nullptr), MAPI_E_BAD_CHARWIDTH);
  FreePadrlist(list);
}

TEST_F(MapiTest, UsersCarryTheirProxyAddressesAndListsTheirMembers) {
  // The entry id is built from the user kind and Alice's legacy DN, the same form that
  // QueryIdentity returns in Exchange mode.
  outlook::Bytes id = outlook::DirectoryEntryId(outlook::kDirectoryUser, alice_.legacyDn);
  Held<IMailUser> user;
  ULONG type = 0;
  ASSERT_EQ(book_->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr, 0, &type,
                             user.PutUnknown()),
            S_OK);
  EXPECT_EQ(type, MAPI_MAILUSER);
  // The third tag names a property the user lacks, so that the partial-success path is exercised.
  SizedSPropTagArray<3> tags{3, {PR_EMS_AB_PROXY_ADDRESSES, PR_SMTP_ADDRESS, 0x12340003}};
  ULONG count = 0;
  LPSPropValue props = nullptr;
  // One missing property turns the result into MAPI_W_ERRORS_RETURNED, yet all three slots are
  // still returned.
  ASSERT_EQ(user->GetProps(tags.Get(), 0, &count, &props), MAPI_W_ERRORS_RETURNED);
  ASSERT_EQ(count, 3u);
  ASSERT_EQ(props[0].ulPropTag, PR_EMS_AB_PROXY_ADDRESSES);
  ASSERT_EQ(props[0].Value.MVszA.cValues, 2u);
  EXPECT_STREQ(props[0].Value.MVszA.lppszA[0], "smtp:a.archer@example.com");
  EXPECT_STREQ(props[0].Value.MVszA.lppszA[1], "SMTP:alice@example.com");
  // The SMTP address is the proxy with the uppercase "SMTP:" prefix, not the first one listed.
  EXPECT_EQ(Text(props[1]), "alice@example.com");
  // The failed slot keeps property id 0x1234, but its type becomes PT_ERROR (0x000A), and the
  // value carries the error code.
  EXPECT_EQ(props[2].ulPropTag, 0x1234000Au);
  EXPECT_EQ(props[2].Value.err, MAPI_E_NOT_FOUND);
  // One free releases the array together with its strings, as DuplicatesAreDeepAndOneBlock checks.
  MAPIFreeBuffer(props);

  outlook::Bytes listId = outlook::DirectoryEntryId(outlook::kDirectoryList, list_.legacyDn);
  Held<IDistList> list;
  ASSERT_EQ(book_->OpenEntry(static_cast<ULONG>(listId.size()), reinterpret_cast<LPENTRYID>(listId.data()), nullptr, 0,
                             &type, list.PutUnknown()),
            S_OK);
  EXPECT_EQ(type, MAPI_DISTLIST);
  Held<IMAPITable> members;
  ASSERT_EQ(list->GetContentsTable(0, members.Put()), S_OK);
  LPSRowSet rows = nullptr;
  SizedSPropTagArray<1> names{1, {PR_DISPLAY_NAME}};
  ASSERT_EQ(HrQueryAllRows(members.p, names.Get(), nullptr, nullptr, 0, &rows), S_OK);
  // Members come back in the order AddList received them: Alice, then Bob.
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_EQ(Text(rows->aRow[0].lpProps[0]), "Alice Archer");
  EXPECT_EQ(Text(rows->aRow[1].lpProps[0]), "Bob Baker");
  FreeProws(rows);
  // The same two-row table with a limit of 1 is refused as too big.
  EXPECT_EQ(HrQueryAllRows(members.p, names.Get(), nullptr, nullptr, 1, &rows), MAPI_E_TABLE_TOO_BIG);

  outlook::Bytes bad = {1, 2, 3};
  Held<IMailUser> none;
  // Three arbitrary bytes are not an entry id of any provider, so opening them fails with
  // MAPI_E_INVALID_ENTRYID.
  EXPECT_EQ(book_->OpenEntry(3, reinterpret_cast<LPENTRYID>(bad.data()), nullptr, 0, &type, none.PutUnknown()),
            MAPI_E_INVALID_ENTRYID);
}

TEST_F(MapiTest, TheIdentityIsTheProfileUsersDirectoryEntry) {
  ULONG cb = 0;
  LPENTRYID id = nullptr;
  // The identity buffer comes from the library and is released with MAPIFreeBuffer.
  ASSERT_EQ(session_->QueryIdentity(&cb, &id), S_OK);
  auto parsed = outlook::ParseEntryId(reinterpret_cast<const std::uint8_t*>(id), cb);
  MAPIFreeBuffer(id);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, outlook::EntryKind::Directory);
  EXPECT_EQ(parsed->legacyDn, alice_.legacyDn);
}

class NoExchangeMapiTest : public MapiTest {
  bool Exchange() const override { return false; }
};

TEST_F(NoExchangeMapiTest, NoDirectoryMeansNoGlobalAddressListAndAOneOffIdentity) {
  // Without Exchange, no row passes the provider and container-id restriction.
  EXPECT_TRUE(GalRows().empty());
  ULONG cb = 0;
  LPENTRYID id = nullptr;
  ASSERT_EQ(session_->QueryIdentity(&cb, &id), S_OK);
  Held<IMailUser> user;
  ULONG type = 0;
  // The one-off identity opens as a mail user through the same address book that directory entries
  // use.
  ASSERT_EQ(book_->OpenEntry(cb, id, nullptr, 0, &type, user.PutUnknown()), S_OK);
  MAPIFreeBuffer(id);
  SizedSPropTagArray<3> tags{3, {PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE}};
  ULONG count = 0;
  LPSPropValue props = nullptr;
  ASSERT_EQ(user->GetProps(tags.Get(), 0, &count, &props), S_OK);
  // All three values come from the SetCurrentUser call in SetUp.
  EXPECT_EQ(Text(props[0]), "Pat Pop");
  EXPECT_EQ(Text(props[1]), "pat@pop.example");
  EXPECT_EQ(Text(props[2]), "SMTP");
  MAPIFreeBuffer(props);
}

TEST(MapiLogon, NeedsInitialisationAndAProfile) {
  vlrtest::TestHome home;
  IMAPISession* session = nullptr;
  // Log-on is tried before MAPIInitialize.
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), MAPI_E_NOT_INITIALIZED);
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), MAPI_E_LOGON_FAILED) << "no profile yet";
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  // The profile exists by now, yet a Unicode log-on is still refused.
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_UNICODE, &session), MAPI_E_BAD_CHARWIDTH);
  ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), S_OK);
  ULONG cb = 0;
  LPENTRYID id = nullptr;
  // Log-on succeeds, but this profile was never given a user, so there is no identity.
  EXPECT_EQ(session->QueryIdentity(&cb, &id), MAPI_E_NOT_FOUND) << "the profile names no user";
  EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
  IAddrBook* book = nullptr;
  // After Logoff the session still exists and must be released, but it can no longer open an
  // address book.
  EXPECT_EQ(session->OpenAddressBook(0, nullptr, 0, &book), MAPI_E_LOGON_FAILED) << "after Logoff";
  session->Release();
  MAPIUninitialize();
}

TEST(MapiMemory, DuplicatesAreDeepAndOneBlock) {
  char name[] = "Original";
  std::uint8_t bytes[] = {1, 2, 3};
  char proxyA[] = "SMTP:a@b.c";
  char* proxies[] = {proxyA};
  SPropValue props[3]{};
  props[0].ulPropTag = PR_DISPLAY_NAME;
  props[0].Value.lpszA = name;
  props[1].ulPropTag = PR_ENTRYID;
  props[1].Value.bin = {3, bytes};
  props[2].ulPropTag = PR_EMS_AB_PROXY_ADDRESSES;
  props[2].Value.MVszA = {1, proxies};
  LPSPropValue copy = nullptr;
  ASSERT_EQ(ScDupPropset(3, props, &MAPIAllocateBuffer, &copy), S_OK);
  // The originals are changed after the copy, so the checks below pass only if every string, byte
  // array and string array was duplicated.
  name[0] = 'X';
  bytes[0] = 9;
  proxyA[0] = 'x';
  EXPECT_STREQ(copy[0].Value.lpszA, "Original");
  EXPECT_EQ(copy[1].Value.bin.lpb[0], 1);
  EXPECT_STREQ(copy[2].Value.MVszA.lppszA[0], "SMTP:a@b.c");
  // One free releases the copy with all that it points to, so the whole copy lives in one block.
  EXPECT_EQ(MAPIFreeBuffer(copy), static_cast<ULONG>(S_OK));

  void* parent = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(16, &parent), S_OK);
  void* more = nullptr;
  // The second allocation hangs off `parent`, and its lifetime is tied to that block.
  ASSERT_EQ(MAPIAllocateMore(32, parent, &more), S_OK);
  std::memset(more, 0xAB, 32);
  EXPECT_EQ(MAPIFreeBuffer(parent), static_cast<ULONG>(S_OK));  // frees both
  EXPECT_EQ(MAPIFreeBuffer(nullptr), static_cast<ULONG>(S_OK));
  // MAPIAllocateMore with no parent is refused with E_INVALIDARG.
  EXPECT_EQ(MAPIAllocateMore(8, nullptr, &more), E_INVALIDARG);
}

TEST(MapiLibraryTest, FunctionsAreFoundByOrdinal) {
  using L = mapi::MapiLibrary;
  // Each exported function is found through the ordinal that GetProc maps to it; the values
  // compare function addresses.
  EXPECT_EQ(L::GetProc(21), reinterpret_cast<void*>(&MAPIInitialize));
  EXPECT_EQ(L::GetProc(11), reinterpret_cast<void*>(&MAPILogonEx));
  EXPECT_EQ(L::GetProc(23), reinterpret_cast<void*>(&MAPIUninitialize));
  EXPECT_EQ(L::GetProc(13), reinterpret_cast<void*>(&MAPIAllocateBuffer));
  EXPECT_EQ(L::GetProc(17), reinterpret_cast<void*>(&MAPIFreeBuffer));
  EXPECT_EQ(L::GetProc(75), reinterpret_cast<void*>(&HrQueryAllRows));
  EXPECT_EQ(L::GetProc(140), reinterpret_cast<void*>(&FreeProws));
  EXPECT_EQ(L::GetProc(139), reinterpret_cast<void*>(&FreePadrlist));
  EXPECT_EQ(L::GetProc(174), reinterpret_cast<void*>(&ScDupPropset));
  // Ordinal 12 maps to no function.
  EXPECT_EQ(L::GetProc(12), nullptr);
}

}  // namespace

namespace {

// An add-in's log-on names no profile: it must resolve against the profile its mail client shows,
// not the default one.
TEST(MapiLogon, WithoutANameItJoinsTheProfileOfTheMailClientRunningHere) {
  vlrtest::TestHome home;
  // Two profiles are set up: the default one ("") for Pat and profile "B" for Bob. Only the mail
  // client's session tells them apart.
  for (const auto& [profile, name, address] :
       {std::tuple{"", "Pat Pop", "pat@pop.example"}, std::tuple{"B", "Bob Baker", "bob@example.com"}}) {
    ASSERT_EQ(outlook::CreateProfile(profile), S_OK);
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore(profile, store), S_OK);
    outlook::Directory(*store).SetCurrentUser(name, "SMTP", address);
  }
  ASSERT_EQ(outlook::RegisterStandIn(16), S_OK);
  com::ComPtr<IDispatch> app;
  ASSERT_EQ(com::CreateInstance("Outlook.Application", app), S_OK);
  // The mail client runs on profile B, while the default profile stays Pat's.
  ASSERT_EQ(outlook::AsApplication(app.Get())->EnsureSession("B"), S_OK);
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  Held<IMAPISession> session;
  // This log-on gives no profile name; the check at the end shows it joined profile B.
  ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, session.Put()), S_OK);
  Held<IAddrBook> book;
  ASSERT_EQ(session->OpenAddressBook(0, nullptr, 0, book.Put()), S_OK);
  ULONG cb = 0, type = 0;
  LPENTRYID id = nullptr;
  ASSERT_EQ(session->QueryIdentity(&cb, &id), S_OK);
  Held<IMailUser> user;
  ASSERT_EQ(book->OpenEntry(cb, id, nullptr, 0, &type, user.PutUnknown()), S_OK);
  MAPIFreeBuffer(id);
  SizedSPropTagArray<1> tags{1, {PR_DISPLAY_NAME}};
  ULONG count = 0;
  LPSPropValue props = nullptr;
  ASSERT_EQ(user->GetProps(tags.Get(), 0, &count, &props), S_OK);
  EXPECT_EQ(Text(props[0]), "Bob Baker") << "the mail client's profile, not the default one";
  MAPIFreeBuffer(props);
  MAPIUninitialize();
  app.Reset();
  outlook::RevokeStandIn();
}

}  // namespace
