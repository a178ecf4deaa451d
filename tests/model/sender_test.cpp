// Who sends: the address normalised, the identity from the setting or the mail system, kept.
#include "model/sender.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/config.h"
#include "tests/support/testenv.h"

namespace {

class SenderTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override {
    ForgetIdentity();
    SetCurrentUserLookup(nullptr);
  }
  void TearDown() override {
    ForgetIdentity();
    SetCurrentUserLookup(nullptr);
  }
};

TEST_F(SenderTest, AddressesAreNormalised) {
  const struct {
    const char* in;
    const char* out;  // nullptr: cannot be normalised
  } cases[] = {
      {"Jane Doe <Jane.Doe@Example.COM>", "jane.doe@example.com"},
      {"  plain@example.com ", "plain@example.com"},
      {"[SMTP:Box@Example.com]", "smtp:box@example.com"},
      {"(x@y.z) <other@y.z>", "x@y.z"},             // round brackets come before angle ones
      {"Jane (Sales) <jane@example.com>", "jane@example.com"},  // a name's brackets hold no address
      {"<open@example.com", "open@example.com"},    // no closing bracket
      {"No Address", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string address = c.in;
    const HRESULT hr = NormalizeSmtpAddr(address);
    if (!c.out) {
      EXPECT_TRUE(FAILED(hr)) << c.in;
      continue;
    }
    EXPECT_EQ(hr, S_OK) << c.in;
    EXPECT_EQ(address, c.out) << c.in;
  }
}

TEST_F(SenderTest, TheIdentityComesFromTheSettingOrTheMailSystemAndIsKept) {
  std::string name, address;
  EXPECT_TRUE(FAILED(IdentifyUser(name, address)));  // neither is there

  int asked = 0;
  SetCurrentUserLookup([&](std::string& n, std::string& a) {
    ++asked;
    n = "Mail User";
    a = "Mail User <Mail.User@Example.org>";
    return S_OK;
  });
  ASSERT_EQ(IdentifyUser(name, address), S_OK);
  EXPECT_EQ(name, "Mail User");
  EXPECT_EQ(address, "mail.user@example.org");
  ASSERT_EQ(IdentifyUser(name, address), S_OK);
  EXPECT_EQ(asked, 1);  // kept for the life of the process

  // The setting gives the address; the name is its display part, else the mail user's.
  ForgetIdentity();
  CConfig().SetIdentity("Set@Example.net");
  ASSERT_EQ(IdentifyUser(name, address), S_OK);
  EXPECT_EQ(address, "set@example.net");
  EXPECT_EQ(name, "Mail User");
  EXPECT_EQ(asked, 2);

  ForgetIdentity();
  CConfig().SetIdentity("\"Set Person\" <Set@Example.net>");
  ASSERT_EQ(IdentifyUser(name, address), S_OK);
  EXPECT_EQ(address, "set@example.net");
  EXPECT_EQ(name, "Set Person");
  EXPECT_EQ(asked, 2);

  // Without a mail user to ask, a bare address names nobody.
  ForgetIdentity();
  SetCurrentUserLookup(nullptr);
  CConfig().SetIdentity("Set@Example.net");
  ASSERT_EQ(IdentifyUser(name, address), S_OK);
  EXPECT_EQ(name, "");

  ForgetIdentity();
  CConfig().SetIdentity("not an address");
  EXPECT_TRUE(FAILED(IdentifyUser(name, address)));
}

}  // namespace
