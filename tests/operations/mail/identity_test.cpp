// Exchange addresses turn into SMTP addresses through the messaging library, and the profile
// user's identity comes back with its SMTP address when asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "operations/mail/identity.h"
#include "operations/mail/mapinator.h"
#include "platform/mapi/mapi.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/standin.h"
#include "platform/win/registry.h"
#include "tests/support/testenv.h"

namespace {

// The legacy DN prefix: appending an alias gives that user's Exchange address.
constexpr const char* kDn = "/o=Vellora/ou=First Administrative Group/cn=Recipients/cn=";

class IdentityTest : public vlrtest::HomeTest {
 protected:
  // Builds a profile whose directory holds five users with different proxy lists and makes the
  // first one the current user.
  void SetUp() override {
    ASSERT_EQ(outlook::CreateProfile(""), S_OK);
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
    outlook::Directory dir(*store);
    dir.EnableExchange("Vellora");
    // AddUser's other fields stay empty or zero; the lambda returns the new user's id.
    auto add = [&](const char* name, const char* alias, std::vector<std::string> proxies) {
      return dir.AddUser({0, name, alias, "", 0, "", "", std::move(proxies)}).id;
    };
    me_ = add("Alice Archer", "aarcher", {"smtp:a.archer@example.com", "SMTP:alice@example.com"});
    // The primary "SMTP:" comes last, after an X400 entry and a lowercase alias.
    add("Bob Baker", "bbaker", {"X400:c=US;a= ;p=Vellora;s=Baker", "smtp:bob.alias@example.com", "SMTP:bob@example.com"});
    // No "SMTP:" primary and a bare "SMTP" entry, so the first lowercase alias is chosen.
    add("Alias Only", "aonly", {"smtp:first@example.com", "SMTP", "smtp:second@example.com"});
    // "smtp" and "SMTP:" hold no address; "Smtp:" is still taken, so the prefix is matched without
    // regard to case.
    add("Short Ones", "short", {"smtp", "SMTP:", "Smtp:third@example.com"});
    // No SMTP entry at all, which gives MAPI_E_NOT_FOUND.
    add("No Mail", "nomail", {"X400:c=US;a= ;p=Vellora;s=Nomail", "FAX:12345"});
    dir.SetCurrentUser(me_);
  }

  std::int64_t me_ = 0;
};

struct ProxyCase {
  const char* alias;
  HRESULT code;
  const char* smtp;
};

TEST_F(IdentityTest, ExchangeAddressesBecomeTheirSmtpProxy) {
  const ProxyCase cases[] = {
      {"bbaker", S_OK, "bob@example.com"},              // the primary, wherever it stands
      {"aarcher", S_OK, "alice@example.com"},
      {"aonly", S_OK, "first@example.com"},             // no primary: the first alias
      {"short", S_OK, "third@example.com"},             // entries too short to hold an address are skipped
      {"nomail", MAPI_E_NOT_FOUND, "unchanged"},
      {"nobody", MAPI_E_NOT_FOUND, "unchanged"},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.alias);
    CProxy proxy;
    // Preset so that a failed conversion can be seen to leave the output untouched.
    std::string smtp = "unchanged";
    EXPECT_EQ(proxy.GetSmtpProxy(std::string(kDn) + c.alias, smtp), c.code);
    EXPECT_EQ(smtp, c.smtp);
    // Each conversion closes its session and gives the library back.
    IMAPISession* session = nullptr;
    // MAPI_E_NOT_INITIALIZED shows MAPI was uninitialized after the conversion.
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), MAPI_E_NOT_INITIALIZED);
  }
}

TEST_F(IdentityTest, AConfiguredMailboxNameIsWhatEveryConversionResolves) {
  // With a mailbox name configured, the DN passed in is not used: even a DN that matches no one
  // resolves to that mailbox's address.
  CConfig().SetMailboxName("Bob Baker");
  CProxy proxy;
  std::string smtp;
  EXPECT_EQ(proxy.GetSmtpProxy(std::string(kDn) + "aarcher", smtp), S_OK);
  EXPECT_EQ(smtp, "bob@example.com");
  EXPECT_EQ(proxy.GetSmtpProxy("/o=anything/cn=at all", smtp), S_OK);
  EXPECT_EQ(smtp, "bob@example.com");
}

TEST_F(IdentityTest, TheProfileUserIdentifiesWithNameAndAddress) {
  CIdentity identity;
  std::string name, address;
  // "SMTP" gives the primary SMTP address; "EX" gives the legacy DN.
  ASSERT_EQ(identity.IdentifyUser("SMTP", name, address), S_OK);
  EXPECT_EQ(name, "Alice Archer");
  EXPECT_EQ(address, "alice@example.com");
  ASSERT_EQ(identity.IdentifyUser("EX", name, address), S_OK);
  EXPECT_EQ(address, std::string(kDn) + "aarcher");
}

TEST_F(IdentityTest, AUserWithoutSmtpProxyCannotIdentifyBySmtp) {
  {
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
    outlook::Directory dir(*store);
    // The current user is switched inside a scope, so the store is closed before CIdentity opens
    // the profile.
    dir.SetCurrentUser(dir.ByLegacyDn(std::string(kDn) + "nomail")->id);
  }
  CIdentity identity;
  std::string name = "kept", address = "kept";
  // A failed SMTP lookup leaves both outputs as they were, while the EX lookup still works.
  EXPECT_EQ(identity.IdentifyUser("SMTP", name, address), MAPI_E_NOT_FOUND);
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(address, "kept");
  EXPECT_EQ(identity.IdentifyUser("EX", name, address), S_OK);
  EXPECT_EQ(name, "No Mail");
}

TEST(IdentityPlainProfile, NoDirectoryMeansNoConversionButAnSmtpIdentity) {
  vlrtest::TestHome home;
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  CIdentity identity;
  std::string name, address;
  // A plain profile has no current user until SetCurrentUser names one.
  EXPECT_EQ(identity.IdentifyUser("SMTP", name, address), MAPI_E_NOT_FOUND) << "nobody is named yet";
  {
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
    outlook::Directory(*store).SetCurrentUser("Pat Pop", "SMTP", "pat@pop.example");
  }
  ASSERT_EQ(identity.IdentifyUser("SMTP", name, address), S_OK);
  EXPECT_EQ(name, "Pat Pop");
  EXPECT_EQ(address, "pat@pop.example");
  // Without an Exchange directory there is no Global Address List to convert in.
  CProxy proxy;
  std::string smtp = "unchanged";
  // Without a directory, conversion fails with E_FAIL and leaves the output unchanged.
  EXPECT_EQ(proxy.GetSmtpProxy(std::string(kDn) + "aarcher", smtp), E_FAIL);
  EXPECT_EQ(smtp, "unchanged");
}

TEST(IdentityNoProfile, WithoutAProfileTheLogonFails) {
  vlrtest::TestHome home;
  CIdentity identity;
  std::string name, address;
  // With no profile created, both calls fail at logon.
  EXPECT_EQ(identity.IdentifyUser("SMTP", name, address), MAPI_E_LOGON_FAILED);
  CProxy proxy;
  EXPECT_EQ(proxy.GetSmtpProxy(std::string(kDn) + "x", address), MAPI_E_LOGON_FAILED);
}

TEST(IdentityAddressList, SizedListsAndEntriesOutOfRange) {
  CProxy proxy;
  LPADRLIST list = nullptr;
  // Two entries, each starting with no property values.
  ASSERT_EQ(proxy.CreateSizedAddressList(2, &list), S_OK);
  EXPECT_EQ(list->cEntries, 2u);
  EXPECT_EQ(list->aEntries[1].rgPropVals, nullptr);
  char name[] = "x";
  SPropValue prop{};
  prop.ulPropTag = PR_DISPLAY_NAME;
  prop.Value.lpszA = name;
  // SetAddressList(list, index, count, props) stores a copy of props at an entry; index 2 is past
  // the last of the two entries and gives E_FAIL.
  EXPECT_EQ(proxy.SetAddressList(list, 1, 1, &prop), S_OK);
  EXPECT_EQ(proxy.SetAddressList(list, 1, 1, &prop), S_OK) << "replacing frees the old copy";
  EXPECT_STREQ(list->aEntries[1].rgPropVals[0].Value.lpszA, "x");
  EXPECT_EQ(proxy.SetAddressList(list, 2, 1, &prop), E_FAIL);
  // FreePadrlist releases the entries' property copies along with the list.
  FreePadrlist(list);
}

// The log names of the conversion, read from a log that this child process starts.
TEST_F(IdentityTest, TheConversionLogsUnderItsNames) {
  // The threadsafe style runs the child as a fresh run of the test binary, so the log starts in
  // the child and reads the switch set inside the block.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child checks that the conversion gives the expected address and that each name below
  // appears in the log; "" accepts any stderr, so the exit code alone decides.
  EXPECT_EXIT(
      {
        win::RegKey key;
        // Before anything logs: the log reads its switch once, when it starts.
        win::RegKey::Create(win::Hive::CurrentUser, "Software\\Attestra\\Attestra for Outlook\\Advanced", "", key);
        key.SetDword("Diagnose", 1);
        CProxy proxy;
        std::string smtp;
        proxy.GetSmtpProxy(std::string(kDn) + "bbaker", smtp);
        std::string log = vlrtest::ReadFile(DiagLog().FilePath());
        bool ok = !log.empty();
        if (smtp != "bob@example.com") std::fprintf(stderr, "converted to \"%s\"\n", smtp.c_str());
        for (const char* text : {"CProxy::GetSmtpProxy", "CMapinator::Open", "CMapinator::FindTheGAL", "CProxy::Resolve",
                                 "Calling ResolveNames", "Allocating memory for EntryID", "Copying EntryID",
                                 "Releasing memory", "CMapinator::Close"})
          // The log writes ":" through the entity table, as "&#58;".
          if (log.find(std::regex_replace(text, std::regex(":"), "&#58;")) == std::string::npos) {
            // Each missing name is reported on stderr, so a failure shows which one was absent.
            std::fprintf(stderr, "missing from the log: %s\n", text);
            ok = false;
          }
        std::exit(ok && smtp == "bob@example.com" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
