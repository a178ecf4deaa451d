// vlr login as a whole process against the real attestra-sim.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/credentials.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/testenv.h"

namespace {

const std::string kVlr = VLR_BIN_DIR "/vlr";
using vlrtest::kAnn;
const char* const kAnnOut = "AccountID: 1001\nAccountName: Acme Legal\nUserID: u-ann\n";

class VlrLoginTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override { StartSim({kAnn}); }
  int Vlr(const std::string& args, const std::string& env = "") { return SimHomeTest::Vlr("login " + args, env); }
};

TEST_F(VlrLoginTest, PrintsTheAccountOfTheGivenCredentials) {
  ASSERT_EQ(Vlr("--email ann@example.com --password 's3cret pass'"), 0) << err_;
  EXPECT_EQ(out_, kAnnOut);
  EXPECT_EQ(err_, "");
  ASSERT_EQ(Vlr("--json --email ann@example.com --password 's3cret pass'"), 0) << err_;
  EXPECT_EQ(out_, "{\"account_id\":\"1001\",\"account_name\":\"Acme Legal\",\"user_id\":\"u-ann\"}\n");
}

// Runs vlr on a pseudo-terminal, as a person at a terminal would: once `prompt` shows (when
// given), `typed` is typed. Returns everything the terminal showed; `status` gets the exit status.
std::string OnTerminal(const std::vector<std::string>& args, const std::string& prompt, const std::string& typed,
                       int& status) {
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return "forkpty failed";
  if (child == 0) {
    ::unsetenv("VLR_EMAIL");
    ::unsetenv("VLR_PASSWORD");
    std::vector<char*> argv{const_cast<char*>(VLR_BIN_DIR "/vlr")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string seen;
  bool reaped = false;
  auto readUntil = [&](const std::string& text) {
    for (int i = 0; i < 200 && (text.empty() || seen.find(text) == std::string::npos); ++i) {
      pollfd p{terminal, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buffer[256];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;  // the program ended and the terminal closed
        seen.append(buffer, static_cast<std::size_t>(n));
      } else if (text.empty() && ::waitpid(child, &status, WNOHANG) == child) {
        reaped = true;
        return true;
      }
    }
    return !text.empty() && seen.find(text) != std::string::npos;
  };
  if (!prompt.empty() && readUntil(prompt))
    if (::write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) seen += "[not typed]";
  readUntil("");
  if (!reaped && ::waitpid(child, &status, WNOHANG) == 0) {
    for (int i = 0; i < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++i) ::usleep(50000);
    ::kill(child, SIGKILL);  // never left waiting at a prompt nobody answers
    ::waitpid(child, &status, 0);
  }
  ::close(terminal);
  return seen;
}

// On a terminal an address without a password asks for it, without showing what is typed.
TEST_F(VlrLoginTest, AsksForThePasswordOnATerminalWithoutEchoingIt) {
  int status = -1;
  const std::string seen = OnTerminal({"login", "--email", "ann@example.com"}, "Password for ann@example.com: ",
                                      "s3cret pass\n", status);
  EXPECT_NE(seen.find("AccountID"), std::string::npos) << seen;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_EQ(seen.find("s3cret"), std::string::npos) << "the password was shown: " << seen;
}

// A login that takes more than a second says it waits; a quick one says nothing of the kind,
// and a tiny send shows no progress line.
TEST_F(VlrLoginTest, ASlowLoginSaysItWaitsAndATinySendShowsNoProgress) {
  int status = -1;
  sim_->InjectDelay(1500);
  std::string seen = OnTerminal({"login", "--email", "ann@example.com", "--password", "s3cret pass"}, "", "", status);
  EXPECT_NE(seen.find("Logging in at " + sim_->HostPort() + ": waiting for the service..."), std::string::npos) << seen;
  EXPECT_NE(seen.find("AccountID"), std::string::npos) << seen;
  const std::string pdf = home_.Root() + "/tiny.pdf";
  vlrtest::WriteFile(pdf, "%PDF-1.4\n%%EOF\n");
  seen = OnTerminal({"send", "--email", "ann@example.com", "--password", "s3cret pass", "--to",
                     "Bob Baker <bob@example.com>", pdf},
                    "", "", status);
  EXPECT_NE(seen.find("EnvelopeID: "), std::string::npos) << seen;
  EXPECT_EQ(seen.find("waiting"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Sending:"), std::string::npos) << "a blink needs no progress line: " << seen;
}

TEST_F(VlrLoginTest, TakesTheEnvironmentThenTheStoredCredentials) {
  EXPECT_EQ(Vlr("", "VLR_EMAIL=ann@example.com VLR_PASSWORD='s3cret pass'"), 0) << err_;
  EXPECT_EQ(out_, kAnnOut);

  // Nothing stored yet, nothing given.
  EXPECT_EQ(Vlr(""), 2);
  EXPECT_NE(err_.find("no credentials"), std::string::npos);

  // A failed login stores nothing, even when asked to.
  EXPECT_EQ(Vlr("--email ann@example.com --password wrong --remember"), 3);
  EXPECT_EQ(Vlr(""), 2);

  ASSERT_EQ(Vlr("--email ann@example.com --password 's3cret pass' --remember"), 0) << err_;
  CCredentials stored;
  ASSERT_EQ(CConfig().GetCredentials(stored), S_OK);
  EXPECT_EQ(stored.email, "ann@example.com");
  EXPECT_EQ(stored.password, "s3cret pass");
  EXPECT_EQ(Vlr(""), 0) << err_;
  EXPECT_EQ(out_, kAnnOut);

  // The environment goes before what is stored.
  EXPECT_EQ(Vlr("", "VLR_EMAIL=ann@example.com VLR_PASSWORD=wrong"), 3);
}

// An answer whose matching account cannot be read is no refusal of the credentials.
TEST_F(VlrLoginTest, AnUnreadableAccountExitsWithFour) {
  sim_->InjectBody(vlrtest::ReadFile(std::string(VLR_TEST_DATA_DIR) + "/../../operations/data/login-match-unreadable.xml"));
  EXPECT_EQ(Vlr("--email ann@example.com --password 's3cret pass'"), 4);
  EXPECT_NE(err_.find("without a readable AccountID or AccountName"), std::string::npos) << err_;
}

TEST_F(VlrLoginTest, RejectedCredentialsExitWithThree) {
  EXPECT_EQ(Vlr("--email ann@example.com --password wrong"), 3);
  EXPECT_EQ(out_, "");
  EXPECT_NE(err_.find("Your user credentials were rejected by Attestra."), std::string::npos) << err_;

  // The service matches the address in any letter case; the login takes only its exact form.
  EXPECT_EQ(Vlr("--email Ann@Example.com --password 's3cret pass'"), 3);
  EXPECT_NE(err_.find("No Attestra account was found for the e-mail address Ann@Example.com."), std::string::npos)
      << err_;
}

TEST_F(VlrLoginTest, AServiceThatAnswersWronglyExitsWithFour) {
  sim_->InjectFault("soap:Server", "The service is down for maintenance.");
  EXPECT_EQ(Vlr("--email ann@example.com --password 's3cret pass'"), 4);
  EXPECT_NE(err_.find("The service is down for maintenance."), std::string::npos) << err_;

  sim_->InjectStatus(404);
  EXPECT_EQ(Vlr("--email ann@example.com --password 's3cret pass'"), 4);
  EXPECT_NE(err_.find("HTTP status 404"), std::string::npos) << err_;
}

TEST_F(VlrLoginTest, AServiceThatCannotBeReachedExitsWithFour) {
  sim_->Stop();
  EXPECT_EQ(Vlr("--email ann@example.com --password 's3cret pass'"), 4);
  EXPECT_NE(err_.find("Your connection to the remote service has failed."), std::string::npos) << err_;
  EXPECT_NE(err_.find("onnect"), std::string::npos) << err_;  // the transport's own words
}

TEST_F(VlrLoginTest, LogsInOverHttpsWithTheNamedCertificate) {
  StartSim({kAnn}, true);
  ASSERT_EQ(Vlr("--email ann@example.com --password 's3cret pass'", "SSL_CERT_FILE=" + sim_->CertFile()), 0) << err_;
  EXPECT_EQ(out_, kAnnOut);
  EXPECT_EQ(Vlr("--email ann@example.com --password 's3cret pass'", "-u SSL_CERT_FILE -u CURL_CA_BUNDLE"), 4);
}

TEST_F(VlrLoginTest, UsageMistakesExitWithTwo) {
  EXPECT_EQ(Vlr("--help"), 0);
  EXPECT_NE(out_.find("usage: vlr login"), std::string::npos);
  EXPECT_EQ(Vlr("--email ann@example.com"), 2);
  EXPECT_EQ(Vlr("--bogus"), 2);
}

// An empty e-mail address or password is no credential at all: the service is never asked, so
// neither "rejected" (3) nor "unreachable" (4) would be true.
TEST_F(VlrLoginTest, EmptyCredentialsAreAUsageError) {
  const struct {
    const char* args;
    const char* env;
  } cases[] = {
      {"--email '' --password 's3cret pass'", ""},
      {"--email ann@example.com --password ''", ""},
      {"", "VLR_EMAIL= VLR_PASSWORD='s3cret pass'"},
      {"", "VLR_EMAIL=ann@example.com VLR_PASSWORD="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Vlr(c.args, c.env), 2) << c.args << " " << c.env << ": " << err_;
    EXPECT_EQ(out_, "") << c.args << " " << c.env;
  }
}

}  // namespace

namespace {

// Each mistake a person makes, its one line of what went wrong and what to do, and its exit
// status.
class MistakesTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override { StartSim({kAnn}); }
};

TEST_F(MistakesTest, EachMistakeSaysWhatWentWrongAndWhatToDo) {
  const std::string login = "login --email ann@example.com --password 's3cret pass'";
  const std::string host = sim_->HostPort();
  const struct {
    const char* what;
    std::string setup;  // vlr config set ... before, if any
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"a host that does not exist", "config set Host no-such-host.invalid:443", login, 4,
       "cannot reach no-such-host.invalid:443 (setting Host): the name is not known; check 'vlr config get Host'"},
      {"a port where nothing listens", "config set Host 127.0.0.1:1", login, 4,
       "cannot reach 127.0.0.1:1 (setting Host): nothing answers there"},
      {"TLS to a plain HTTP service", "config set SSL 1", login, 4,
       host + " does not speak TLS, yet the setting SSL asks for it: a plain HTTP service? ('vlr config set SSL 0')"},
      {"a wrong password", "", "login --email ann@example.com --password wrong", 3, "vlr login: "},
      {"a typo'd verb", "", "logn", 2, "vlr: unknown verb 'logn'; did you mean 'login'?"},
      {"a typo'd flag", "", "login --emial ann@example.com", 2, "vlr login: unexpected argument '--emial'"},
      {"a missing argument", "", "status", 2, "vlr status: "},
      {"a warning after the expiry", "", "send --expire-after 5 --expire-warn 5 /etc/hostname", 2,
       "vlr send: --expire-warn (5 days) must be at least a day shorter than --expire-after (5 days)"},
      {"a bad setting value", "", "config set Host https://api.example.test", 2,
       "vlr config: Host takes a name and a port, without a scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SimHomeTest::Vlr("config set Host " + host), 0);
    ASSERT_EQ(SimHomeTest::Vlr("config set SSL 0"), 0);
    if (!c.setup.empty()) {
      ASSERT_EQ(SimHomeTest::Vlr(c.setup), 0) << err_;
    }
    EXPECT_EQ(SimHomeTest::Vlr(c.args), c.status) << err_;
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
    EXPECT_LE(vlrtest::Lines(err_).size(), 3u) << "a mistake is a line, with at most the usage and where the rest is:\n" << err_;
  }
}

}  // namespace
