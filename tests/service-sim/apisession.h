#pragma once
// The process's one protocol object logged in to the simulator as `account` and connected to
// its API endpoint, as the add-in is before its requests (tests of operations and dialogs that
// run them). Header only: it needs the operations, which the simulator's fixture does not link.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/config.h"
#include "foundation/credentials.h"
#include "operations/protocol.h"
#include "tests/service-sim/simprocess.h"

namespace vlrtest {

// The credentials the login filled in; `endpoint` gets the API's address. A failure fails the
// test (check HasFatalFailure).
inline CCredentials ConnectApi(const SimAccount& account, std::string* endpoint = nullptr) {
  SetTheProtocol(std::make_unique<CProtocol>());
  CCredentials record;
  record.email = account.email;
  record.password = account.password;
  EXPECT_EQ(TheProtocol()->Login(record), S_OK) << TheProtocol()->LastLoginDetail();
  TheProtocol()->Disconnect();
  std::string api;
  EXPECT_EQ(CConfig().GetServiceUrl(api), S_OK);
  EXPECT_EQ(TheProtocol()->Connect(api), S_OK);
  if (endpoint) *endpoint = api;
  return record;
}

}  // namespace vlrtest
