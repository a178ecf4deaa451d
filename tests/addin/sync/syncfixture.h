#pragma once
// A home with the simulator, the default profile, "Outlook.Application" and the process's
// protocol logged in as Ann and connected to the API: what the sync dialogs run against.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/credentials.h"
#include "operations/protocol.h"
#include "tests/platform/outlook/outlooktest.h"
#include "tests/service-sim/simhome.h"

namespace synctest {

class SyncServiceTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({vlrtest::kAnn});
    ASSERT_EQ(outlook::CreateProfile(""), S_OK);
    ASSERT_EQ(outlook::RegisterStandIn(16), S_OK);
    ASSERT_EQ(com::CreateInstance("Outlook.Application", app_), S_OK);
    ns_ = outlooktest::OutlookTest::Call(app_, "GetNamespace", {com::Variant("MAPI")});
    credentials_.email = vlrtest::kAnn.email;
    credentials_.password = vlrtest::kAnn.password;
    SetTheProtocol(std::make_unique<CProtocol>());
    ASSERT_EQ(TheProtocol()->Login(credentials_), S_OK);
    TheProtocol()->Disconnect();
    ASSERT_EQ(CWebService::FireUpProtocol(), S_OK);
  }
  void TearDown() override {
    SetTheProtocol(nullptr);
    ns_.Reset();
    if (app_) CDispatcher::CallMethod(app_.Get(), "Quit");
    app_.Reset();
    outlook::RevokeStandIn();
  }

  com::ComPtr<IDispatch> app_, ns_;
  CCredentials credentials_;
};

}  // namespace synctest
