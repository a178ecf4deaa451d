// vlr account-settings as a whole process against the real attestra-sim.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/config.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/testenv.h"

namespace {

const std::string kVlr = VLR_BIN_DIR "/vlr";
using vlrtest::kAnn;
// The password holds a space, so it is quoted to reach vlr as a single argument.
const std::string kLogin = "--email ann@example.com --password 's3cret pass'";

class VlrAccountSettingsTest : public vlrtest::SimHomeTest {
 protected:
  // Every test runs against a simulator that knows Ann's account.
  void SetUp() override { StartSim({kAnn}); }
  int Vlr(const std::string& args, const std::string& env = "") {
    // The verb is added to every call; stdout and stderr land in out_ and err_.
    return SimHomeTest::Vlr("account-settings " + args, env);
  }
};

TEST_F(VlrAccountSettingsTest, PrintsTheAccountsSettings) {
  sim_->SetAccountSettings("1001",
                           {{"UserOverrideEnabled", "False"},
                            {"ReminderEnabled", "True"},
                            {"ReminderDelay", "4"},
                            {"ReminderFrequency", "6"},
                            {"ExpireEnabled", "True"},
                            {"ExpireAfter", "60"},
                            {"ExpireWarnBuffer", "10"},
                            {"SignerAttachmentsEnabled", "True"}},
                           {}, vlrtest::SimSettingsBase::Empty);
  ASSERT_EQ(Vlr(kLogin), 0) << err_;
  // The output comes in a fixed order, not the order the service sent, and
  // SignerAttachmentsEnabled is not printed.
  EXPECT_EQ(out_,
            "UserOverrideEnabled: False\nReminderEnabled: True\nExpireEnabled: True\nReminderDelay: 4\n"
            "ReminderFrequency: 6\nExpireAfter: 60\nExpireWarnBuffer: 10\n");
  EXPECT_EQ(err_, "");
  ASSERT_EQ(Vlr("--json " + kLogin), 0) << err_;
  // With --json the same seven settings appear on one line, flags as booleans and numbers
  // unquoted.
  EXPECT_EQ(out_,
            "{\"UserOverrideEnabled\":false,\"ReminderEnabled\":true,\"ExpireEnabled\":true,\"ReminderDelay\":4,"
            "\"ReminderFrequency\":6,\"ExpireAfter\":60,\"ExpireWarnBuffer\":10}\n");
}

TEST_F(VlrAccountSettingsTest, SettingsTheServiceLeavesOutShowTheirDefaults) {
  // "true" is not the service's spelling of a set flag; no ExpireAfter leaves 120 days.
  sim_->SetAccountSettings("1001", {{"ReminderEnabled", "true"}, {"ReminderDelay", "5"}}, {},
                           vlrtest::SimSettingsBase::Empty);
  // The credentials come from the environment instead of options.
  ASSERT_EQ(Vlr("", "VLR_EMAIL=ann@example.com VLR_PASSWORD='s3cret pass'"), 0) << err_;
  // The lowercase "true" reads as False. Missing UserOverrideEnabled and ExpireEnabled read True,
  // the missing numbers read 0, and ExpireAfter reads 120.
  EXPECT_EQ(out_,
            "UserOverrideEnabled: True\nReminderEnabled: False\nExpireEnabled: True\nReminderDelay: 5\n"
            "ReminderFrequency: 0\nExpireAfter: 120\nExpireWarnBuffer: 0\n");
}

TEST_F(VlrAccountSettingsTest, FailuresExitWithTheirStatus) {
  // Rejected credentials exit with 3.
  EXPECT_EQ(Vlr("--email ann@example.com --password wrong"), 3);
  EXPECT_NE(err_.find("Your user credentials were rejected by Attestra."), std::string::npos) << err_;

  sim_->InjectDelay(0);  // the login passes; the settings request meets the fault
  sim_->InjectFault("soap:Server", "Settings are being migrated.");
  // A service fault exits with 4 and prints the fault's text after the verb's name, with nothing
  // on stdout.
  EXPECT_EQ(Vlr(kLogin), 4);
  EXPECT_NE(err_.find("vlr account-settings: Settings are being migrated."), std::string::npos) << err_;
  EXPECT_EQ(out_, "");

  // Missing credentials, an incomplete login and an unknown option each exit with 2. --help exits
  // with 0 and prints usage on stdout.
  EXPECT_EQ(Vlr(""), 2);
  EXPECT_NE(err_.find("no credentials"), std::string::npos) << err_;
  EXPECT_EQ(Vlr("--email ann@example.com"), 2);
  EXPECT_EQ(Vlr("--bogus"), 2);
  EXPECT_EQ(Vlr("--help"), 0);
  EXPECT_NE(out_.find("usage: vlr account-settings"), std::string::npos);
}

}  // namespace
