#pragma once
// Starts the real attestra-sim for integration tests and talks to its control interface.
//
//   vlrtest::SimProcess sim({.accounts = {{"ann@example.com", "secret", "1001", "Acme", "u-1"}}});
//   // point the client's "Host" setting at sim.HostPort() (and "SSL" at 0, unless tls)
//   sim.InjectStatus(404);                 // the next service request gets a 404
//   ... run the operation under test ...
//   vlrtest::SimRequest seen = sim.Request();   // the newest request, as the service received it
//
// The simulator runs on 127.0.0.1 with a free port, its data folder is a fresh folder under
// $TMPDIR (vlrtest::TestHome sets it), and the control interface is on unless turned off.
// The destructor stops it (SIGTERM) and removes the data folder. Control calls throw
// std::runtime_error when the simulator refuses them. Link the target vlr_sim_fixture.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/service-sim/simenvelope.h"
#include "tests/service-sim/simtemplate.h"

namespace vlrtest {

struct SimAccount {
  std::string email{}, password{}, accountId{}, accountName{}, userId{};
};

// The account every test logs in with, unless it needs a second one (its password has a blank,
// so that quoting on command lines is tried too).
inline const SimAccount kAnn{"ann@example.com", "s3cret pass", "1001", "Acme Legal", "u-ann"};

// One entry of an account's address book.
struct SimAddressEntry {
  std::string id{}, email{}, userName{};
  bool shared = false, owner = true;
  std::string work{}, mobile{}, home{}, other{};
  friend bool operator==(const SimAddressEntry&, const SimAddressEntry&) = default;
};

struct SimConfig {
  int port = 0;          // 0: a free port
  bool tls = false;      // HTTPS only, with a generated certificate (CertFile())
  bool control = true;   // --control
  std::vector<SimAccount> accounts{};
  // A data folder to use (and keep) instead of a fresh one: a second simulator on the same
  // folder sees what the first one kept.
  std::string dataDir{};
};

// A recipient's signing link (GET /_control/signing_links).
struct SimSigningLink {
  std::string recipientId, userName, email, type, status, token, link;
};

using SimHeaders = std::vector<std::pair<std::string, std::string>>;
// Where SetAccountSettings starts from.
enum class SimSettingsBase { Current, Defaults, Empty };

// A request as the simulator received it.
struct SimRequest {
  std::string method, target;
  SimHeaders headers;
  std::string body;
  // The first header of that name (any letter case); empty when absent.
  std::string Header(std::string_view name) const;
};

// An answer the simulator gave; status 0 when there was none (`error` says why).
struct SimResponse {
  int status = 0;
  SimHeaders headers;
  std::string body;
  std::string error;
  std::string Header(std::string_view name) const;
};

class SimProcess {
 public:
  explicit SimProcess(SimConfig config = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }  // -1 once stopped
  std::string HostPort() const;       // "127.0.0.1:<port>", a value for the "Host" setting
  std::string BaseUrl() const;        // "http://127.0.0.1:<port>" (https with tls)
  std::string CredentialUrl() const;  // BaseUrl() + "/API/3.0/Credential.asmx"
  std::string ApiUrl() const;         // BaseUrl() + "/api/3.0/api.asmx"
  const std::string& DataDir() const { return dataDir_; }
  std::string CertFile() const;       // the certificate to trust (SSL_CERT_FILE), with tls
  std::string LogText() const;        // the simulator's traffic log
  bool Running();
  // SIGTERM and wait; the exit status (-1 when it did not exit normally). Idempotent.
  int Stop();

  // Injections for the next `count` service requests (see service-sim/control.h).
  void InjectStatus(int status, int count = 1, const std::string& body = {});
  void InjectBody(const std::string& body, const std::string& contentType = "text/xml; charset=utf-8",
                  int count = 1, int status = 200);
  void InjectFault(const std::string& faultcode, const std::string& faultstring, int count = 1);
  void InjectDelay(int ms, int count = 1);
  // Announces the full Content-Length, sends `bytes` (default: half) and closes.
  void InjectTruncate(int count = 1, long long bytes = -1);
  void InjectDrop(int count = 1);
  // 407 until a request carries Proxy-Authorization (matching user:password when given).
  void RequireProxyAuth(const std::string& realm = "attestra-sim", const std::string& user = {},
                        const std::string& password = {});
  // Any injection by its raw parameters.
  void Inject(const std::map<std::string, std::string>& params);

  void AddAccount(const SimAccount& account);
  // Empties injections, recorded requests and the nonce cache.
  void Reset();
  // The recorded requests (all but control calls), newest first (index 0); at most 32 are
  // kept. Throws when fewer were recorded.
  SimRequest Request(int index = 0);
  std::vector<SimRequest> Requests(int count);

  // What GetAccountSettingsList answers for the account. SetAccountSettings starts from `base`,
  // removes the names in `unset`, then changes or appends those in `set`; it returns the result.
  SimSettings AccountSettings(const std::string& accountId);
  SimSettings SetAccountSettings(const std::string& accountId, const SimSettings& set,
                                 const std::vector<std::string>& unset = {},
                                 SimSettingsBase base = SimSettingsBase::Current);

  // The envelopes the simulator keeps (of one account, or all), newest first.
  std::vector<std::string> EnvelopeIds(const std::string& accountId = {});
  // One envelope; throws when it is unknown.
  SimEnvelope Envelope(const std::string& envelopeId);
  std::string EnvelopeJson(const std::string& envelopeId);
  // The decoded bytes of the envelope's document at `index` (0: the first in the request).
  std::string EnvelopeDocument(const std::string& envelopeId, int index);

  // The life of a sent envelope (see service-sim/lifecycle.h): the signing links, and signing,
  // declining, voiding and sending as the control interface does them. The actions answer
  // the simulator's refusal ("" when done).
  std::vector<SimSigningLink> SigningLinks(const std::string& envelopeId);
  std::string Sign(const std::string& token);
  std::string Decline(const std::string& token, const std::string& reason);
  std::string Void(const std::string& envelopeId, const std::string& reason = {});
  std::string SendCreated(const std::string& envelopeId);
  // The signed PDF of a completed envelope; throws when there is none.
  std::string SignedPdf(const std::string& envelopeId);
  // What GetRecipientList answers for the address: the names the service knows, in order, and
  // whether the address is reserved.
  void SetRecipientNames(const std::string& email, const std::vector<std::string>& names, bool reserved = false);
  // Keeps a service template of the account; returns its id (`templateId`, or one made).
  std::string AddTemplate(const std::string& accountId, const SimTemplate& definition, const std::string& templateId = {});

  // The account's address book: an entry made (no id) or changed (its id), and the whole book
  // in the order it was made.
  std::string PutAddressEntry(const std::string& accountId, const SimAddressEntry& entry);
  std::vector<SimAddressEntry> AddressBook(const std::string& accountId);

  // Plain HTTP(S) calls to the simulator, for tests that speak to it directly.
  SimResponse Post(const std::string& path, const std::string& body, const SimHeaders& headers = {});
  // Posts the file's bytes as the body, streamed (for bodies too big to hold).
  SimResponse PostFile(const std::string& path, const std::string& file, const SimHeaders& headers = {});
  SimResponse Get(const std::string& path);

 private:
  SimResponse Send(const std::string& method, const std::string& path, const std::string& body,
                   const SimHeaders& headers);
  std::string Control(const std::string& method, const std::string& function,
                      const std::map<std::string, std::string>& params);
  // Parameters that may repeat (set=..., unset=...).
  std::string ControlList(const std::string& method, const std::string& function,
                          const std::vector<std::pair<std::string, std::string>>& params);

  SimConfig config_;
  std::string dataDir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int exitStatus_ = -1;
  bool ownDataDir_ = true;
};

// Sends `request` as it stands over a plain TCP connection to 127.0.0.1:`port` and returns
// every byte received until the peer closes (or `seconds` pass; send "Connection: close"
// so that a normal answer ends the exchange): for answers that HTTP
// clients would not show as they came (truncated bodies, dropped connections).
std::string RawHttpExchange(int port, const std::string& request, int seconds = 30);

}  // namespace vlrtest
