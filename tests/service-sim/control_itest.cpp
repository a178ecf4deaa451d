// Every injection of the control interface, observed by real clients (raw sockets, httplib,
// curl) against the real simulator.
#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/service-sim/simjson.h"
#include "tests/service-sim/simprocess.h"
#include "tests/service-sim/simsoap.h"
#include "tests/support/testenv.h"
#include "wire/servicenames.h"

namespace {

using vlrtest::SimResponse;
namespace soap = vlrtest::simsoap;

// The login is posted to the credential service's path. Its SOAPAction is the quoted namespace
// followed by /Login.
const std::string kLoginPath = std::string("/") + attestra::kCredentialPath;
const std::string kLoginAction = std::string("\"") + attestra::kCredentialNamespace + "/Login\"";

// contentLength stays npos when the reply has no Content-Length header, which tells a missing
// header apart from a zero one.
struct RawAnswer {
  std::string statusLine;
  std::string head;
  std::string body;
  size_t contentLength = std::string::npos;
};

// The head and body are split at the first blank line. If there is none, as with the empty text of
// a dropped connection, every field stays empty. The header name must match this exact case and
// spacing, and stoul stops at the CR that ends the value.
RawAnswer SplitAnswer(const std::string& raw) {
  RawAnswer a;
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  a.head = raw.substr(0, end + 2);
  a.body = raw.substr(end + 4);
  a.statusLine = a.head.substr(0, a.head.find("\r\n"));
  size_t cl = a.head.find("Content-Length: ");
  if (cl != std::string::npos) a.contentLength = std::stoul(a.head.substr(cl + 16));
  return a;
}

class SimControl : public vlrtest::HomeTest {
 protected:
  std::string LoginBody() const { return soap::LoginEnvelope("ann@example.com", "secret"); }

  SimResponse Login() { return sim_.Post(kLoginPath, LoginBody(), {{"SOAPAction", kLoginAction}}); }

  // The whole request is written by hand so that the raw reply bytes can be inspected.
  // Content-Length is the real body length, so any shortfall in the reply comes from the server.
  std::string RawLogin() const {
    std::string body = LoginBody();
    return "POST " + kLoginPath + " HTTP/1.1\r\nHost: " + sim_.HostPort() +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: " + kLoginAction +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

  static void ExpectLoggedIn(const SimResponse& r, const char* when) {
    EXPECT_EQ(r.status, 200) << when << ": " << r.error;
    EXPECT_EQ(soap::ElementText(r.body, "Success"), "true") << when;
  }

  // The default options leave the control interface on. IsOffWithoutTheFlag builds its own process
  // with control turned off.
  vlrtest::SimProcess sim_{{.accounts = {{"ann@example.com", "secret", "1001", "Acme", "u-ann"}}}};
};

// With control off, every control endpoint answers 403 and the helper throws, but ordinary logins
// still work.
TEST_F(SimControl, IsOffWithoutTheFlag) {
  vlrtest::SimProcess closed({.control = false, .accounts = {{"ann@example.com", "secret", "1001", "Acme", "u"}}});
  EXPECT_EQ(closed.Get("/_control/requests").status, 403);
  EXPECT_EQ(closed.Post("/_control/inject", "mode=drop", {{"Content-Type", "application/x-www-form-urlencoded"}}).status, 403);
  EXPECT_EQ(closed.Post("/_control/reset", "").status, 403);
  EXPECT_THROW(closed.InjectStatus(503), std::runtime_error);
  ExpectLoggedIn(closed.Post(kLoginPath, LoginBody(), {{"SOAPAction", kLoginAction}}), "nothing injected");
}

// InjectStatus(status, count, body) answers the next `count` service requests. The raw Inject form
// can also add a header, and it leaves the body empty when none is given.
TEST_F(SimControl, StatusAnswersTheNextRequestsThenServiceResumes) {
  sim_.InjectStatus(503, 2, "busy");
  for (int i = 0; i < 2; ++i) {
    SimResponse r = Login();
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "busy");
  }
  ExpectLoggedIn(Login(), "after two");

  sim_.Inject({{"mode", "status"}, {"status", "404"}, {"header", "Retry-After: 5"}});
  SimResponse r = Login();
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.Header("Retry-After"), "5");
  EXPECT_EQ(r.body, "");
}

// The body and content type are sent exactly as given. Without a status the reply is 200; the
// later call sets count 1 and status 500.
TEST_F(SimControl, BodyIsSentAsGiven) {
  sim_.InjectBody("Service temporarily unavailable", "text/plain");
  SimResponse text = Login();
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.Header("Content-Type"), "text/plain");
  EXPECT_EQ(text.body, "Service temporarily unavailable");

  const std::string noBody =
      "<?xml version=\"1.0\"?>\n<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
      "<soap:Header/>\n</soap:Envelope>\n";
  sim_.InjectBody(noBody, "text/xml; charset=utf-8", 1, 500);
  SimResponse xml = Login();
  EXPECT_EQ(xml.status, 500);
  EXPECT_EQ(xml.body, noBody);
}

// The fault text contains markup characters and comes back unchanged from ElementText, so escaping
// round-trips. A fault form without a string gets "Injected fault" and takes the status given.
TEST_F(SimControl, FaultCarriesTheGivenCodeAndString) {
  sim_.InjectFault("soap:Server", "Database <down> & out");
  SimResponse r = Login();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(soap::ElementText(r.body, "faultcode"), "soap:Server");
  EXPECT_EQ(soap::ElementText(r.body, "faultstring"), "Database <down> & out");
  EXPECT_NE(r.body.find("<soap:Body>\n<soap:Fault>"), std::string::npos);

  sim_.Inject({{"mode", "fault"}, {"status", "400"}});
  SimResponse defaults = Login();
  EXPECT_EQ(defaults.status, 400);
  EXPECT_EQ(soap::ElementText(defaults.body, "faultstring"), "Injected fault");
}

// Injections form a queue that is served in order: 404 once, the fault once, then 502 twice. The
// listing shows 2 remaining for the last entry before any login is sent.
TEST_F(SimControl, InjectionsApplyInTheOrderGiven) {
  sim_.InjectStatus(404);
  sim_.InjectFault("soap:Client", "second");
  sim_.InjectStatus(502, 2);
  EXPECT_NE(sim_.Get("/_control/injections").body.find("\"remaining\":2"), std::string::npos);
  EXPECT_EQ(Login().status, 404);
  EXPECT_EQ(soap::ElementText(Login().body, "faultstring"), "second");
  EXPECT_EQ(Login().status, 502);
  EXPECT_EQ(Login().status, 502);
  ExpectLoggedIn(Login(), "queue empty");
}

// Requests to unknown paths or with the wrong method get 404 or 405 and do not consume the
// injection, which is still there for the login.
TEST_F(SimControl, OnlyServiceRequestsTakeInjections) {
  sim_.InjectStatus(503);
  EXPECT_EQ(sim_.Post("/nowhere", "x").status, 404);
  EXPECT_EQ(sim_.Get(kLoginPath).status, 405);
  EXPECT_EQ(Login().status, 503);
}

// A 20000 ms delay against a one-second read timeout must leave the client without an answer. The
// 50 ms delay later lets the login through and leaves "injected delay" in the request record.
TEST_F(SimControl, DelayKeepsTheAnswerBack) {
  sim_.InjectDelay(20000);
  httplib::Client impatient("http://" + sim_.HostPort());
  impatient.set_read_timeout(1);
  httplib::Result r = impatient.Post(kLoginPath.c_str(), {{"SOAPAction", kLoginAction}}, LoginBody(), "text/xml");
  EXPECT_FALSE(r) << "answered within a second despite a 20 s delay";

  sim_.InjectDelay(50);
  ExpectLoggedIn(Login(), "short delay");
  EXPECT_NE(sim_.Get("/_control/requests?count=1").body.find("injected delay"), std::string::npos);
}

// InjectTruncate(count, bytes) keeps the full Content-Length but sends only `bytes` bytes of the
// body. With no arguments it sends half the body. httplib reports the short body as a failed
// request.
TEST_F(SimControl, TruncateAnnouncesTheFullLengthAndSendsLess) {
  const SimResponse reference = Login();
  ExpectLoggedIn(reference, "reference");
  const size_t full = reference.body.size();

  sim_.InjectTruncate(1, 10);
  RawAnswer cut = SplitAnswer(vlrtest::RawHttpExchange(sim_.Port(), RawLogin()));
  EXPECT_EQ(cut.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(cut.contentLength, full);
  EXPECT_EQ(cut.body, reference.body.substr(0, 10));

  sim_.InjectTruncate();
  RawAnswer half = SplitAnswer(vlrtest::RawHttpExchange(sim_.Port(), RawLogin()));
  EXPECT_EQ(half.contentLength, full);
  EXPECT_EQ(half.body.size(), full / 2);

  sim_.InjectTruncate();
  httplib::Client client("http://" + sim_.HostPort());
  EXPECT_FALSE(client.Post(kLoginPath.c_str(), LoginBody(), "text/xml"));
}

// InjectDrop(2) closes the connection without answering twice: the raw exchange reads nothing, and
// SimProcess reports status 0 with an error. The third request is served normally.
TEST_F(SimControl, DropClosesWithoutAnAnswer) {
  sim_.InjectDrop(2);
  EXPECT_EQ(vlrtest::RawHttpExchange(sim_.Port(), RawLogin()), "");
  SimResponse r = Login();
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());
  ExpectLoggedIn(Login(), "after the drops");
}

// Without the process flag the dropped request is never handled, so its nonce is still fresh when
// it is sent again. With process=1 it is handled before the drop, so sending it again is a replay.
TEST_F(SimControl, ProcessLetsTheRequestTakeEffectBeforeTheAnswerIsReplaced) {
  soap::Security ann{.email = "ann@example.com", .password = "secret", .accountId = "1001"};
  const std::string api = std::string("/") + attestra::kApiPath;
  std::string first = soap::ApiEnvelope("NoSuchOperation", "", ann);
  sim_.InjectDrop();
  EXPECT_EQ(sim_.Post(api, first).status, 0);
  // Not handled: its nonce is still fresh.
  EXPECT_NE(soap::ElementText(sim_.Post(api, first).body, "faultstring").find("Unknown operation"), std::string::npos);

  std::string second = soap::ApiEnvelope("NoSuchOperation", "", ann);
  sim_.Inject({{"mode", "drop"}, {"process", "1"}});
  EXPECT_EQ(sim_.Post(api, second).status, 0);
  // Handled before the drop: its nonce is spent.
  EXPECT_NE(soap::ElementText(sim_.Post(api, second).body, "faultstring").find("replay"), std::string::npos);
}

// The proxy mode answers 407 with a Basic challenge for the realm until a request carries the
// configured credentials, and ends after the first one that does. With no arguments, a request
// with any Basic credentials gets past the challenge. The queued 502 waits behind the challenge
// and is served only to that request.
TEST_F(SimControl, ProxyAuthAsksUntilCredentialsCome) {
  sim_.RequireProxyAuth("sim-proxy", "user", "pass");
  for (const char* credentials : {"", "Basic dXNlcjp3cm9uZw=="}) {  // none, then user:wrong
    vlrtest::SimHeaders h = {{"SOAPAction", kLoginAction}};
    if (*credentials) h.emplace_back("Proxy-Authorization", credentials);
    SimResponse r = sim_.Post(kLoginPath, LoginBody(), h);
    EXPECT_EQ(r.status, 407) << credentials;
    EXPECT_EQ(r.Header("Proxy-Authenticate"), "Basic realm=\"sim-proxy\"");
  }
  ExpectLoggedIn(sim_.Post(kLoginPath, LoginBody(), {{"SOAPAction", kLoginAction}, {"Proxy-Authorization", "Basic dXNlcjpwYXNz"}}),
                 "user:pass");
  ExpectLoggedIn(Login(), "mode ended");

  sim_.RequireProxyAuth();
  sim_.InjectStatus(502);  // waits behind the proxy challenge
  EXPECT_EQ(Login().status, 407);
  EXPECT_EQ(sim_.Post(kLoginPath, LoginBody(), {{"Proxy-Authorization", "Basic anything"}}).status, 502);
}

// --proxy-anyauth makes curl first send the request without credentials and answer the 407 only
// then. The record therefore holds two requests, newest first at index 0. The target is the whole
// credential URL, as a proxy request names it.
TEST_F(SimControl, CurlAnswersTheChallengeAsAProxyClient) {
  sim_.RequireProxyAuth("sim-proxy", "user", "pass");
  std::string file = home_.Tmp() + "/login.xml";
  vlrtest::WriteFile(file, LoginBody());
  std::string out, err;
  int rc = vlrtest::RunCommand("curl -sS --noproxy '' -x http://" + sim_.HostPort() +
                                   " --proxy-anyauth --proxy-user user:pass -H 'Content-Type: text/xml; charset=utf-8'"
                                   " -H 'SOAPAction: " + kLoginAction + "' --data-binary @" + file + " " +
                                   sim_.CredentialUrl(),
                               &out, &err);
  EXPECT_EQ(rc, 0) << err;
  EXPECT_EQ(soap::ElementText(out, "Success"), "true") << out;
  auto seen = sim_.Requests(2);
  EXPECT_EQ(seen[1].Header("Proxy-Authorization"), "");
  EXPECT_EQ(seen[0].Header("Proxy-Authorization"), "Basic dXNlcjpwYXNz");
  EXPECT_EQ(seen[0].target, sim_.CredentialUrl());  // a proxy request names the whole URL
}

// Request(0) is the newest record. Header lookup ignores case, as "content-type" shows. The second
// post is answered by the injected 503, and the JSON listing records that status with its note.
TEST_F(SimControl, RecordsRequestsAsReceived) {
  const std::string body = LoginBody();
  sim_.Post(kLoginPath, body, {{"SOAPAction", kLoginAction}, {"X-Trace", "abc"}});
  sim_.InjectStatus(503);
  sim_.Post("/api/3.0/api.asmx?x=1", "<other/>", {{"Content-Type", "text/plain"}});

  vlrtest::SimRequest newest = sim_.Request(0);
  EXPECT_EQ(newest.method, "POST");
  EXPECT_EQ(newest.target, "/api/3.0/api.asmx?x=1");
  EXPECT_EQ(newest.body, "<other/>");
  EXPECT_EQ(newest.Header("content-type"), "text/plain");

  vlrtest::SimRequest login = sim_.Request(1);
  EXPECT_EQ(login.target, kLoginPath);
  EXPECT_EQ(login.body, body);
  EXPECT_EQ(login.Header("SOAPAction"), kLoginAction);
  EXPECT_EQ(login.Header("X-Trace"), "abc");
  EXPECT_EQ(login.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(login.Header("REMOTE_ADDR"), "");  // the library's own notes are not headers

  std::string json = sim_.Get("/_control/requests?count=2").body;
  EXPECT_NE(json.find("\"target\":\"/api/3.0/api.asmx?x=1\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"status\":503,\"note\":\"injected status 503\""), std::string::npos) << json;
  EXPECT_NE(json.find("[\"X-Trace\",\"abc\"]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"body_size\":" + std::to_string(body.size())), std::string::npos);
}

// 40 posts leave the newest 32: index 0 is body "39" and index 31 is 39 - 31 = 8, while index 32
// throws. The spool directory holds exactly one .body file for each kept record.
TEST_F(SimControl, KeepsTheLast32Requests) {
  for (int i = 0; i < 40; ++i) sim_.Post("/nowhere/" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(sim_.Request(0).body, "39");
  EXPECT_EQ(sim_.Request(31).body, "8");
  EXPECT_THROW(sim_.Request(32), std::runtime_error);
  size_t bodies = 0;
  for (const auto& e : std::filesystem::directory_iterator(sim_.DataDir() + "/spool")) bodies += e.path().extension() == ".body";
  EXPECT_EQ(bodies, 32u);
}

// Reset drops both the record of requests and the remaining four 503s, so the next login succeeds.
TEST_F(SimControl, ResetEmptiesInjectionsAndRecords) {
  sim_.InjectStatus(503, 5);
  Login();
  sim_.Reset();
  EXPECT_THROW(sim_.Request(0), std::runtime_error);
  ExpectLoggedIn(Login(), "after reset");
}

// Each bad form gets 400 with a JSON error: an unknown mode, a status missing or out of range, a
// delay without a time, a drop count of 0, a header without a colon, and a realm that decodes to
// contain a double quote. The final login shows that none of them was queued.
TEST_F(SimControl, RefusesBadControlCalls) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"mode=nonsense", 400},
      {"mode=status", 400},
      {"mode=status&status=99", 400},
      {"mode=delay", 400},
      {"mode=drop&count=0", 400},
      {"mode=status&status=500&header=NoColon", 400},
      {"mode=proxy_auth&realm=a%22b", 400},
  };
  for (const auto& [form, status] : cases) {
    SimResponse r = sim_.Post("/_control/inject", form, {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(r.status, status) << form << " " << r.body;
    EXPECT_NE(r.body.find("\"error\""), std::string::npos) << form;
  }
  EXPECT_EQ(sim_.Get("/_control/nothing").status, 404);
  EXPECT_EQ(sim_.Get("/_control/request?index=0&part=all").status, 400);
  ExpectLoggedIn(Login(), "nothing was queued");
}

// A template that cannot be kept is refused whole: nothing of it is listed afterwards.
TEST_F(SimControl, RefusesTemplatesItCannotKeep) {
  // Missing name, missing account, an unclosed element, PDFBytes that are not Base64, and an id
  // that climbs out of its directory are each refused with 400.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no name", "account_id=1001&envelope=%3CSubject%3Ex%3C%2FSubject%3E"},
      {"no account", "name=T&envelope="},
      {"not well formed", "account_id=1001&name=T&envelope=%3CSubject%3Ex"},
      {"a document that is not Base64", "account_id=1001&name=T&envelope=%3CDocuments%3E%3CDocument%3E%3CPDFBytes%3E*%2A*%3C%2FPDFBytes%3E%3C%2FDocument%3E%3C%2FDocuments%3E"},
      {"a path for an id", "account_id=1001&name=T&template_id=..%2Fx&envelope="},
  };
  for (const auto& [what, form] : cases) {
    SimResponse r = sim_.Post("/_control/template", form, {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(r.status, 400) << what << " " << r.body;
  }
  // After all the refusals, account 1001 lists no templates, so none was stored in part.
  EXPECT_EQ(vlrtest::JsonValue::Parse(sim_.Get("/_control/templates?account_id=1001").body)["templates"].Items().size(), 0u);
}

// Bodies over 16 KiB are cut in the log with a note of how many bytes are left: 100000 - 16384 =
// 83616. The log staying under 60000 bytes shows that the large body was not written in full.
TEST_F(SimControl, LogsRequestsAndAnswersWithBigBodiesCutAndPasswordsMasked) {
  sim_.InjectFault("soap:Server", "logged fault");
  Login();
  sim_.Post("/nowhere", std::string(100000, 'x'));
  std::string log = sim_.LogText();
  EXPECT_NE(log.find("POST " + kLoginPath + " HTTP/1.1"), std::string::npos);
  EXPECT_NE(log.find("SOAPAction: " + kLoginAction), std::string::npos);
  // The password is masked: the log is read by people and tools.
  EXPECT_NE(log.find("<m:Password>********</m:Password>"), std::string::npos);
  EXPECT_EQ(log.find("secret</m:Password>"), std::string::npos);
  EXPECT_NE(log.find("answer 500 (injected fault 500)"), std::string::npos) << log;
  EXPECT_NE(log.find("logged fault"), std::string::npos);
  EXPECT_NE(log.find("[... " + std::to_string(100000 - 16 * 1024) + " more bytes]"), std::string::npos);
  EXPECT_LT(log.size(), 60000u);
}

}  // namespace
