#pragma once
// The fixture of tests that talk to the simulator as a user's programs do: a fresh home
// (vlrtest::HomeTest) whose "Host" and "SSL" settings point at a real attestra-sim, and no
// proxy or credentials from the test's own environment.
//
//   class MyTest : public vlrtest::SimHomeTest {
//     void SetUp() override { StartSim({kAnn}); }
//   };
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/service-sim/simprocess.h"
#include "tests/support/testenv.h"

namespace vlrtest {

class SimHomeTest : public HomeTest {
 protected:
  SimHomeTest();
  // Starts (or restarts) the simulator with these accounts, over HTTPS with `tls` (its
  // certificate then trusted through SSL_CERT_FILE), and points the home's settings at it.
  void StartSim(std::vector<SimAccount> accounts, bool tls = false);

  // Runs `vlr ARGS` as a whole process with a clean proxy and credential environment plus
  // `env` ("NAME=value ..."); its output lands in out_ and err_.
  int Vlr(const std::string& args, const std::string& env = {});
  // What 'vlr mail show ENTRYID' prints, by name; a name printed more than once (Attachment)
  // holds its values joined by "|". The test fails when the item cannot be shown.
  std::map<std::string, std::string> ShowItem(const std::string& entryId);

  std::unique_ptr<SimProcess> sim_;
  std::string out_, err_;
};

}  // namespace vlrtest
