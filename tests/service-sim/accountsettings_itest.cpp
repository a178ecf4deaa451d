// GetAccountSettingsList against the real simulator, with settings changed through the
// control interface.
#include <gtest/gtest.h>

#include "tests/service-sim/simprocess.h"
#include "tests/service-sim/simsoap.h"
#include "tests/support/testenv.h"
#include "wire/servicenames.h"

namespace {

using vlrtest::SimResponse;
using vlrtest::SimSettings;
namespace soap = vlrtest::simsoap;

// The HTTP target of the API endpoint: the path constant with a leading slash, as the simulator
// routes it.
const std::string kApiPath = std::string("/") + attestra::kApiPath;

// The settings a new account starts with, in the order the simulator lists them.
// ControlChangesOneAccountOnly edits this list by position (1 is ReminderEnabled, 6 ExpireAfter, 7
// ExpireWarnBuffer), so reordering or inserting entries changes what those indexes mean.
const SimSettings kDefaults = {
    {"UserOverrideEnabled", "True"}, {"ReminderEnabled", "True"},     {"ReminderDelay", "3"},
    {"ReminderFrequency", "2"},      {"EnvelopeIdStamping", "True"},  {"ExpireEnabled", "True"},
    {"ExpireAfter", "90"},           {"ExpireWarnBuffer", "7"},       {"SignerAttachmentsEnabled", "False"},
};

// Each test gets its own simulator process, so settings changed through the control interface in
// one test never reach another.
class SimAccountSettings : public vlrtest::HomeTest {
 protected:
  // Every account in the fixture uses the password "secret", so only the address and the account
  // id vary between headers.
  static soap::Security As(const std::string& email, const std::string& accountId) {
    return soap::Security{.email = email, .password = "secret", .accountId = accountId};
  }

  // The request as the client writes it: AccountId with a lower-case d.
  SimResponse Ask(const std::string& accountId, const soap::Security& security) {
    // The AccountId in the body and the one in the security header are set separately, which lets
    // a test ask for one account while authenticated as another.
    return sim_.Post(kApiPath, soap::ApiEnvelope("GetAccountSettingsList",
                                                 "<AccountId>" + accountId + "</AccountId>\n", security));
  }
  // The header names the same account as the body, the only pairing the simulator answers with
  // settings.
  SimResponse Ask(const std::string& accountId) { return Ask(accountId, As("ann@example.com", accountId)); }

  // Name and Value of every AccountSetting, as the client selects them.
  static SimSettings Answered(const SimResponse& r) {
    // Pairs are kept in document order, so comparing with kDefaults checks the order of the
    // settings as well as their names and values.
    SimSettings out;
    for (auto& fields : soap::ChildTexts(r.body, "AccountSetting")) out.emplace_back(fields["Name"], fields["Value"]);
    return out;
  }

  // Two accounts under one address and password: 1002 is the "other account of the same user" that
  // a request authenticated as 1001 must not read.
  vlrtest::SimProcess sim_{{.accounts = {{"ann@example.com", "secret", "1001", "Acme", "u-ann"},
                                         {"ann@example.com", "secret", "1002", "Acme East", "u-ann2"}}}};
};

// The raw text is checked first because the client reads a fixed nesting and line layout; the
// parsed pairs and the control interface's stored copy then check every value against the
// defaults.
TEST_F(SimAccountSettings, ANewAccountHasTheDefaultsInTheShapeTheClientReads) {
  SimResponse r = Ask("1001");
  ASSERT_EQ(r.status, 200) << r.error << r.body;
  EXPECT_NE(r.body.find("<soap:Body>\n<GetAccountSettingsListResponse xmlns=\"" + std::string(attestra::kApiNamespace) +
                        "\">\n<GetAccountSettingsListResult>\n<AccountSettings>\n<AccountSetting>\n"
                        "<Name>UserOverrideEnabled</Name>\n<Value>True</Value>\n</AccountSetting>\n"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(Answered(r), kDefaults);
  EXPECT_EQ(sim_.AccountSettings("1001"), kDefaults);
}

// SetAccountSettings takes changed or added pairs, then names to remove, and returns the full
// resulting list. Traced on kDefaults: index 1 becomes False, index 6 becomes 30, ExpireWarnBuffer
// at index 7 is removed so SignerAttachmentsEnabled moves up to 7, and the new name goes at the
// end. The value with & and < checks that escaping survives the round trip.
TEST_F(SimAccountSettings, ControlChangesOneAccountOnly) {
  SimSettings changed = sim_.SetAccountSettings(
      "1001", {{"ReminderEnabled", "False"}, {"ExpireAfter", "30"}, {"NewSetting", "a=b & <c>"}}, {"ExpireWarnBuffer"});
  SimSettings expected = kDefaults;
  expected[1].second = "False";
  expected[6].second = "30";
  expected.erase(expected.begin() + 7);
  expected.emplace_back("NewSetting", "a=b & <c>");
  EXPECT_EQ(changed, expected);
  EXPECT_EQ(Answered(Ask("1001")), expected);
  // The same change must leave account 1002, which belongs to the same user, at its defaults.
  EXPECT_EQ(Answered(Ask("1002", As("ann@example.com", "1002"))), kDefaults);

  // Changes build on the current settings unless told to start again.
  EXPECT_EQ(sim_.SetAccountSettings("1001", {{"ExpireAfter", "31"}}).at(6).second, "31");
  // The Defaults base throws away every earlier change, including the ExpireAfter of 31 just made.
  EXPECT_EQ(sim_.SetAccountSettings("1001", {}, {}, vlrtest::SimSettingsBase::Defaults), kDefaults);
}

// The Empty base leaves the account with no settings at all, not with the defaults.
TEST_F(SimAccountSettings, AnAccountMayHaveNoSettingsAtAll) {
  sim_.SetAccountSettings("1001", {}, {}, vlrtest::SimSettingsBase::Empty);
  SimResponse r = Ask("1001");
  ASSERT_EQ(r.status, 200) << r.body;
  // An empty list is still an AccountSettings element, only with no AccountSetting children.
  EXPECT_NE(r.body.find("<GetAccountSettingsListResult>\n<AccountSettings>\n</AccountSettings>\n"), std::string::npos)
      << r.body;
  EXPECT_TRUE(Answered(r).empty());
  // A change after emptying builds on the empty list, so the result holds only the one setting
  // given.
  EXPECT_EQ(sim_.SetAccountSettings("1001", {{"ExpireAfter", "5"}}), (SimSettings{{"ExpireAfter", "5"}}));
}

// Every case authenticates as account 1001. A misspelt AccountID and a whitespace-only value are
// both treated as no AccountId. The other account of the same user is refused just like an unknown
// one.
TEST_F(SimAccountSettings, RefusesRequestsForNoOrAnotherAccount) {
  struct Case {
    const char* name;
    std::string body;
    const char* fault;
  };
  const std::vector<Case> cases = {
      {"no AccountId", "", "The request has no AccountId."},
      {"AccountID spelt as elsewhere", "<AccountID>1001</AccountID>\n", "The request has no AccountId."},
      {"empty AccountId", "<AccountId> </AccountId>\n", "The request has no AccountId."},
      {"the user's other account", "<AccountId>1002</AccountId>\n",
       "The AccountId \"1002\" is not the account of the authenticated user (1001)."},
      {"someone else's account", "<AccountId>9999</AccountId>\n",
       "The AccountId \"9999\" is not the account of the authenticated user (1001)."},
  };
  // Each case is a separate POST. A bad AccountId is a client fault with status 500, not an empty
  // answer.
  for (const Case& c : cases) {
    SimResponse r =
        sim_.Post(kApiPath, soap::ApiEnvelope("GetAccountSettingsList", c.body, As("ann@example.com", "1001")));
    EXPECT_EQ(r.status, 500) << c.name;
    EXPECT_EQ(soap::ElementText(r.body, "faultcode"), "soap:Client") << c.name;
    EXPECT_EQ(soap::ElementText(r.body, "faultstring"), c.fault) << c.name;
  }
}

// An empty setting name and an empty account id are both refused with an exception. The last check
// shows that a refused change leaves the stored settings unchanged.
TEST_F(SimAccountSettings, ControlRefusesBadChanges) {
  EXPECT_THROW(sim_.SetAccountSettings("1001", {{"", "x"}}), std::runtime_error);
  EXPECT_THROW(sim_.SetAccountSettings("", {{"A", "x"}}), std::runtime_error);
  EXPECT_EQ(sim_.AccountSettings("1001"), kDefaults);
}

}  // namespace
