// Login at the Credential endpoint of the real simulator.
#include <gtest/gtest.h>

#include "tests/service-sim/simprocess.h"
#include "tests/service-sim/simsoap.h"
#include "tests/support/testenv.h"
#include "wire/servicenames.h"

namespace {

using vlrtest::SimResponse;
namespace soap = vlrtest::simsoap;

// The SOAPAction header value: the credential namespace plus "/Login", wrapped in double quotes.
const std::string kLoginAction = std::string("\"") + attestra::kCredentialNamespace + "/Login\"";

class SimLogin : public vlrtest::HomeTest {
 protected:
  // Posts a login envelope to the credential path with the matching SOAPAction header.
  SimResponse Login(const std::string& email, const std::string& password) {
    return sim_.Post(std::string("/") + attestra::kCredentialPath, soap::LoginEnvelope(email, password),
                     {{"SOAPAction", kLoginAction}});
  }

  // Two entries share a password under addresses that differ only in letter case, a third has
  // ann's address with another password, and Bob's password and account name hold XML markup
  // characters.
  vlrtest::SimProcess sim_{{.accounts = {
                                {"ann@example.com", "secret", "1001", "Acme", "u-ann"},
                                {"Ann@Example.COM", "secret", "1002", "Acme East", "u-ann2"},
                                {"ann@example.com", "other", "1003", "Elsewhere", "u-ann3"},
                                {"bob@example.com", "p&<'\"ss", "2001", "Bob & Co", "u-bob"},
                            }}};
};

// The address is matched ignoring letter case and the password exactly: 1001 and 1002 match, 1003
// does not; each Email comes back as stored.
TEST_F(SimLogin, ListsEveryAccountOfTheAddressWhosePasswordMatches) {
  SimResponse r = Login("ann@example.com", "secret");
  ASSERT_EQ(r.status, 200) << r.error << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(soap::ElementText(r.body, "Success"), "true");
  auto accounts = soap::ChildTexts(r.body, "Account");
  ASSERT_EQ(accounts.size(), 2u) << r.body;
  const std::map<std::string, std::string> first = {
      {"AccountID", "1001"}, {"AccountName", "Acme"}, {"Email", "ann@example.com"}, {"UserID", "u-ann"}};
  const std::map<std::string, std::string> second = {
      {"AccountID", "1002"}, {"AccountName", "Acme East"}, {"Email", "Ann@Example.COM"}, {"UserID", "u-ann2"}};
  EXPECT_EQ(accounts[0], first);
  EXPECT_EQ(accounts[1], second);
}

TEST_F(SimLogin, AnswersInTheShapeTheClientReads) {
  SimResponse r = Login("ann@example.com", "secret");
  // The client selects literal names: soap:Envelope/soap:Body, then unprefixed elements.
  EXPECT_NE(r.body.find("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""), std::string::npos);
  EXPECT_NE(r.body.find("<soap:Body>\n<LoginResponse xmlns=\"" + std::string(attestra::kCredentialNamespace) +
                        "\">\n<LoginResult>\n<Success>true</Success>\n<Accounts>\n<Account>\n"),
            std::string::npos)
      << r.body;
}

TEST_F(SimLogin, FindsTheAddressInAnyLetterCase) {
  // With the password "other" only account 1003 matches, whatever the letter case of the address
  // asked for.
  SimResponse r = Login("ANN@example.com", "other");
  EXPECT_EQ(soap::ElementText(r.body, "Success"), "true");
  auto accounts = soap::ChildTexts(r.body, "Account");
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["AccountID"], "1003");
  EXPECT_EQ(accounts[0]["Email"], "ann@example.com");  // as stored, not as asked
}

TEST_F(SimLogin, TakesPasswordsWithMarkupCharacters) {
  // A password with &, <, quotes and an apostrophe must survive escaping in the envelope and still
  // match.
  SimResponse r = Login("bob@example.com", "p&<'\"ss");
  EXPECT_EQ(soap::ElementText(r.body, "Success"), "true");
  EXPECT_EQ(soap::ChildTexts(r.body, "Account").at(0).at("AccountName"), "Bob & Co");
}

TEST_F(SimLogin, RefusesWrongCredentialsWithSuccessFalse) {
  struct Case {
    const char* name;
    std::string body;
  };
  std::string noKey = soap::LoginEnvelope("ann@example.com", "secret");
  // Removes the integrator key constant from the envelope text.
  noKey.erase(noKey.find(attestra::kIntegratorKey), std::string(attestra::kIntegratorKey).size());
  std::string lowerKey = soap::LoginEnvelope("ann@example.com", "secret");
  // The five characters "[QKTZ" are replaced with their lower-case form, so the key differs only
  // in letter case.
  lowerKey.replace(lowerKey.find("[QKTZ"), 5, "[qktz");
  const std::vector<Case> cases = {
      {"wrong password", soap::LoginEnvelope("ann@example.com", "Secret")},
      {"unknown address", soap::LoginEnvelope("nobody@example.com", "secret")},
      {"empty password", soap::LoginEnvelope("ann@example.com", "")},
      {"no integrator key", noKey},
      {"integrator key in other case", lowerKey},
  };
  // Wrong credentials are answered with HTTP 200 and Success false, with no accounts and no Fault
  // element.
  for (const Case& c : cases) {
    SimResponse r = sim_.Post(std::string("/") + attestra::kCredentialPath, c.body, {{"SOAPAction", kLoginAction}});
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(soap::ElementText(r.body, "Success"), "false") << c.name;
    EXPECT_TRUE(soap::ChildTexts(r.body, "Account").empty()) << c.name;
    EXPECT_EQ(soap::ElementText(r.body, "Fault"), "") << c.name;
  }
}

TEST_F(SimLogin, RefusesWhatIsNoLoginWithAFault) {
  struct Case {
    const char* name;
    std::string body;
    std::string soapAction;
    const char* faultcode;
  };
  std::string login = soap::LoginEnvelope("ann@example.com", "secret");
  std::string otherOp = login;
  // Each "m:Login" is renamed to "m:Logout" (7 characters replaced each time), so opening and
  // closing tags both change and the XML stays well formed.
  for (size_t at; (at = otherOp.find("m:Login")) != std::string::npos;) otherOp.replace(at, 7, "m:Logout");
  const std::vector<Case> cases = {
      {"malformed", login.substr(0, login.size() / 2), kLoginAction, "soap:Client"},
      {"not SOAP", "<Login><Email>x</Email></Login>", kLoginAction, "soap:Client"},
      {"other operation", otherOp, kLoginAction, "soap:Client"},
      {"other SOAPAction", login, "\"urn:somewhere/Login\"", "soap:Client"},
  };
  // Each case is answered with HTTP 500, a soap:Client faultcode and a non-empty faultstring.
  for (const Case& c : cases) {
    SimResponse r = sim_.Post(std::string("/") + attestra::kCredentialPath, c.body, {{"SOAPAction", c.soapAction}});
    EXPECT_EQ(r.status, 500) << c.name;
    EXPECT_EQ(soap::ElementText(r.body, "faultcode"), c.faultcode) << c.name << "\n" << r.body;
    EXPECT_FALSE(soap::ElementText(r.body, "faultstring").empty()) << c.name;
  }
}

TEST_F(SimLogin, AccountsAddedThroughTheControlInterfaceCanLogIn) {
  // Before AddAccount the login fails, which shows the account is new.
  EXPECT_EQ(soap::ElementText(Login("cy@example.com", "pw").body, "Success"), "false");
  sim_.AddAccount({"cy@example.com", "pw", "3001", "Cy Ltd", "u-cy"});
  SimResponse r = Login("cy@example.com", "pw");
  EXPECT_EQ(soap::ElementText(r.body, "Success"), "true");
  EXPECT_EQ(soap::ChildTexts(r.body, "Account").at(0).at("UserID"), "u-cy");
}

}  // namespace
