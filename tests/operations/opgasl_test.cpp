// The account-settings request, its reading of the service's answers, and the settings block.
#include "operations/opgasl.h"

#include <gtest/gtest.h>

#include "foundation/config.h"
#include "tests/operations/answerreader.h"
#include "tests/operations/opsenddoc_expect.h"
#include "tests/support/testenv.h"

namespace {

// The address every operation here is built with. The request test expects a SOAP action built
// from the Host key it sets instead, so the action does not depend on this address.
const char* const kUrl = "https://api.example.test/api/3.0/api.asmx";

CCredentials Ann() {
  CCredentials c;
  c.email = "ann@example.com";
  // The password holds a markup character, and the request must still match the expected request
  // file.
  c.password = "p<w";
  c.accountId = "1001";
  return c;
}

// Ties the answer reader to this file's address and account, so each reading starts from the same
// operation.
struct SettingsReader : optest::AnswerReader<OpGASL> {
  SettingsReader() : AnswerReader(kUrl, Ann()) {}
};

// The seven settings as plain ints. A whole record can then be checked in one EXPECT_EQ, and
// operator<< prints it on failure.
struct Values {
  int overrides, reminders, expirations, delay, freq, expires, warn;
};

// The aggregate is filled by position, so this order must follow the members of Values exactly,
// not the order of the settings block.
Values Of(const CAcctSets& s) {
  return {s.UserOverrides, s.Reminders, s.Expirations, s.RemindDelay, s.RemindFreq, s.ExpiresAfter,
          s.ExpireWarnBuffer};
}

// Every member is compared, so a record differing in any one setting fails the case.
bool operator==(const Values& a, const Values& b) {
  return a.overrides == b.overrides && a.reminders == b.reminders && a.expirations == b.expirations &&
         a.delay == b.delay && a.freq == b.freq && a.expires == b.expires && a.warn == b.warn;
}

// Prints the values comma-separated in member order. The first case's expectation prints as
// "0,1,0,3,-2,45,7".
std::ostream& operator<<(std::ostream& o, const Values& v) {
  return o << v.overrides << "," << v.reminders << "," << v.expirations << "," << v.delay << "," << v.freq << ","
           << v.expires << "," << v.warn;
}

class OpGASLTest : public vlrtest::HomeTest {};

TEST_F(OpGASLTest, RequestCarriesTheAccountIdInItsOwnSpelling) {
  CConfig().SetKey("Host", "sim.example.test:8443");
  CAcctSets settings;
  SettingsReader op;
  // The record has to be handed over before PrepareData, since the operation reads and writes
  // through this pointer.
  op.SetSettings(&settings);
  ASSERT_TRUE(op.PrepareData());
  EXPECT_FALSE(op.BodyFromFile());  // in memory: it holds the password
  EXPECT_TRUE(sendtest::MatchesExpected(op.RequestBody(), "opgasl_request.xml"));
  EXPECT_EQ(op.SoapAction(), "http://sim.example.test:8443/api/3.0/GetAccountSettingsList");
  EXPECT_EQ(op.Kind(), "OpGASL");
  EXPECT_STREQ(op.ProgressText(2), "Requesting Account Settings");
  EXPECT_STREQ(op.ProgressText(5), "Account Settings Received");
}

// No record was set. Run stops in its first stage with E_INVALIDARG and sends nothing.
TEST_F(OpGASLTest, WithoutARecordTheFirstStageFails) {
  OpGASL op(kUrl, Ann());
  EXPECT_FALSE(op.Run(nullptr, 0, 0));
  EXPECT_EQ(op.ResultCode(), E_INVALIDARG);
}

TEST_F(OpGASLTest, ReadsTheAnswers) {
  struct Case {
    const char* file;
    bool ok;
    Values values;
  };
  // The last three rows expect the values of a fresh CAcctSets, {1,0,1,0,0,120,0}: the defaults
  // the write test below shows. For these files the record ends as it began.
  const Case cases[] = {
      // Numbers read leniently, unknown settings ignored.
      {"opgasl_settings.xml", true, {0, 1, 0, 3, -2, 45, 7}},
      // "true" is not "True"; settings without a name or a value, or with a name in another
      // letter case, change nothing; a number without digits is 0.
      {"opgasl_partial.xml", true, {1, 0, 1, 0, 0, 120, 0}},
      // No result at all: the record keeps its values, and that is a success.
      {"opgasl_noresult.xml", true, {1, 0, 1, 0, 0, 120, 0}},
      {"opgasl_fault.xml", false, {1, 0, 1, 0, 0, 120, 0}},
  };
  for (const Case& c : cases) {
    // A fresh record and reader for each case, so one answer's values cannot leak into the next.
    CAcctSets settings;
    SettingsReader op;
    op.SetSettings(&settings);
    EXPECT_EQ(op.ReadFile(c.file), c.ok) << c.file;
    EXPECT_EQ(Of(settings), c.values) << c.file;
    // ResultCode is S_OK exactly when ReadFile succeeded, for all four files.
    EXPECT_EQ(op.ResultCode() == S_OK, c.ok) << c.file;
  }
  // The fault text is checked on a reader of its own after the loop.
  SettingsReader op;
  CAcctSets settings;
  op.SetSettings(&settings);
  op.ReadFile("opgasl_fault.xml");
  EXPECT_EQ(op.FaultString(), "Account 1001 not found");
}

// Write puts ExpiresAfter and ExpireWarnBuffer before RemindDelay and RemindFreq. This is not the
// member order of Values.
TEST_F(OpGASLTest, SettingsBlockInElementOrder) {
  CAcctSets fresh;
  CXMLIO out;
  ASSERT_TRUE(fresh.Write(out));
  EXPECT_EQ(out.Text(),
            "<AccountSettings>\n<UserOverrides>true</UserOverrides>\n<Reminders>false</Reminders>\n"
            "<Expirations>true</Expirations>\n<ExpiresAfter>120</ExpiresAfter>\n"
            "<ExpireWarnBuffer>0</ExpireWarnBuffer>\n<RemindDelay>0</RemindDelay>\n<RemindFreq>0</RemindFreq>\n"
            "</AccountSettings>\n");

  // Expirations keeps its default of 1, so it still writes as true. The 0/1 flags become
  // false/true, and RemindDelay's -3 is written with its sign.
  CAcctSets changed;
  changed.UserOverrides = 0;
  changed.Reminders = 1;
  changed.RemindDelay = -3;
  changed.RemindFreq = 14;
  changed.ExpiresAfter = 365;
  changed.ExpireWarnBuffer = 9;
  CAcctSets copy;
  // The text below is written from the copy, so it also shows that CopyFrom carries every one of
  // the seven settings.
  copy.CopyFrom(changed);
  CXMLIO second;
  ASSERT_TRUE(copy.Write(second));
  EXPECT_EQ(second.Text(),
            "<AccountSettings>\n<UserOverrides>false</UserOverrides>\n<Reminders>true</Reminders>\n"
            "<Expirations>true</Expirations>\n<ExpiresAfter>365</ExpiresAfter>\n"
            "<ExpireWarnBuffer>9</ExpireWarnBuffer>\n<RemindDelay>-3</RemindDelay>\n<RemindFreq>14</RemindFreq>\n"
            "</AccountSettings>\n");
}

}  // namespace
