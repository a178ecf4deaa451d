#pragma once
// A person's home for the mail client's tests: the simulator with Ann's account, her mail
// profile, her credentials stored (the send logs in without asking) and receipts not shown
// after a send (a test cannot look at them).
#include <gtest/gtest.h>

#include "foundation/config.h"
#include "foundation/credentials.h"
#include "platform/outlook/standin.h"
#include "tests/service-sim/simhome.h"

namespace mailtest {

class UserHomeTest : public vlrtest::SimHomeTest {
 protected:
  void PrepareHome() {
    StartSim({vlrtest::kAnn});
    ASSERT_EQ(outlook::CreateProfile(""), S_OK);
    CCredentials credentials;
    credentials.email = vlrtest::kAnn.email;
    credentials.password = vlrtest::kAnn.password;
    CConfig().SetCredentials(credentials);
    ASSERT_EQ(Vlr("config set ShowReceipt 0"), 0) << err_;
  }
};

}  // namespace mailtest
