// The follow-up's loop through vlr against the real simulator: mails sent from the mailbox leave
// receipts, their signers sign, decline or the sender voids, and 'vlr receipts sync' brings each
// receipt up to date, the signed copy attached once its envelope completed; a refused envelope,
// a receipt deleted meanwhile and an offline mailbox fail only what they must.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/outlook/standin.h"
#include "platform/outlook/store.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::Lines;

// A desktop session of its own: a private session bus (a real dbus-daemon) and, on it, a
// notification service that keeps what it is asked to show. It reads markup, as most desktops do.
class NotificationDesk {
 public:
  struct Notice {
    std::string app, icon, summary, body;
  };

  explicit NotificationDesk(const std::string& folder) {
    dbus_threads_init_default();
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      const int quiet = ::open("/dev/null", O_WRONLY);  // its notes on the test machine's limits
      ::dup2(quiet, STDERR_FILENO);
      const std::string listen = "--address=unix:path=" + folder + "/bus";
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address", listen.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");

    DBusError e;
    dbus_error_init(&e);
    bus_ = dbus_connection_open_private(address_.c_str(), &e);
    if (!bus_ || !dbus_bus_register(bus_, &e) ||
        dbus_bus_request_name(bus_, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
      throw std::runtime_error(std::string("the notification service cannot start: ") +
                               (e.message ? e.message : "?"));
    server_ = std::thread([this] { Serve(); });
  }

  ~NotificationDesk() {
    stop_ = true;
    server_.join();
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
    ::kill(daemon_, SIGTERM);
    ::waitpid(daemon_, nullptr, 0);
  }

  const std::string& Address() const { return address_; }

  // The notifications shown so far, once there are `count` of them or after `seconds`.
  std::vector<Notice> WaitFor(std::size_t count, int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    shown_cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return shown_.size() >= count; });
    return shown_;
  }

 private:
  void Serve() {
    while (!stop_) {
      dbus_connection_read_write(bus_, 100);
      while (DBusMessage* call = dbus_connection_pop_message(bus_)) {
        Answer(call);
        dbus_message_unref(call);
      }
    }
  }

  void Answer(DBusMessage* call) {
    constexpr const char* kInterface = "org.freedesktop.Notifications";
    DBusMessage* reply = nullptr;
    if (dbus_message_is_method_call(call, kInterface, "GetCapabilities")) {
      reply = dbus_message_new_method_return(call);
      DBusMessageIter args, list;
      dbus_message_iter_init_append(reply, &args);
      dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
      for (const char* capability : {"body", "body-markup"}) dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &capability);
      dbus_message_iter_close_container(&args, &list);
    } else if (dbus_message_is_method_call(call, kInterface, "Notify")) {
      const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      dbus_uint32_t replaces = 0;
      DBusError e;
      dbus_error_init(&e);
      if (dbus_message_get_args(call, &e, DBUS_TYPE_STRING, &app, DBUS_TYPE_UINT32, &replaces, DBUS_TYPE_STRING, &icon,
                                DBUS_TYPE_STRING, &summary, DBUS_TYPE_STRING, &body, DBUS_TYPE_INVALID)) {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back({app, icon, summary, body});
        shown_cv_.notify_all();
      }
      dbus_error_free(&e);
      const dbus_uint32_t id = static_cast<dbus_uint32_t>(shown_.size());
      reply = dbus_message_new_method_return(call);
      dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    }
    if (!reply) return;
    dbus_connection_send(bus_, reply, nullptr);
    dbus_message_unref(reply);
  }

  pid_t daemon_ = -1;
  std::string address_;
  DBusConnection* bus_ = nullptr;
  std::thread server_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable shown_cv_;
  std::vector<Notice> shown_;
};

// 'vlr receipts sync --watch' running in the background, its output in files.
class Watcher {
 public:
  Watcher(const std::string& folder, const std::string& command) : out_(folder + "/watch.out"), err_(folder + "/watch.err") {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string line = "exec " + command + " >'" + out_ + "' 2>'" + err_ + "'";
      ::execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~Watcher() {
    if (pid_ > 0) Stop(SIGKILL);
  }
  std::string Out() const { return vlrtest::ReadFile(out_); }
  std::string Err() const { return vlrtest::ReadFile(err_); }
  // Waits until standard error (or output) holds `text`; false after `seconds`.
  bool WaitFor(const std::string& text, int seconds, bool inOut = false) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if ((inOut ? Out() : Err()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Sends the signal and waits; the exit status, or -1 when the process did not exit by itself.
  int Stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::string out_, err_;
};

using vlrtest::kAnn;
const std::string kLogin = "--email ann@example.com --password 's3cret pass' ";

class ReceiptSyncTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    pdf_ = home_.Root() + "/Lease.pdf";
    vlrtest::WriteFile(pdf_, "%PDF-1.4\n% the lease\n%%EOF\n");
  }

  struct Sent {
    std::string envelope, receipt;
  };
  // A mail to Bob and Cy sent from the mailbox: its envelope and its receipt.
  Sent Send(const std::string& subject) {
    EXPECT_EQ(Vlr("mail new --to 'Bob Baker <bob@example.com>' --to 'Cy Cole <cy@example.com>' --subject '" +
                  subject + "' --attach '" + pdf_ + "'"),
              0)
        << err_;
    const std::string draft = Lines(out_).at(0);
    EXPECT_EQ(Vlr("send " + kLogin + "--item " + draft), 0) << err_;
    Sent sent;
    for (const std::string& line : Lines(out_)) {
      if (line.rfind("EnvelopeID: ", 0) == 0) sent.envelope = line.substr(12);
      if (line.rfind("Receipt: ", 0) == 0) sent.receipt = line.substr(9);
    }
    return sent;
  }

  std::string Token(const std::string& envelope, const std::string& email) {
    for (const auto& link : sim_->SigningLinks(envelope))
      if (link.email == email) return link.token;
    ADD_FAILURE() << "no signing link for " << email;
    return {};
  }

  int Sync(const std::string& more = {}) { return Vlr("receipts sync " + kLogin + more); }

  // The operations (SOAPAction's last part) of the requests since the last Reset, oldest first.
  std::vector<std::string> Operations() {
    std::vector<std::string> ops;
    for (int i = 0; i < 32; ++i) {
      try {
        std::string action = sim_->Request(i).Header("SOAPAction");
        action.erase(std::remove(action.begin(), action.end(), '"'), action.end());
        ops.insert(ops.begin(), action.substr(action.rfind('/') + 1));
      } catch (const std::exception&) {
        break;
      }
    }
    return ops;
  }

  // Waits until the service has received a request of `operation` (it is recorded before an
  // injected delay holds its answer); false after ten seconds.
  bool WaitForRequest(const std::string& operation) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      const std::vector<std::string> ops = Operations();
      if (std::find(ops.begin(), ops.end(), operation) != ops.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // `vlr receipts sync` with its first status answer held back 1.5 s, during which `receipt`
  // is deleted from the mailbox; what it printed lands in out_ and err_. False when the
  // receipt could not be deleted meanwhile.
  bool SyncDeletingMeanwhile(const std::string& receipt) {
    sim_->Reset();
    sim_->InjectDelay(0, 1);     // the login
    sim_->InjectDelay(1500, 1);  // the first status waits
    std::thread sync([&] {
      vlrtest::RunCommand("env -u http_proxy -u https_proxy -u all_proxy " VLR_BIN_DIR "/vlr receipts sync " + kLogin,
                          &out_, &err_);
    });
    bool deleted = WaitForRequest("RequestStatus");  // held by the delay: the receipt goes meanwhile
    if (deleted) {
      std::unique_ptr<outlook::ProfileStore> store;
      std::optional<std::int64_t> id;
      if (outlook::OpenProfileStore("", store) == S_OK) id = store->ItemIdByEntryId(receipt);
      if (id) store->DeleteItem(*id);
      deleted = id.has_value();
    }
    sync.join();
    return deleted;
  }

  std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (std::string& name : vlrtest::FilesIn(home_.Tmp()))
      if (name.rfind("attestra-sim-", 0) != 0) left.push_back(std::move(name));
    return left;
  }

  std::string pdf_;
};

TEST_F(ReceiptSyncTest, ACompletedEnvelopeGetsItsSignedCopyOnceAndASecondSyncChangesNothing) {
  const Sent done = Send("Lease for unit 4");
  const Sent half = Send("Lease for unit 5");
  ASSERT_FALSE(done.receipt.empty());
  for (const char* who : {"bob@example.com", "cy@example.com"}) ASSERT_EQ(sim_->Sign(Token(done.envelope, who)), "");
  ASSERT_EQ(sim_->Sign(Token(half.envelope, "bob@example.com")), "");

  ASSERT_EQ(Sync(), 0) << err_;
  EXPECT_EQ(out_,
            "Receipts: 2, updated 2, completed 1, declined 0, voided 0, failed 0\n"
            "Lease for unit 4: completed, signed copy attached\n");
  auto task = ShowItem(done.receipt);
  EXPECT_EQ(task["Complete"], "True");
  EXPECT_EQ(task["PercentComplete"], "100");
  EXPECT_EQ(task["Status"], "Complete (2)");
  EXPECT_EQ(task["Subject"], "Attestra: Lease for unit 4");
  ASSERT_NE(task["Attestra PDF"], "");
  EXPECT_NE(task["Attachment"].find("Signed Copy ("), std::string::npos) << task["Attachment"];
  const std::string copy = home_.Root() + "/copy.pdf";
  ASSERT_EQ(Vlr("mail save-attachment " + done.receipt + " 'Signed Copy' -o '" + copy + "'"), 0) << err_;
  EXPECT_TRUE(vlrtest::ReadFile(copy) == sim_->SignedPdf(done.envelope));
  // "-o -": the same bytes on standard output, from the mailbox and from the service.
  ASSERT_EQ(Vlr("mail save-attachment " + done.receipt + " 'Signed Copy' -o -"), 0) << err_;
  EXPECT_TRUE(out_ == sim_->SignedPdf(done.envelope));
  ASSERT_EQ(Vlr("pdf " + kLogin + "--quiet -o - " + done.envelope), 0) << err_;
  EXPECT_TRUE(out_ == sim_->SignedPdf(done.envelope));
  auto other = ShowItem(half.receipt);
  EXPECT_EQ(other["PercentComplete"], "50");
  EXPECT_EQ(other["Status"], "In Progress (1)");
  EXPECT_EQ(other.count("Attestra PDF"), 0u);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // Again: status requests only, and both receipts as they were.
  sim_->Reset();
  ASSERT_EQ(Sync(), 0) << err_;
  EXPECT_EQ(Operations(), (std::vector<std::string>{"Login", "RequestStatus", "RequestStatus"}));
  EXPECT_EQ(out_, "Receipts: 2, updated 2, completed 1, declined 0, voided 0, failed 0\nNothing changed.\n");
  EXPECT_EQ(ShowItem(done.receipt), task);
  EXPECT_EQ(ShowItem(half.receipt), other);
}

TEST_F(ReceiptSyncTest, ADeclinedAndAVoidedEnvelopeRewriteTheirSubjects) {
  const Sent declined = Send("Lease for unit 6");
  const Sent voided = Send("Lease for unit 8");
  ASSERT_EQ(sim_->Decline(Token(declined.envelope, "cy@example.com"), "The rent is wrong."), "");
  ASSERT_EQ(sim_->Sign(Token(voided.envelope, "bob@example.com")), "");
  ASSERT_EQ(sim_->Void(voided.envelope, "Replaced."), "");
  ASSERT_EQ(Sync(), 0) << err_;
  EXPECT_EQ(out_,
            "Receipts: 2, updated 2, completed 0, declined 1, voided 1, failed 0\n"
            "Lease for unit 6: declined by Cy Cole: The rent is wrong.\n"
            "Lease for unit 8: voided\n");
  auto task = ShowItem(declined.receipt);
  EXPECT_EQ(task["Subject"], "Attestra(declined): Lease for unit 6");
  EXPECT_EQ(task["eDecliners"], "Cy Cole: The rent is wrong.; ");
  EXPECT_EQ(task["Status"], "Deferred (4)");
  task = ShowItem(voided.receipt);
  EXPECT_EQ(task["Subject"], "Attestra(voided): Lease for unit 8");
  EXPECT_EQ(task["Status"], "Deferred (4)");
  EXPECT_EQ(task.count("eDecliners"), 0u);
  // Once more: the prefixes are not doubled.
  ASSERT_EQ(Sync(), 0) << err_;
  EXPECT_EQ(ShowItem(declined.receipt)["Subject"], "Attestra(declined): Lease for unit 6");
  EXPECT_EQ(ShowItem(voided.receipt)["Subject"], "Attestra(voided): Lease for unit 8");
}

// Every envelope at a glance after a real loop: newest first, statuses as words, who each waits
// for, filters, JSON.
TEST_F(ReceiptSyncTest, EnvelopesListsEachReceiptWithItsStatusAndWhoItWaitsFor) {
  const Sent done = Send("Lease for unit 4");
  const Sent half = Send("Lease for unit 5");
  const Sent declined = Send("Lease for unit 6");
  const Sent untouched = Send("Lease for unit 7");
  for (const char* who : {"bob@example.com", "cy@example.com"}) ASSERT_EQ(sim_->Sign(Token(done.envelope, who)), "");
  ASSERT_EQ(sim_->Sign(Token(half.envelope, "bob@example.com")), "");
  ASSERT_EQ(sim_->Decline(Token(declined.envelope, "cy@example.com"), "The rent is wrong."), "");

  ASSERT_EQ(Vlr("envelopes"), 0) << err_;  // before any sync: what the receipts say
  std::vector<std::string> lines = Lines(out_);
  ASSERT_EQ(lines.size(), 4u) << out_;
  for (const std::string& line : lines) EXPECT_NE(line.find("Sent"), std::string::npos) << line;

  ASSERT_EQ(Vlr("envelopes --refresh " + kLogin), 0) << err_;
  lines = Lines(out_);
  ASSERT_EQ(lines.size(), 7u) << out_;  // the sync's summary and what it changed, then the envelopes
  EXPECT_EQ(lines[0].rfind("Receipts: 4", 0), 0u) << lines[0];
  lines.erase(lines.begin() + 1, lines.begin() + 3);
  const std::vector<std::pair<std::string, std::string>> expected = {  // newest first
      {"Sent         0%  Attestra: Lease for unit 7", "(waiting for Bob Baker, Cy Cole)"},
      {"Declined     0%  Attestra(declined): Lease for unit 6", ""},
      {"Sent        50%  Attestra: Lease for unit 5", "(waiting for Cy Cole)"},
      {"Completed  100%  Attestra: Lease for unit 4", ""}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& line = lines[i + 1];
    EXPECT_NE(line.find(expected[i].first), std::string::npos) << line;
    if (expected[i].second.empty()) EXPECT_EQ(line.find("waiting"), std::string::npos) << line;
    else EXPECT_NE(line.find(expected[i].second), std::string::npos) << line;
  }

  ASSERT_EQ(Vlr("envelopes --status declined"), 0) << err_;
  ASSERT_EQ(Lines(out_).size(), 1u) << out_;
  EXPECT_NE(out_.find("unit 6"), std::string::npos);
  ASSERT_EQ(Vlr("envelopes --since 2999-01-01"), 0) << err_;
  EXPECT_EQ(out_, "No envelopes.\n");
  ASSERT_EQ(Vlr("envelopes --json --status completed"), 0) << err_;
  EXPECT_NE(out_.find("\"envelope_id\":\"" + done.envelope + "\""), std::string::npos) << out_;
  EXPECT_NE(out_.find("\"percent\":100"), std::string::npos) << out_;
  EXPECT_EQ(Vlr("envelopes --since yesterday"), 2);

  // vlr status by the receipt's entry id, or by the start of the envelope id.
  ASSERT_EQ(Vlr("status " + kLogin + declined.receipt), 0) << err_;
  EXPECT_EQ(out_.rfind("Status: Declined", 0), 0u) << out_;
  ASSERT_EQ(Vlr("status " + kLogin + done.envelope.substr(0, 13)), 0) << err_;
  EXPECT_EQ(out_.rfind("Status: Completed", 0), 0u) << out_;
  EXPECT_EQ(Vlr("status " + kLogin + "''"), 2) << "an empty id starts every envelope id: " << out_;
}

// The service refuses the second of three envelopes: that receipt fails, the others are updated.
TEST_F(ReceiptSyncTest, ARefusedEnvelopeFailsItsReceiptOnly) {
  const Sent a = Send("First"), b = Send("Second"), c = Send("Third");
  for (const Sent* s : {&a, &b, &c}) ASSERT_EQ(sim_->Sign(Token(s->envelope, "bob@example.com")), "");
  sim_->InjectDelay(0, 2);  // the login and the first status pass
  sim_->InjectFault("soap:Client", "The envelope is not yours.");
  EXPECT_EQ(Sync(), 1);
  EXPECT_EQ(out_, "Receipts: 3, updated 2, completed 0, declined 0, voided 0, failed 1\n");  // nothing else changed
  EXPECT_NE(err_.find("\"Attestra: Second\" (" + b.envelope + ") was not brought up to date: The envelope is not yours."),
            std::string::npos)
      << err_;
  EXPECT_EQ(ShowItem(a.receipt)["PercentComplete"], "50");
  EXPECT_EQ(ShowItem(b.receipt)["PercentComplete"], "0");
  EXPECT_EQ(ShowItem(c.receipt)["PercentComplete"], "50");
}

// A completed envelope whose signed copy does not come: the receipt fails without a copy, and
// the next sync fetches it.
TEST_F(ReceiptSyncTest, ASignedCopyThatDoesNotComeIsFetchedByTheNextSync) {
  const Sent sent = Send("Lease for unit 7");
  for (const char* who : {"bob@example.com", "cy@example.com"}) ASSERT_EQ(sim_->Sign(Token(sent.envelope, who)), "");
  sim_->InjectDelay(0, 2);  // the login and the status pass; the PDF request is refused
  sim_->InjectFault("soap:Server", "The PDF is not ready.");
  EXPECT_EQ(Sync(), 1);
  EXPECT_NE(err_.find("The PDF is not ready."), std::string::npos) << err_;
  EXPECT_EQ(ShowItem(sent.receipt).count("Attestra PDF"), 0u);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  ASSERT_EQ(Sync(), 0) << err_;
  EXPECT_EQ(out_,
            "Receipts: 1, updated 1, completed 1, declined 0, voided 0, failed 0\n"
            "Lease for unit 7: signed copy attached\n");  // the status came with the failed run
  EXPECT_NE(ShowItem(sent.receipt)["Attestra PDF"], "");
}

// Deleted while the sync waits for the service: that receipt fails, the other is updated.
TEST_F(ReceiptSyncTest, AReceiptDeletedWhileTheSyncRunsFailsAlone) {
  const Sent a = Send("Kept"), b = Send("Deleted");
  ASSERT_TRUE(SyncDeletingMeanwhile(b.receipt));
  EXPECT_EQ(out_, "Receipts: 2, updated 1, completed 0, declined 0, voided 0, failed 1\n") << err_;
  EXPECT_NE(err_.find("\"Attestra: Deleted\" (" + b.envelope + ") was not brought up to date: the receipt is no longer in the mailbox"),
            std::string::npos)
      << err_;
  EXPECT_EQ(ShowItem(a.receipt)["PercentComplete"], "0");
}

// The request after a status is asked while that status is written. A completed receipt deleted
// meanwhile fails; its signed copy, asked for ahead, goes unused and leaves no file; the next
// receipt gets its own copy, not that one.
TEST_F(ReceiptSyncTest, ASignedCopyAskedForAheadOfAReceiptDeletedMeanwhileIsDropped) {
  const Sent gone = Send("Deleted"), kept = Send("Kept");
  for (const Sent* sent : {&gone, &kept})
    for (const char* who : {"bob@example.com", "cy@example.com"}) ASSERT_EQ(sim_->Sign(Token(sent->envelope, who)), "");
  ASSERT_TRUE(SyncDeletingMeanwhile(gone.receipt));
  EXPECT_EQ(out_,
            "Receipts: 2, updated 1, completed 1, declined 0, voided 0, failed 1\n"
            "Kept: completed, signed copy attached\n")
      << err_;
  EXPECT_NE(err_.find("\"Attestra: Deleted\" (" + gone.envelope + ") was not brought up to date: the receipt is no longer in the mailbox"),
            std::string::npos)
      << err_;
  // The deleted receipt's copy was asked for before its receipt was found gone.
  const std::vector<vlrtest::SimRequest> seen = sim_->Requests(5);
  ASSERT_EQ(Operations(), (std::vector<std::string>{"Login", "RequestStatus", "RequestPDF", "RequestStatus", "RequestPDF"}));
  EXPECT_NE(seen[3].body.find(gone.envelope), std::string::npos);  // newest first
  EXPECT_NE(seen[2].body.find(gone.envelope), std::string::npos);
  const std::string copy = home_.Root() + "/copy.pdf";
  ASSERT_EQ(Vlr("mail save-attachment " + kept.receipt + " 'Signed Copy' -o '" + copy + "'"), 0) << err_;
  EXPECT_TRUE(vlrtest::ReadFile(copy) == sim_->SignedPdf(kept.envelope));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(ReceiptSyncTest, OfflineNothingIsSent) {
  Send("Offline");
  ASSERT_EQ(Vlr("mail offline on"), 0);
  EXPECT_EQ(out_, "on\n");
  sim_->Reset();
  EXPECT_EQ(Sync(), 1);
  EXPECT_NE(err_.find("not available when Outlook is in offline mode"), std::string::npos) << err_;
  EXPECT_EQ(Operations(), std::vector<std::string>{});
  ASSERT_EQ(Vlr("mail offline off"), 0);
  EXPECT_EQ(Sync(), 0) << err_;
}

TEST_F(ReceiptSyncTest, MistakesAreSaid) {
  ASSERT_EQ(Vlr("mail new --subject 'Not a receipt'"), 0) << err_;
  EXPECT_EQ(Vlr("receipts sync Inbox " + kLogin), 2);
  EXPECT_NE(err_.find("'Inbox' is not a task folder"), std::string::npos) << err_;
  EXPECT_EQ(Vlr("receipts sync --all --item X " + kLogin), 2);
  EXPECT_EQ(Vlr("receipts sync --item nosuch " + kLogin), 2);
  EXPECT_NE(err_.find("'nosuch' is no receipt"), std::string::npos) << err_;
  // No receipts at all: nothing to do, and said so.
  EXPECT_EQ(Sync(), 0) << err_;
  EXPECT_EQ(out_, "Receipts: 0, updated 0, completed 0, declined 0, voided 0, failed 0\nNothing changed.\n");
}

// A receipt named twice is one row: its signed copy is attached once.
TEST_F(ReceiptSyncTest, AReceiptNamedTwiceGetsOneSignedCopy) {
  const Sent done = Send("Named twice");
  for (const char* who : {"bob@example.com", "cy@example.com"}) ASSERT_EQ(sim_->Sign(Token(done.envelope, who)), "");
  ASSERT_EQ(Sync("--item " + done.receipt + " --item " + done.receipt), 0) << err_;
  EXPECT_EQ(out_,
            "Receipts: 1, updated 1, completed 1, declined 0, voided 0, failed 0\n"
            "Named twice: completed, signed copy attached\n");
  const std::string attachments = ShowItem(done.receipt)["Attachment"];
  EXPECT_EQ(std::count(attachments.begin(), attachments.end(), '|'), 1) << attachments;  // the mail, one copy
}

// A service that stopped answering ends the run at the first failure of the connection: the
// receipts not reached are reported as not synced, without waiting for each; exit 4.
TEST_F(ReceiptSyncTest, ADeadServiceEndsTheRunAtTheFirstConnectionFailure) {
  for (const char* subject : {"One", "Two", "Three"}) Send(subject);
  ASSERT_EQ(Vlr("config set RequestTimeout 1"), 0);
  sim_->Reset();
  sim_->InjectDelay(0);        // the login goes through
  sim_->InjectDelay(5000, 5);  // then every answer comes too late
  EXPECT_EQ(Sync(), 4);
  EXPECT_NE(err_.find("the service could not be reached"), std::string::npos) << err_;
  std::size_t notReached = 0;
  for (std::size_t at = 0; (at = err_.find("not synced: the connection to the service failed", at)) != std::string::npos; ++at)
    ++notReached;
  EXPECT_EQ(notReached, 2u) << err_;
  const std::vector<std::string> ops = Operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "RequestStatus"), 1) << err_;

  // A fault for one envelope still fails only its row.
  ASSERT_EQ(Vlr("config set RequestTimeout 120"), 0);
  sim_->Reset();
  sim_->InjectDelay(0);
  sim_->InjectFault("soap:Client", "No such envelope.");
  EXPECT_EQ(Sync(), 1);
  EXPECT_NE(out_.find("updated 2"), std::string::npos) << out_;
}

// The watch through a service that first fails: it waits twice as long each time, then syncs
// and, as envelopes complete or are declined, shows a desktop notification for each (a subject
// and a reason holding markup stay text); Ctrl-C ends it with status 0.
TEST_F(ReceiptSyncTest, AWatchBacksOffThenNotifiesEachEnvelopeThatCompletesOrIsDeclined) {
  const Sent lease = Send("Lease for unit 4");
  const Sent offer = Send("Offer <b>now</b> & later");
  NotificationDesk desk(home_.Root());
  sim_->Reset();
  sim_->InjectStatus(503, 2);  // two logins fail
  Watcher watch(home_.Root(), "env -u http_proxy -u https_proxy -u all_proxy DBUS_SESSION_BUS_ADDRESS='" +
                                  desk.Address() + "' " VLR_BIN_DIR "/vlr receipts sync --watch --interval 1 " + kLogin);
  ASSERT_TRUE(watch.WaitFor("Receipts: 2, updated 2, completed 0", 30, true)) << watch.Err();
  const std::vector<std::string> waits = [&] {
    std::vector<std::string> found;
    for (const std::string& line : Lines(watch.Err()))
      if (line.find("next try in") != std::string::npos) found.push_back(line);
    return found;
  }();
  EXPECT_EQ(waits, (std::vector<std::string>{"vlr receipts: next try in 2 s", "vlr receipts: next try in 4 s"}))
      << watch.Err();

  for (const char* who : {"bob@example.com", "cy@example.com"}) ASSERT_EQ(sim_->Sign(Token(lease.envelope, who)), "");
  ASSERT_EQ(sim_->Decline(Token(offer.envelope, "cy@example.com"), "No <i>way</i>"), "");
  const std::vector<NotificationDesk::Notice> shown = desk.WaitFor(2, 30);
  ASSERT_EQ(shown.size(), 2u) << watch.Err();
  std::map<std::string, NotificationDesk::Notice> bySubject;
  for (const auto& notice : shown) bySubject[notice.summary] = notice;
  const auto& completed = bySubject["Lease for unit 4"];
  EXPECT_EQ(completed.app, "Vellora");
  EXPECT_EQ(completed.body, "Completed, signed copy attached");
  EXPECT_EQ(completed.icon, "emblem-default");
  const auto& declined = bySubject["Offer <b>now</b> & later"];
  EXPECT_EQ(declined.body, "Declined by Cy Cole: No &lt;i&gt;way&lt;/i&gt;");
  EXPECT_EQ(declined.icon, "dialog-warning");

  EXPECT_TRUE(watch.WaitFor("Offer", 10, true));
  EXPECT_EQ(watch.Stop(SIGINT), 0);
  const std::vector<std::string> lines = Lines(watch.Out());
  // The first round's summary, then only what changed, each line after the time.
  ASSERT_EQ(lines.size(), 4u) << watch.Out();
  EXPECT_EQ(lines[1], "Nothing changed.");
  const std::regex timed("[0-2][0-9]:[0-5][0-9] (.*)");
  std::set<std::string> changed;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, timed)) << lines[i];
    changed.insert(m[1]);
  }
  EXPECT_EQ(changed, (std::set<std::string>{"Lease for unit 4: completed, signed copy attached",
                                            "Offer <b>now</b> & later: declined by Cy Cole: No <i>way</i>"}));
  EXPECT_EQ(Lines(watch.Err()).back(), "Stopped watching.");
  EXPECT_EQ(ShowItem(lease.receipt)["Status"], "Complete (2)");
}

// Without a desktop the watch says once that there will be no notifications; credentials the
// service refuses end it at once (3) instead of being tried every round.
TEST_F(ReceiptSyncTest, AWatchWithoutADesktopAndWithAWrongPasswordSaysBothAndStops) {
  Send("Lease for unit 4");
  ASSERT_EQ(Vlr("receipts sync --watch --interval 1 --email ann@example.com --password wrong", "-u DBUS_SESSION_BUS_ADDRESS"), 3);
  const std::vector<std::string> lines = Lines(err_);
  ASSERT_GE(lines.size(), 2u) << err_;
  EXPECT_EQ(lines[0],
            "vlr receipts: no desktop notifications: no desktop session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
  EXPECT_EQ(lines[1], "Watching the receipts of Tasks every 1 s; Ctrl-C stops.");
  EXPECT_EQ(lines.size(), 3u) << err_;
}

}  // namespace
