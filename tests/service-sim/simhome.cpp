/*
 * Prepares a test home that talks to a freshly started simulator. The constructor clears proxy,
 * certificate and credential variables, StartSim launches the simulator and writes its address and
 * TLS choice into the home's config, and Vlr runs the vlr binary with its output captured for
 * ShowItem to parse.
 */
#include "tests/service-sim/simhome.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "foundation/config.h"

namespace vlrtest {

SimHomeTest::SimHomeTest() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "SSL_CERT_FILE",
                           "CURL_CA_BUNDLE", "VLR_EMAIL", "VLR_PASSWORD", "VLR_PROXY_USER", "VLR_PROXY_PASSWORD"})
    unsetenv(name);
}

void SimHomeTest::StartSim(std::vector<SimAccount> accounts, bool tls) {
  // Resetting first stops the old simulator before a new one is started.
  sim_.reset();
  sim_ = std::make_unique<SimProcess>(SimConfig{.tls = tls, .accounts = std::move(accounts)});
  CConfig config;
  config.SetKey("Host", sim_->HostPort());
  config.SetKey("SSL", tls ? 1L : 0L);
  if (tls) setenv("SSL_CERT_FILE", sim_->CertFile().c_str(), 1);
}

int SimHomeTest::Vlr(const std::string& args, const std::string& env) {
  out_.clear();
  err_.clear();
  return RunCommand("env -u http_proxy -u https_proxy -u all_proxy -u VLR_EMAIL -u VLR_PASSWORD " + env + " " +
                        VLR_BIN_DIR "/vlr " + args,
                    &out_, &err_);
}

std::map<std::string, std::string> SimHomeTest::ShowItem(const std::string& entryId) {
  EXPECT_EQ(Vlr("mail show " + entryId), 0) << err_;
  std::map<std::string, std::string> shown;
  for (const std::string& line : Lines(out_)) {
    const auto colon = line.find(": ");
    const std::string name = line.substr(0, colon);
    // A name seen again is joined with "|": two lines "Attachment: a.pdf" and "Attachment: b.pdf"
    // give "a.pdf|b.pdf".
    shown[name] += (shown.count(name) ? "|" : "") + line.substr(colon + 2);
  }
  return shown;
}

}  // namespace vlrtest
