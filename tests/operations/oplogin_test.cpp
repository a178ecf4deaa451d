// The login operation's request and its reading of the service's answers.
#include "operations/oplogin.h"

#include <gtest/gtest.h>

#include "tests/operations/answerreader.h"
#include "tests/support/testenv.h"

namespace {

struct LoginReader : optest::AnswerReader<OpLogin> {
  LoginReader() : AnswerReader("https://api.example.test/API/3.0/Credential.asmx") {
    Credentials().email = "ann@example.com";
    Credentials().password = "secret";
  }
};

class OpLoginTest : public vlrtest::HomeTest {};

TEST_F(OpLoginTest, RequestCarriesTheLoginNameAndTheEscapedPassword) {
  OpLogin op("https://api.example.test/API/3.0/Credential.asmx");
  op.Credentials().email = "ann@example.com";
  op.Credentials().password = "p&ss<w\xE2\x80\x99rd";
  ASSERT_TRUE(op.PrepareData());
  EXPECT_FALSE(op.BodyFromFile());
  EXPECT_EQ(op.RequestBody(), vlrtest::ReadFile(std::string(VLR_TEST_DATA_DIR) + "/login-request.xml"));
  EXPECT_FALSE(op.ResponseFilePath().empty());
  EXPECT_EQ(op.Kind(), "OpLogin");
  EXPECT_STREQ(op.ProgressText(0), "Preparing Data");
  EXPECT_STREQ(op.ProgressText(5), "User Logged In");
}

TEST_F(OpLoginTest, EmptyEmailOrPasswordFailsTheFirstStage) {
  for (const auto& [email, password] : {std::pair{"", "secret"}, {"ann@example.com", ""}}) {
    OpLogin op("https://api.example.test/API/3.0/Credential.asmx");
    op.Credentials().email = email;
    op.Credentials().password = password;
    EXPECT_FALSE(op.Run(nullptr, 0, 0));
    EXPECT_EQ(op.ResultCode(), E_FAIL);
    EXPECT_EQ(op.FaultString(), "");
  }
}

// What each answer makes of the login: the account taken, or why none.
TEST_F(OpLoginTest, TheAnswersAccountOrWhyThereIsNone) {
  constexpr HRESULT kFailure = E_FAIL;  // any result but success and a refusal
  const struct {
    const char* what;
    const char* file;
    HRESULT code;
    const char* fault;
    const char* accountId;
    const char* accountName;
  } cases[] = {
      {"the last account with the login's e-mail wins", "login-three-accounts.xml", S_OK, "", "1003", "Third"},
      {"an e-mail in another letter case is none", "login-case-differs.xml", E_ACCESSDENIED,
       "No Attestra account was found for the e-mail address ann@example.com.", "", ""},
      // Refused credentials say nothing: the dialog shows its own text.
      {"refused credentials", "login-refused.xml", E_ACCESSDENIED, "", "", ""},
      // One broken entry after the matching account does not cost the login.
      {"an unreadable account is passed over", "login-last-without-email.xml", S_OK, "", "1001", "Acme Legal"},
      // The matching account without its ids is an answer that cannot be used, not a refusal.
      {"the match without its ids", "login-match-unreadable.xml", kFailure,
       "The service's answer names the account of ann@example.com without a readable AccountID or AccountName.", "",
       ""},
      {"a fault", "login-fault.xml", kFailure, "The integrator key is not valid.", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoginReader op;
    EXPECT_EQ(op.ReadFile(c.file), c.code == S_OK);
    if (c.code == kFailure) {
      EXPECT_NE(op.ResultCode(), S_OK);
      EXPECT_NE(op.ResultCode(), E_ACCESSDENIED);
    } else {
      EXPECT_EQ(op.ResultCode(), c.code);
    }
    EXPECT_EQ(op.FaultString(), c.fault);
    EXPECT_EQ(op.Credentials().accountId, c.accountId);
    if (c.code == S_OK) {
      EXPECT_EQ(op.Credentials().accountName, c.accountName);
    }
  }
  LoginReader third;
  third.ReadFile("login-three-accounts.xml");
  EXPECT_EQ(third.Credentials().userId, "u-3");
  LoginReader fault;
  fault.ReadFile("login-fault.xml");
  EXPECT_EQ(fault.FaultCode(), "soap:Client");
}

}  // namespace
