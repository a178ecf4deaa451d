// A broadcast from the mailbox through the agent against the real simulator: one envelope per
// target with the common recipient, a receipt for each, nothing left behind; a refused target
// and a killed agent, each run again on the same directive without sending anyone twice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/service-sim/simhome.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::Lines;

using vlrtest::kAnn;
const std::string kLogin = "VLR_EMAIL=ann@example.com 'VLR_PASSWORD=s3cret pass' VLR_UNATTENDED=1";

class BroadcastTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    pdf_ = home_.Root() + "/Lease.pdf";
    vlrtest::WriteFile(pdf_, "%PDF-1.4\n% the lease\n%%EOF\n");
  }

  // A mail to three targets and one common recipient.
  std::string Mail(const std::string& subject) {
    EXPECT_EQ(Vlr("mail new --to 'Tia One <t1@x.test>' --to 'Tom Two <t2@x.test>' --to 'Ted Three <t3@x.test>' "
                  "--to 'Cora Common <c@x.test>' --subject '" + subject + "' --body 'Please sign.' --attach '" + pdf_ + "'"),
              0)
        << err_;
    return Lines(out_).at(0);
  }

  // Sends the mail as a broadcast; the directive's path.
  std::string Broadcast(const std::string& mail, const std::string& more = {}) {
    EXPECT_EQ(Vlr("send --item " + mail + " --broadcast --common c@x.test --yes " + more, kLogin), 0) << err_;
    for (const std::string& line : Lines(out_))
      if (line.rfind("Directive: ", 0) == 0) return line.substr(11);
    ADD_FAILURE() << out_;
    return {};
  }

  // The agents working on the directive (their process ids).
  static std::vector<pid_t> Agents(const std::string& directive) {
    std::vector<pid_t> agents;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string cmdline = vlrtest::ReadFile(entry.path().string() + "/cmdline");
      for (char& c : cmdline)
        if (c == '\0') c = ' ';
      if (cmdline.find("vlrProxy") != std::string::npos && cmdline.find(directive) != std::string::npos)
        agents.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return agents;
  }

  // Waits until no agent works on the directive any more.
  static void AwaitAgent(const std::string& directive) {
    for (int i = 0; i < 600; ++i) {
      if (Agents(directive).empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the agent did not end";
  }

  // The agent run again on a directive, as a user would; its exit status.
  int RunAgent(const std::string& directive) {
    return vlrtest::RunCommand("env " + kLogin + " " VLR_BIN_DIR "/vlrProxy '" + directive + "'", &out_, &err_);
  }
  // The same with the user's word on a target that may have been sent (--resend or --give-up).
  int RunAgent(const std::string& flag, const std::string& who, const std::string& directive) {
    return vlrtest::RunCommand("env " + kLogin + " " VLR_BIN_DIR "/vlrProxy " + flag + " '" + who + "' '" + directive + "'",
                               &out_, &err_);
  }

  // Envelopes by their first recipient's address: [recipients' addresses].
  std::map<std::string, std::vector<std::vector<std::string>>> Envelopes() {
    std::map<std::string, std::vector<std::vector<std::string>>> byTarget;
    for (const std::string& id : sim_->EnvelopeIds()) {
      std::vector<std::string> people;
      for (const auto& r : sim_->Envelope(id).recipients) people.push_back(r.email);
      byTarget[people.at(0)].push_back(people);
    }
    return byTarget;
  }

  std::vector<std::string> ReceiptDocuments() { return vlrtest::FilesIn(home_.Home() + "/data/Attestra/Receipts"); }

  std::string pdf_;
};

TEST_F(BroadcastTest, EveryTargetGetsItsEnvelopeAndItsReceiptAndNothingIsLeft) {
  const std::string mail = Mail("Lease & <deal> für Zoë");
  const std::string directive = Broadcast(mail);
  AwaitAgent(directive);

  const auto envelopes = Envelopes();
  ASSERT_EQ(envelopes.size(), 3u);
  for (const char* target : {"t1@x.test", "t2@x.test", "t3@x.test"}) {
    ASSERT_EQ(envelopes.at(target).size(), 1u) << target;
    EXPECT_EQ(envelopes.at(target)[0], (std::vector<std::string>{target, "c@x.test"}));
  }
  std::set<std::string> ids;
  for (const std::string& id : sim_->EnvelopeIds()) {
    ids.insert(id);
    EXPECT_EQ(sim_->Envelope(id).subject, "Lease & <deal> für Zoë");
    EXPECT_EQ(sim_->EnvelopeDocument(id, 0), vlrtest::ReadFile(pdf_));
  }

  // The mail is flagged and kept; the receipts come in with the import.
  ASSERT_EQ(Vlr("mail show " + mail), 0);
  EXPECT_NE(out_.find("Attestra: True"), std::string::npos) << out_;
  ASSERT_EQ(ReceiptDocuments().size(), 3u);
  ASSERT_EQ(Vlr("receipts import"), 0) << err_;
  std::set<std::string> receiptIds, subjects;
  for (const std::string& line : Lines(out_)) {
    ASSERT_EQ(line.rfind("Receipt: ", 0), 0u);
    ASSERT_EQ(Vlr("mail show " + line.substr(9)), 0);
    std::string shown = out_;
    const auto at = shown.find("Attestra ID: ");
    ASSERT_NE(at, std::string::npos) << shown;
    receiptIds.insert(shown.substr(at + 13, shown.find('\n', at) - at - 13));
    EXPECT_NE(shown.find("Attachment: Lease & <deal> für Zoë ("), std::string::npos) << shown;
    EXPECT_NE(shown.find("eSigners: t"), std::string::npos);
    // Each receipt names its target: a broadcast's receipts are told apart.
    const auto subject = shown.find("Subject: ");
    subjects.insert(shown.substr(subject + 9, shown.find('\n', subject) - subject - 9));
  }
  EXPECT_EQ(receiptIds, ids);
  EXPECT_EQ(subjects.size(), 3u);
  for (const std::string& s : subjects)
    EXPECT_NE(s.find("Attestra Receipt: Lease & <deal> für Zoë"), std::string::npos) << s;

  // Nothing of the broadcast is left: directive, pieces, journal, credentials, documents.
  EXPECT_TRUE(ReceiptDocuments().empty());
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp(), "ATg"), std::vector<std::string>{});
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp()), std::vector<std::string>{"attestra-sim-" + sim_->DataDir().substr(sim_->DataDir().rfind('-') + 1)});
}

TEST_F(BroadcastTest, ARefusedTargetIsSentByTheNextRunAndNoOtherTwice) {
  sim_->InjectDelay(0, 3);  // vlr's login, the agent's login and the first envelope pass
  sim_->InjectFault("soap:Server", "Tom is on holiday.");
  const std::string directive = Broadcast(Mail("Refused once"));
  AwaitAgent(directive);
  auto envelopes = Envelopes();
  EXPECT_EQ(envelopes.size(), 2u);
  EXPECT_EQ(envelopes.count("t2@x.test"), 0u);
  EXPECT_EQ(ReceiptDocuments().size(), 2u);
  // Everything stays for the run that sends the rest.
  struct stat st {};
  EXPECT_EQ(::stat(directive.c_str(), &st), 0);
  EXPECT_EQ(::stat((directive + ".journal").c_str(), &st), 0);

  EXPECT_EQ(RunAgent(directive), 0) << err_;
  EXPECT_NE(err_.find("Tom Two: sent"), std::string::npos) << err_;
  envelopes = Envelopes();
  ASSERT_EQ(envelopes.size(), 3u);
  for (const auto& [target, list] : envelopes) EXPECT_EQ(list.size(), 1u) << target;
  EXPECT_EQ(ReceiptDocuments().size(), 3u);
  EXPECT_NE(::stat(directive.c_str(), &st), 0);
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp(), "ATg"), std::vector<std::string>{});
}

// Killed while the second envelope's answer is on its way: run again, the first and the
// second are not sent again (the second may have gone out: it is said, not resent).
TEST_F(BroadcastTest, AKilledAgentStartedAgainSendsNoTargetTwice) {
  sim_->InjectDelay(0, 3);   // vlr's login, the agent's login and the first envelope pass
  sim_->InjectDelay(20000);  // the second envelope is made, its answer waits
  const std::string directive = Broadcast(Mail("Killed once"));
  for (int i = 0; i < 400 && Envelopes().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Envelopes().size(), 2u);
  // While a request waits for its answer, and after a kill, no file of the user's holds the
  // password (the service keeps its accounts; its traffic log masks passwords and is private).
  auto passwordOnDisk = [&] {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Root()))
      if (entry.is_regular_file() && entry.path().string().rfind(sim_->DataDir(), 0) != 0 &&
          vlrtest::ReadFile(entry.path().string()).find("s3cret pass") != std::string::npos)
        return entry.path().string();
    return std::string();
  };
  EXPECT_EQ(passwordOnDisk(), "");
  const std::string log = sim_->DataDir() + "/attestra-sim.log";
  EXPECT_EQ(vlrtest::ReadFile(log).find("s3cret pass"), std::string::npos);
  EXPECT_NE(vlrtest::ReadFile(log).find("********</wsse:Password>"), std::string::npos);
  struct stat logStat {};
  ASSERT_EQ(::stat(log.c_str(), &logStat), 0);
  EXPECT_EQ(logStat.st_mode & 0777, 0600u);
  for (const pid_t agent : Agents(directive)) ::kill(agent, SIGKILL);
  AwaitAgent(directive);
  EXPECT_EQ(passwordOnDisk(), "");
  sim_->Reset();

  EXPECT_EQ(RunAgent(directive), 1);  // the second stays unsent as far as the agent knows
  EXPECT_NE(err_.find("Tom Two: may have been sent by an earlier run; not sent again"), std::string::npos) << err_;
  EXPECT_NE(err_.find("vlrProxy --resend 't2@x.test' or --give-up 't2@x.test'"), std::string::npos) << err_;
  const auto envelopes = Envelopes();
  ASSERT_EQ(envelopes.size(), 3u);
  for (const auto& [target, list] : envelopes) EXPECT_EQ(list.size(), 1u) << target;

  // The user looked, found Tom's envelope, and settles it: the broadcast is finished.
  EXPECT_EQ(RunAgent("--give-up", "Nobody", directive), 126);
  EXPECT_NE(err_.find("the broadcast has no target named Nobody"), std::string::npos) << err_;
  EXPECT_EQ(RunAgent("--give-up", "t2@x.test", directive), 0) << err_;
  EXPECT_EQ(Envelopes().size(), 3u);
  struct stat st {};
  EXPECT_NE(::stat(directive.c_str(), &st), 0);
}

// A target whose request went out and whose answer was lost, cut short or unreadable may have
// its envelope: it is "may have been sent", never sent again by the next run. Only an answer
// that refuses it makes it "failed".
TEST_F(BroadcastTest, ATargetWhoseAnswerWasLostIsNotSentAgain) {
  const std::vector<std::map<std::string, std::string>> lost = {
      {{"mode", "drop"}, {"process", "1"}},
      {{"mode", "truncate"}},
      {{"mode", "body"}, {"body", "<Envelope/>"}, {"process", "1"}},
  };
  for (const auto& injection : lost) {
    SCOPED_TRACE(injection.at("mode"));
    sim_->Reset();
    const std::size_t before = sim_->EnvelopeIds().size();
    sim_->InjectDelay(0, 3);  // vlr's login, the agent's login and the first envelope pass
    sim_->Inject(injection);
    const std::string directive = Broadcast(Mail("Lost answer"));
    AwaitAgent(directive);
    EXPECT_EQ(sim_->EnvelopeIds().size(), before + 3);  // the service made Tom's too
    EXPECT_EQ(RunAgent(directive), 1);
    EXPECT_NE(err_.find("Tom Two: may have been sent by an earlier run; not sent again"), std::string::npos) << err_;
    EXPECT_EQ(sim_->EnvelopeIds().size(), before + 3);
    // The user found no envelope for Tom and says to send it again.
    EXPECT_EQ(RunAgent("--resend", "Tom Two", directive), 0) << err_;
    EXPECT_EQ(sim_->EnvelopeIds().size(), before + 4);
  }
}

// The journal is what keeps a re-run from sending a target twice: no journal, no send; and two
// agents on one directive do not both send.
TEST_F(BroadcastTest, NoJournalNoSendAndOneAgentADirective) {
  sim_->InjectDelay(0, 2);   // vlr's login and the agent's login pass
  sim_->InjectDelay(3000);   // the first envelope's answer waits while a second agent starts
  const std::string directive = Broadcast(Mail("Two agents"));
  for (int i = 0; i < 400 && sim_->EnvelopeIds().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(RunAgent(directive), 0);
  EXPECT_NE(err_.find("another vlrProxy is at work on this broadcast"), std::string::npos) << err_;
  AwaitAgent(directive);
  EXPECT_EQ(Envelopes().size(), 3u);
  for (const auto& [target, list] : Envelopes()) EXPECT_EQ(list.size(), 1u) << target;

  // A journal that cannot be opened (a folder stands in its place): the refused target is not
  // sent by the next run either.
  sim_->Reset();
  sim_->InjectDelay(0, 3);
  sim_->InjectFault("soap:Server", "Tom is on holiday.");
  const std::string refused = Broadcast(Mail("No journal"));
  AwaitAgent(refused);
  const std::size_t before = sim_->EnvelopeIds().size();
  ASSERT_EQ(::unlink((refused + ".journal").c_str()), 0);
  ASSERT_EQ(::mkdir((refused + ".journal").c_str(), 0700), 0);
  EXPECT_EQ(RunAgent(refused), 126);
  EXPECT_NE(err_.find("the broadcast's journal (" + refused + ".journal) cannot be opened"), std::string::npos) << err_;
  EXPECT_EQ(sim_->EnvelopeIds().size(), before);
  ::rmdir((refused + ".journal").c_str());
}

// The directive's paths are not trusted: one that names a file vlr did not make for the agent
// (the user's own, outside the folder) is refused before anything is read, sent or deleted.
TEST_F(BroadcastTest, TheAgentTouchesOnlyTheFilesVlrMadeForIt) {
  sim_->InjectDelay(0, 3);
  sim_->InjectFault("soap:Server", "Tom is on holiday.");
  const std::string directive = Broadcast(Mail("Hostile paths"));
  AwaitAgent(directive);
  const std::string victim = home_.Root() + "/victim.txt";
  vlrtest::WriteFile(victim, "the user's own");
  ::chmod(victim.c_str(), 0600);
  const std::string original = vlrtest::ReadFile(directive);
  const std::size_t before = sim_->EnvelopeIds().size();
  for (const std::string element : {"Head", "Options", "Credentials"}) {
    SCOPED_TRACE(element);
    std::string text = original;
    const auto open = text.find("<" + element + ">") + element.size() + 2;
    text.replace(open, text.find("</" + element + ">") - open, victim);
    vlrtest::WriteFile(directive, text);
    EXPECT_EQ(RunAgent(directive), 126);
    EXPECT_NE(err_.find("the directive names " + victim + ", which is not a private file of this user's"),
              std::string::npos)
        << err_;
    EXPECT_EQ(vlrtest::ReadFile(victim), "the user's own");
    EXPECT_EQ(sim_->EnvelopeIds().size(), before);
  }
  // Put back as vlr wrote it, the directive sends the refused target.
  vlrtest::WriteFile(directive, original);
  EXPECT_EQ(RunAgent(directive), 0) << err_;
  EXPECT_EQ(sim_->EnvelopeIds().size(), before + 1);
}

// vlr knows whether the agent took the broadcast: an agent that dies at its start (a window
// system that is not there) is said, the mail stays unflagged and nothing of the broadcast is
// left; where no display is there at all, the agent works without a window.
TEST_F(BroadcastTest, AnAgentThatDiesAtItsStartIsSaidAndLeavesNothing) {
  const std::string login = "VLR_EMAIL=ann@example.com 'VLR_PASSWORD=s3cret pass' DISPLAY= WAYLAND_DISPLAY= ";
  const std::string mail = Mail("No window system");
  EXPECT_EQ(Vlr("send --item " + mail + " --broadcast --common c@x.test --yes", login + "QT_QPA_PLATFORM=xcb"), 1);
  EXPECT_NE(err_.find("ended before it took the broadcast; nothing was sent"), std::string::npos) << err_;
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
  EXPECT_EQ(ShowItem(mail).count("Attestra"), 0u);
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp(), "ATg"), std::vector<std::string>{});

  ASSERT_EQ(Vlr("send --item " + mail + " --broadcast --common c@x.test --yes", login + "QT_QPA_PLATFORM="), 0) << err_;
  const std::string directive = Lines(out_).at(1).substr(11);
  AwaitAgent(directive);
  EXPECT_EQ(Envelopes().size(), 3u);
  EXPECT_EQ(ShowItem(mail)["Attestra"], "True");
}

// A receipt is never lost without a word: when the Receipts folder cannot be written the agent
// keeps each document in the temporary folder, says so, ends non-zero and keeps the directive;
// the next run writes the receipts and sends nobody again.
TEST_F(BroadcastTest, ReceiptsThatCannotBeWrittenAreKeptAndWrittenByTheNextRun) {
  const std::string receipts = home_.Home() + "/data/Attestra/Receipts";
  std::filesystem::remove_all(receipts);
  std::filesystem::create_directories(home_.Home() + "/data/Attestra");
  vlrtest::WriteFile(receipts, "a file where the folder should be");
  const std::string directive = Broadcast(Mail("No receipts folder"));
  AwaitAgent(directive);
  EXPECT_EQ(Envelopes().size(), 3u);
  struct stat st {};
  EXPECT_EQ(::stat(directive.c_str(), &st), 0);  // kept until every receipt is written
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp(), "receipt-").size(), 3u);

  std::filesystem::remove(receipts);
  EXPECT_EQ(RunAgent(directive), 0) << err_;
  EXPECT_EQ(ReceiptDocuments().size(), 3u);
  EXPECT_EQ(Envelopes().size(), 3u);
  for (const auto& [target, list] : Envelopes()) EXPECT_EQ(list.size(), 1u) << target;
  EXPECT_NE(::stat(directive.c_str(), &st), 0);
  ASSERT_EQ(Vlr("receipts import"), 0) << err_;
  EXPECT_EQ(Lines(out_).size(), 3u);
}

// A run stopped while cleaning up leaves a journal that says "done": the next run only finishes
// the clean-up, sends nothing and says so.
TEST_F(BroadcastTest, ARunStoppedWhileCleaningUpIsFinishedByTheNext) {
  sim_->InjectDelay(0, 3);
  sim_->InjectFault("soap:Server", "Tom is on holiday.");
  const std::string directive = Broadcast(Mail("Stopped in clean-up"));
  AwaitAgent(directive);
  const std::size_t before = sim_->EnvelopeIds().size();
  {
    std::ofstream journal(directive + ".journal", std::ios::app);
    journal << "done\n";
  }
  EXPECT_EQ(RunAgent(directive), 0) << err_;
  EXPECT_NE(err_.find("was finished already"), std::string::npos) << err_;
  EXPECT_EQ(sim_->EnvelopeIds().size(), before);
  struct stat st {};
  EXPECT_NE(::stat(directive.c_str(), &st), 0);
  EXPECT_NE(::stat((directive + ".journal").c_str(), &st), 0);
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp(), "ATg"), std::vector<std::string>{});
}

// A subject and a receipt subject with markup characters and accents, a temporary folder with
// blanks and an empty category all go through the directive unchanged.
TEST_F(BroadcastTest, TextsAndPathsRoundTrip) {
  const std::string tmp = home_.Root() + "/temp with blanks & <marks>";
  ::mkdir(tmp.c_str(), 0700);
  const std::string mail = Mail("A & B <c> é");
  ASSERT_EQ(Vlr("send --item " + mail + " --broadcast --common c@x.test --yes --receipt-subject 'Signer: A & <B> é' "
                "--receipt-category ''",
                kLogin + " 'TMPDIR=" + tmp + "'"),
            0)
      << err_;
  const std::string directive = Lines(out_).at(1).substr(11);
  EXPECT_EQ(directive.rfind(tmp + "/", 0), 0u) << directive;
  AwaitAgent(directive);
  ASSERT_EQ(Envelopes().size(), 3u);
  ASSERT_EQ(Vlr("receipts import"), 0) << err_;
  const std::string first = Lines(out_).at(0).substr(9);
  ASSERT_EQ(Vlr("mail show " + first), 0);
  // "Signer" became the rebuilt mail's To list (the addresses in reverse order).
  EXPECT_NE(out_.find("Subject: c@x.test;t"), std::string::npos) << out_;
  EXPECT_NE(out_.find(": A & <B> é"), std::string::npos) << out_;
  EXPECT_EQ(vlrtest::FilesIn(tmp), std::vector<std::string>{});
}

// Each step opens its pieces only while it runs: forty targets go out under a limit of 40
// descriptors (three pieces kept open per target would need some 120). Without receipts wanted
// (MakeReceipt 0) no receipt document is written.
TEST_F(BroadcastTest, ManyTargetsUnderALowDescriptorLimitAndNoReceiptsWanted) {
  ASSERT_EQ(Vlr("config set MakeReceipt 0"), 0) << err_;
  std::string to;
  for (int i = 1; i <= 40; ++i) to += " --to 'T" + std::to_string(i) + " <t" + std::to_string(i) + "@x.test>'";
  ASSERT_EQ(Vlr("mail new" + to + " --to 'Cora Common <c@x.test>' --subject Many --attach '" + pdf_ + "'"), 0) << err_;
  const std::string mail = Lines(out_).at(0);
  ASSERT_EQ(vlrtest::RunCommand("ulimit -n 40 && exec env -u http_proxy -u https_proxy -u all_proxy " + kLogin + " " VLR_BIN_DIR
                                "/vlr send --item " + mail + " --broadcast --common c@x.test --yes",
                                &out_, &err_),
            0)
      << err_;
  const std::string directive = Lines(out_).at(1).substr(11);
  AwaitAgent(directive);
  const auto envelopes = Envelopes();
  EXPECT_EQ(envelopes.size(), 40u);
  for (const auto& [target, list] : envelopes) EXPECT_EQ(list, (std::vector<std::vector<std::string>>{{target, "c@x.test"}}));
  EXPECT_TRUE(ReceiptDocuments().empty());
  struct stat st {};
  EXPECT_NE(::stat(directive.c_str(), &st), 0);
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp(), "ATg"), std::vector<std::string>{});
}

// A blueprint that broadcasts: each target plays its signer, the common recipient and the
// person the blueprint fixes go into every envelope.
TEST_F(BroadcastTest, ABroadcastBlueprintKeepsTheCommonAndTheFixedInEveryEnvelope) {
  const std::string blueprint = home_.Root() + "/Cast.xml";
  vlrtest::WriteFile(blueprint,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vlrBlueprint><Name>Cast</Name>"
                     "<Documents><Document><Key>Lease.pdf</Key><Name>Lease.pdf</Name></Document></Documents>"
                     "<Options><SendMode>1</SendMode></Options><Signers>"
                     "<Signer><ID>1</ID><Role>Tenant</Role><Mode>Signer</Mode></Signer>"
                     "<Signer><Name>Al Agent</Name><Email>al@agency.test</Email><ID>2</ID><Role>Agent</Role>"
                     "<HardCoded>1</HardCoded><Mode>Signer</Mode></Signer></Signers></vlrBlueprint>");
  EXPECT_EQ(Vlr("send --blueprint '" + blueprint + "' --to 'Tia One <t1@x.test>' '" + pdf_ + "'", kLogin), 2);
  EXPECT_NE(err_.find("broadcasts (one envelope per recipient): send a mail of the mailbox"), std::string::npos) << err_;

  const std::string directive = Broadcast(Mail("Cast"), "--blueprint '" + blueprint + "'");
  EXPECT_NE(out_.find("Broadcast: 3 envelopes"), std::string::npos) << out_;
  AwaitAgent(directive);
  const auto envelopes = Envelopes();
  ASSERT_EQ(envelopes.size(), 3u);
  for (const char* target : {"t1@x.test", "t2@x.test", "t3@x.test"}) {
    ASSERT_EQ(envelopes.at(target).size(), 1u) << target;
    std::vector<std::string> others(envelopes.at(target)[0].begin() + 1, envelopes.at(target)[0].end());
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"al@agency.test", "c@x.test"})) << target;
  }
}

TEST_F(BroadcastTest, MistakesAndAnUnstartableAgentLeaveTheMailAsItWas) {
  const std::string mail = Mail("Not sent");
  EXPECT_EQ(Vlr("send --broadcast --to 'A <a@x.test>' '" + pdf_ + "'", kLogin), 2);
  EXPECT_NE(err_.find("give --item"), std::string::npos);
  EXPECT_EQ(Vlr("send --item " + mail + " --broadcast --common nobody@x.test --yes", kLogin), 2);
  EXPECT_NE(err_.find("none of the mail's recipients"), std::string::npos);
  EXPECT_EQ(Vlr("send --item " + mail + " --broadcast --common t1@x.test --common t2@x.test --common t3@x.test "
                "--common c@x.test --yes",
                kLogin),
            2);
  EXPECT_NE(err_.find("at least one target"), std::string::npos) << err_;
  EXPECT_EQ(Vlr("send --item " + mail + " --broadcast", kLogin), 2);  // no terminal, no --yes
  EXPECT_NE(err_.find("not confirmed"), std::string::npos);
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
  ASSERT_EQ(Vlr("mail show " + mail), 0);
  EXPECT_EQ(out_.find("Attestra: True"), std::string::npos);
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp(), "ATg"), std::vector<std::string>{});
}

// A template's envelope as a broadcast: each target plays the broadcast's role (the first nobody
// plays, here the tenant) in an envelope of its own, with the common witness and the landlord
// the template fixes; each target's tabs follow it as recipient 1.
TEST_F(BroadcastTest, ATemplateBroadcastGivesEachTargetTheSameRole) {
  sim_->AddTemplate(kAnn.accountId, vlrtest::LeaseTemplate(), "lease-1");
  ASSERT_EQ(Vlr("mail new --to 'Tia One <t1@x.test>' --to 'Tom Two <t2@x.test>' --to 'Cora Common <c@x.test>' "
                "--subject 'Lease' --body 'Please sign.'"),
            0)
      << err_;
  const std::string mail = Lines(out_).at(0);
  const std::string directive = Broadcast(mail, "--template lease-1 --role Witness=c@x.test --field Zip=12345");
  ASSERT_FALSE(directive.empty()) << err_;
  AwaitAgent(directive);
  const std::vector<std::string> ids = sim_->EnvelopeIds();
  ASSERT_EQ(ids.size(), 2u);
  std::set<std::string> targets;
  for (const std::string& id : ids) {
    const vlrtest::SimEnvelope e = sim_->Envelope(id);
    EXPECT_EQ(e.action, "CreateEnvelopeFromTemplatesAndForms");
    EXPECT_EQ(e.documents.size(), 2u);
    std::map<std::string, std::string> byId;
    for (const auto& r : e.recipients) byId[r.id] = r.email;
    targets.insert(byId["1"]);
    EXPECT_EQ(byId["2"], "c@x.test") << "the common witness";
    EXPECT_EQ(byId["3"], "lee@example.com") << "the template's landlord";
    for (const auto& t : e.tabs)
      if (t.fields.count("Name") && t.fields.at("Name") == "Zip") {
        EXPECT_EQ(t.recipientId, "1") << "the tenant's field goes with the target";
        EXPECT_EQ(t.fields.at("Value"), "12345");
      }
  }
  EXPECT_EQ(targets, (std::set<std::string>{"t1@x.test", "t2@x.test"}));
}

}  // namespace
