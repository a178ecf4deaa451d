// 'vlr send --item' on the full road against the real simulator: a mail as people write them (a
// list holding a list and a directory user, a contact, a PDF, a signature logo, a photo and a
// program), the send-time questions answered by flags and on a terminal, the gateways told, the
// receipt made; and the browser road, where a person places the tabs and sends in the browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/dispatcher.h"
#include "platform/com/classregistry.h"
#include "platform/outlook/standin.h"
#include "foundation/xmldoc.h"
#include "tests/service-sim/simhome.h"
#include "tests/service-sim/simjson.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::Lines;

using vlrtest::kAnn;
const std::string kLogin = "VLR_EMAIL=ann@example.com 'VLR_PASSWORD=s3cret pass'";

class MailRoadTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    docs_ = home_.Root() + "/docs";
    ::mkdir(docs_.c_str(), 0700);
    // The organisation: a list that holds a list and a user; the user is in both.
    for (const char* seed : {"directory enable Acme", "directory add-user 'Eve Exchange' eve --smtp eve@acme.test",
                             "directory add-user 'Ian Inner' ian --smtp ian@acme.test",
                             "directory add-list 'Inner List' inner ian eve", "directory add-list Team team inner eve",
                             "contacts add 'Cole, Cy' cy@example.com"})
      ASSERT_EQ(Vlr(seed), 0) << seed << ": " << err_;
  }

  std::string File(const std::string& name, std::size_t size) {
    std::string content = name.size() > 4 && name.substr(name.size() - 4) == ".pdf" ? vlrtest::OnePagePdf("The contract") : std::string();
    while (content.size() < size) content += static_cast<char>('a' + content.size() % 26);
    vlrtest::WriteFile(docs_ + "/" + name, content);
    return "'" + docs_ + "/" + name + "'";
  }

  // The mail of the issue: to Team and Cy, with four attachments.
  std::string Mail(const std::string& subject = "Q&A <v2>") {
    EXPECT_EQ(Vlr("mail new --to Team --to 'Cole, Cy' --subject '" + subject + "' --body 'Please sign.' --attach " +
                  File("contract.pdf", 0) + " --attach " + File("logo.png", 2000) + " --attach " +
                  File("photo.png", 40000) + " --attach " + File("setup.exe", 500)),
              0)
        << err_;
    return Lines(out_).at(0);
  }

  std::map<std::string, std::string> Printed() {
    std::map<std::string, std::string> printed;
    for (const std::string& line : Lines(out_))
      if (const auto colon = line.find(": "); colon != std::string::npos) printed[line.substr(0, colon)] = line.substr(colon + 2);
    return printed;
  }

  // The line-log gateway registered and configured, its file's path.
  std::string LineLog() {
    const std::string file = home_.Root() + "/notifications.jsonl";
    EXPECT_EQ(Vlr(std::string("regsvr ") + VLR_BIN_DIR "/vlrLineLog.so"), 0) << err_;
    EXPECT_EQ(Vlr("reg add 'HKEY_CURRENT_USER\\Software\\Attestra\\Gateways\\LineLog' File --sz '" + file + "'"), 0);
    EXPECT_EQ(Vlr("config set Gateways '{5B1C7E2A-8F34-4C61-9D2E-3A7B0C4E9F12}'"), 0) << err_;
    return file;
  }

  bool InDrafts(const std::string& entryId) {
    EXPECT_EQ(Vlr("mail list Drafts"), 0);
    return out_.find(entryId) != std::string::npos;
  }

  // A property of an item of the mailbox, read through the mail client's object model.
  static std::string ItemText(const std::string& entryId, const char* name) {
    com::ComPtr<IDispatch> app, ns, item;
    std::string text;
    EXPECT_EQ(outlook::RegisterStandIn(0), S_OK);
    if (SUCCEEDED(com::CreateInstance("Outlook.Application", app)) &&
        CDispatcher::CallMethod(app.Get(), "GetNamespace", {com::Variant("MAPI")}, ns) == S_OK &&
        CDispatcher::CallMethod(ns.Get(), "GetItemFromID", {com::Variant(entryId)}, item) == S_OK)
      CDispatcher::GetProp(item.Get(), name, text);
    item.Reset();
    ns.Reset();
    if (app) CDispatcher::CallMethod(app.Get(), "Quit");
    app.Reset();
    outlook::RevokeStandIn();
    return text;
  }

  std::string docs_;
};

TEST_F(MailRoadTest, AMailAsPeopleWriteItGoesOutWithItsReceiptAndTheGatewaysHearOfIt) {
  const std::string gatewayFile = LineLog();
  const std::string mail = Mail();
  ASSERT_EQ(Vlr("send --item " + mail + " --yes", kLogin), 0) << err_;
  const auto printed = Printed();
  const vlrtest::SimEnvelope env = sim_->Envelope(printed.at("EnvelopeID"));

  // The list's members and the contact, each once, under proper names; the list is no recipient.
  std::vector<std::string> people;
  for (const auto& r : env.recipients) people.push_back(r.userName + " <" + r.email + "> " + r.type);
  EXPECT_EQ(people, (std::vector<std::string>{"Ian Inner <ian@acme.test> Signer", "Eve Exchange <eve@acme.test> Signer",
                                              "Cy Cole <cy@example.com> Signer"}));
  // The PDF and the photo; the logo is a signature image, the program was refused.
  std::vector<std::string> documents;
  for (const auto& d : env.documents) documents.push_back(d.name);
  EXPECT_EQ(documents, (std::vector<std::string>{"contract.pdf", "photo.png"}));
  EXPECT_EQ(env.subject, "Q&A <v2>");

  // The receipt, with the gateway's result in its body; the mail went to Deleted Items.
  ASSERT_EQ(Vlr("mail show " + printed.at("Receipt")), 0);
  EXPECT_NE(out_.find("Attestra ID: " + printed.at("EnvelopeID")), std::string::npos) << out_;
  EXPECT_FALSE(InDrafts(mail));
  const std::string body = ItemText(printed.at("Receipt"), "Body");
  EXPECT_NE(body.find("Recorded by the line-log gateway."), std::string::npos) << body;

  // The gateway kept one notification; its subject reads back unchanged.
  const std::vector<std::string> kept = Lines(vlrtest::ReadFile(gatewayFile));
  ASSERT_EQ(kept.size(), 1u);
  CXMLDoc notification;
  ASSERT_EQ(notification.LoadString(vlrtest::JsonValue::Parse(kept[0])["senddocs"].Str()), S_OK);
  std::string subject, status;
  ASSERT_EQ(notification.GetSingleNodeValue("senddocs/subject", subject), S_OK);
  EXPECT_EQ(subject, "Q&A <v2>");
  ASSERT_EQ(notification.GetSingleNodeValue("senddocs/statusURL", status), S_OK);
  EXPECT_EQ(status, printed.at("EnvelopeID"));
}

// On a terminal the send shows a bar with the bytes going out; --quiet shows none.
TEST_F(MailRoadTest, OnATerminalTheSendShowsItsProgress) {
  const std::string pdf = File("big.pdf", 4 * 1024 * 1024);
  for (const bool quiet : {false, true}) {
    std::string screen;
    ASSERT_EQ(vlrtest::RunCommand("env " + kLogin + " script -qec \"" VLR_BIN_DIR "/vlr send " + (quiet ? "--quiet " : "") +
                                      "--to 'Bob <bob@example.com>' " + pdf + " 2>&1 >/dev/null\" /dev/null",
                                  &screen),
              0)
        << screen;
    EXPECT_EQ(screen.find("Sending: [") != std::string::npos, !quiet) << screen;
    EXPECT_EQ(screen.find("100% of ") != std::string::npos, !quiet) << screen;
  }
}

// The questions of a send, answered by flags, by a person at a terminal, or (without either) not
// answered: then the safe answer, nothing sent, the mail as it was.
TEST_F(MailRoadTest, TheSendTimeQuestions) {
  struct Case {
    const char* what;
    bool attachments;   // the mail of the issue, or one without attachments
    const char* setup;  // a setting first, or ""
    const char* flags;
    const char* typed;  // answered on a terminal, or nullptr for none
    int status;
    const char* said;   // on standard error, or the document sent
  };
  const Case cases[] = {
      {"unsendable attachments, no answer", true, "", "", nullptr, 2, "setup.exe"},
      {"unsendable attachments, --yes", true, "", "--yes", nullptr, 0, "contract.pdf"},
      {"unsendable attachments, y on a terminal", true, "", "", "y\n", 0, "contract.pdf"},
      {"unsendable attachments, n on a terminal", true, "", "", "n\n", 2, "nothing was sent"},
      {"the warning turned off", true, "ShowAttachWarning 0", "", nullptr, 0, "contract.pdf"},
      {"no attachment, DocSrc template", false, "", "", nullptr, 2, "name a template of the account with --template"},
      {"no attachment, --doc-src body", false, "", "--doc-src body", nullptr, 0, "EmailBody.txt"},
      {"no attachment, DocSrc ask, no answer", false, "DocSrc 2", "", nullptr, 2, "--doc-src body"},
      {"no attachment, DocSrc ask, 2 on a terminal", false, "DocSrc 2", "", "2\n", 0, "EmailBody.txt"},
      {"no attachment, DocSrc body", false, "DocSrc 1", "", nullptr, 0, "EmailBody.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Vlr("config set ShowAttachWarning 1"), 0);
    ASSERT_EQ(Vlr("config set DocSrc 0"), 0);
    if (*c.setup) {
      ASSERT_EQ(Vlr(std::string("config set ") + c.setup), 0);
    }
    std::string mail;
    if (c.attachments) {
      mail = Mail("Questions");
    } else {
      ASSERT_EQ(Vlr("mail new --to 'Cole, Cy' --subject Questions --body 'Sign this text.'"), 0);
      mail = Lines(out_).at(0);
    }
    const std::string send = std::string(VLR_BIN_DIR "/vlr send --item ") + mail + " " + c.flags;
    int status;
    std::string said;
    if (c.typed) {
      std::string screen;
      status = vlrtest::RunCommand("printf '%s' '" + std::string(c.typed) + "' | env " + kLogin +
                                       " script -qec \"" + send + "\" /dev/null",
                                   &screen);
      said = screen;
      // script(1) ends with the program's status.
    } else {
      status = Vlr(send.substr(send.find("send ")), kLogin);
      said = err_;
    }
    EXPECT_EQ(status, c.status) << said;
    if (c.status != 0) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_TRUE(InDrafts(mail));
      continue;
    }
    const std::string id = sim_->EnvelopeIds().front();
    EXPECT_EQ(sim_->Envelope(id).documents.at(0).name, c.said);
    EXPECT_FALSE(InDrafts(mail));
  }

  // "Don't warn again" holds even when the answer is no: the next send is not stopped.
  ASSERT_EQ(Vlr("config set ShowAttachWarning 1"), 0);
  const std::string mail = Mail("Warned once");
  EXPECT_EQ(Vlr("send --no-warn-again --item " + mail, kLogin), 2);
  ASSERT_EQ(Vlr("config get ShowAttachWarning"), 0);
  EXPECT_EQ(out_, "0\n");
  EXPECT_EQ(Vlr("send --item " + mail, kLogin), 0) << err_;
}

// Who signs: a person named in To signs, whatever else named them first (a list in Cc, the
// same address in another letter case); the recipients are resolved as the address books are
// at the time of the send.
TEST_F(MailRoadTest, APersonNamedInToSignsWhereverTheyWereMetFirst) {
  ASSERT_EQ(Vlr("mail new --cc Team --to 'Eve Exchange' --to 'Cole, Cy' --subject Roles --attach " + File("a.pdf", 0)), 0);
  const std::string listed = Lines(out_).at(0);
  ASSERT_EQ(Vlr("mail new --cc 'Bob <bob@x.test>' --to 'Bob <BOB@x.test>' --subject Case --attach " + File("b.pdf", 0)), 0);
  const std::string cased = Lines(out_).at(0);
  // Written before Dora is a contact: her name resolves only at the send.
  ASSERT_EQ(Vlr("mail new --to 'Diaz, Dora' --subject Later --attach " + File("c.pdf", 0)), 0);
  const std::string later = Lines(out_).at(0);
  ASSERT_EQ(Vlr("contacts add 'Diaz, Dora' dora@x.test"), 0) << err_;

  const std::map<std::string, std::vector<std::string>> expected = {
      {listed, {"ian@acme.test CarbonCopy", "eve@acme.test Signer", "cy@example.com Signer"}},
      {cased, {"bob@x.test Signer"}},
      {later, {"dora@x.test Signer"}},
  };
  for (const auto& [mail, people] : expected) {
    ASSERT_EQ(Vlr("send --item " + mail, kLogin), 0) << err_;
    std::vector<std::string> seen;
    for (const auto& r : sim_->Envelope(Printed().at("EnvelopeID")).recipients) seen.push_back(r.email + " " + r.type);
    EXPECT_EQ(seen, people);
  }
}

TEST_F(MailRoadTest, NothingGoesOutWhileTheMailboxWorksOffline) {
  const std::string mail = Mail("Offline");
  ASSERT_EQ(Vlr("mail offline on"), 0);
  EXPECT_EQ(Vlr("send --yes --item " + mail, kLogin), 1);
  EXPECT_NE(err_.find("offline"), std::string::npos) << err_;
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
  EXPECT_TRUE(InDrafts(mail));
}

// A receipt's due date: the envelope's own expiry, else the account's.
TEST_F(MailRoadTest, TheReceiptIsDueWhenTheAccountSaysWithoutAnExpiryOfItsOwn) {
  sim_->SetAccountSettings(kAnn.accountId, {{"ExpireAfter", "30"}});
  for (const auto& [flags, days] : std::vector<std::pair<std::string, int>>{{"", 30}, {"--expire-after 7 ", 7}}) {
    ASSERT_EQ(Vlr("send --yes " + flags + "--item " + Mail("Due"), kLogin), 0) << err_;
    const std::string due = ItemText(Printed().at("Receipt"), "DueDate");
    ASSERT_FALSE(due.empty());
    std::tm expected{};
    const std::time_t then = std::time(nullptr) + days * 86400;
    gmtime_r(&then, &expected);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &expected);
    EXPECT_EQ(due.substr(0, 10), date) << flags << due;
  }
}

// A mail is sent once: sent before, or sent by a run whose answer was lost, it goes again only
// when the user says so. Only an answer that refuses the envelope leaves the mail as it was.
TEST_F(MailRoadTest, AMailIsNotSentTwiceWithoutAWord) {
  const std::string sent = Mail("Sent once");
  ASSERT_EQ(Vlr("send --yes --item " + sent, kLogin), 0) << err_;
  EXPECT_EQ(Vlr("send --yes --item " + sent, kLogin), 2);
  EXPECT_NE(err_.find("this mail was sent for signature before; nothing was sent"), std::string::npos) << err_;
  EXPECT_EQ(sim_->EnvelopeIds().size(), 1u);
  EXPECT_EQ(Vlr("send --yes --again --item " + sent, kLogin), 0) << err_;
  EXPECT_EQ(sim_->EnvelopeIds().size(), 2u);

  struct Case {
    const char* what;
    std::map<std::string, std::string> injection;  // for the envelope's request
    bool made;                                     // the service made the envelope
    bool maybe;                                    // vlr must treat it as maybe sent
  };
  const Case cases[] = {
      {"connection dropped after the envelope was made", {{"mode", "drop"}, {"process", "1"}}, true, true},
      {"an answer that is not XML", {{"mode", "body"}, {"body", "<html>oops"}, {"process", "1"}}, true, true},
      {"HTTP 502 after the envelope was made", {{"mode", "status"}, {"status", "502"}, {"process", "1"}}, true, true},
      {"an answer cut short", {{"mode", "truncate"}}, true, true},
      {"a fault: refused", {{"mode", "fault"}, {"faultstring", "No signer today."}}, false, false},
      {"HTTP 403: refused", {{"mode", "status"}, {"status", "403"}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->Reset();
    const std::size_t before = sim_->EnvelopeIds().size();
    const std::string mail = Mail("Lost answer");
    sim_->InjectDelay(0, 2);  // the login and the account's settings pass
    sim_->Inject(c.injection);
    EXPECT_EQ(Vlr("send --yes --item " + mail, kLogin), 4);
    EXPECT_EQ(sim_->EnvelopeIds().size(), before + (c.made ? 1 : 0));
    EXPECT_EQ(err_.find("It may exist: look for it on the service before sending again") != std::string::npos, c.maybe)
        << err_;
    EXPECT_TRUE(InDrafts(mail));
    const auto shown = ShowItem(mail);
    EXPECT_EQ(shown.count("Attestra Maybe Sent"), c.maybe ? 1u : 0u);
    // The next send: asked first after a maybe, straight on after a refusal.
    EXPECT_EQ(Vlr("send --yes --item " + mail, kLogin), c.maybe ? 2 : 0) << err_;
    if (c.maybe) {
      EXPECT_NE(err_.find("may have made an envelope"), std::string::npos) << err_;
    }
  }
  // Asked on a terminal: "n" sends nothing, "y" sends.
  const std::string mail = Mail("Asked");
  sim_->InjectDelay(0, 2);
  sim_->Inject({{"mode", "drop"}, {"process", "1"}});
  ASSERT_EQ(Vlr("send --yes --item " + mail, kLogin), 4);
  for (const char* typed : {"n", "y"}) {
    const std::size_t before = sim_->EnvelopeIds().size();
    std::string screen;
    vlrtest::RunCommand(std::string("printf '") + typed + "\\n' | env " + kLogin + " script -qec \"" VLR_BIN_DIR
                        "/vlr send --yes --item " + mail + "\" /dev/null",
                        &screen);
    EXPECT_NE(screen.find("Send it again, as a new envelope?"), std::string::npos) << screen;
    EXPECT_EQ(sim_->EnvelopeIds().size(), before + (*typed == 'y' ? 1 : 0)) << screen;
  }
}

// Under the common umask 022 the user's mail stays private: the mailbox store and its journal
// files, the sent mail's copy, the receipts and every folder made for them.
TEST_F(MailRoadTest, TheMailboxIsPrivateWhateverTheUmask) {
  const mode_t old = ::umask(022);
  const std::string mail = Mail("Private");
  const int sent = Vlr("send --yes --item " + mail, kLogin);
  ::umask(old);
  ASSERT_EQ(sent, 0) << err_;
  std::vector<std::string> open;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Home())) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & 077) != 0) open.push_back(entry.path().string());
  }
  EXPECT_EQ(open, std::vector<std::string>{});
}

// What a mail, a file or the service names reaches a terminal with its control characters shown,
// not acted on; a file name that is not UTF-8 reads as `vlr send FILE` reads it.
TEST_F(MailRoadTest, NamesReachTheTerminalAsTextAndInOneReading) {
  const std::string hostile = File(std::string("a\nFAKE\x1b[2J.exe"), 10);
  const std::string latin = File("lat\xe9.pdf", 0);
  const std::string bare = File("contract", 0);
  ASSERT_EQ(Vlr("mail new --to 'Cole, Cy' --subject 'Names' --attach " + hostile + " --attach " + latin +
                " --attach " + bare),
            0);
  const std::string mail = Lines(out_).at(0);
  ASSERT_EQ(Vlr("mail show " + mail), 0);
  EXPECT_NE(out_.find("Attachment: a\\nFAKE\\e[2J.exe ("), std::string::npos) << out_;
  EXPECT_EQ(out_.find('\x1b'), std::string::npos);
  ASSERT_EQ(Vlr("config set FileTypes '*'"), 0);
  // Without an extension a name says nothing of its type: left out, as a program is not.
  EXPECT_EQ(Vlr("send --item " + mail, kLogin), 2);
  EXPECT_NE(err_.find("\n  contract"), std::string::npos) << err_;
  ASSERT_EQ(Vlr("send --yes --item " + mail, kLogin), 0) << err_;
  std::vector<std::string> documents;
  for (const auto& d : sim_->Envelope(Printed().at("EnvelopeID")).documents) documents.push_back(d.name);
  // XML has no room for the escape character; the rest of the name arrives.
  EXPECT_EQ(documents, (std::vector<std::string>{"a\nFAKE[2J.exe", "lat\xC3\xA9.pdf"}));
}

}  // namespace

namespace {

// The browser road: the "browser" is a script that does what a person does on the page (place
// a signature tab, press Send); vlr waits for Enter on its standard input.
class BrowserRoadTest : public MailRoadTest {
 protected:
  void SetUp() override {
    MailRoadTest::SetUp();
    ASSERT_EQ(Vlr("config set AskTabs 0"), 0);
    const std::string script = home_.Root() + "/person.sh";
    vlrtest::WriteFile(script,
                       "#!/bin/sh\n"
                       "printf '%s\\n' \"$1\" >> '" + home_.Root() + "/opened.txt'\n"
                       "page=$(curl -s -L -o /dev/null -w '%{url_effective}' \"$1\")\n"
                       "curl -s -o /dev/null --data 'action=add_tab&recipient=1&document=0&page=1&x=100&y=640' \"$page\"\n"
                       "curl -s -o /dev/null --data 'action=send' \"$page\"\n"
                       "touch '" + home_.Root() + "/person.done'\n");
    ::chmod(script.c_str(), 0700);
    browser_ = "BROWSER='" + script + "'";
  }
  // Enter comes once the person is done in the browser.
  std::string Enter() const {
    return "sh -c 'while [ ! -e \"" + home_.Root() + "/person.done\" ]; do sleep 0.05; done; echo' | ";
  }
  std::string browser_;
};

TEST_F(BrowserRoadTest, ThePersonPlacesATabAndSendsAndTheReceiptFollows) {
  const std::string mail = Mail("Placed by hand");
  std::string out, err;
  const int status = vlrtest::RunCommand(Enter() + "env " + kLogin + " " + browser_ + " " VLR_BIN_DIR "/vlr send --item " +
                                             mail + " --yes --position-tabs",
                                         &out, &err);
  ASSERT_EQ(status, 0) << err;
  out_ = out;
  const auto printed = Printed();
  const vlrtest::SimEnvelope env = sim_->Envelope(printed.at("EnvelopeID"));
  EXPECT_EQ(env.action, "CreateEnvelope");
  EXPECT_EQ(env.status, "Sent");
  ASSERT_EQ(env.tabs.size(), 1u);
  EXPECT_EQ(env.tabs[0].fields.at("XPosition"), "100");
  EXPECT_EQ(vlrtest::ReadFile(home_.Root() + "/opened.txt").rfind(sim_->BaseUrl() + "/auth/", 0), 0u);
  EXPECT_FALSE(printed.at("Receipt").empty());
  EXPECT_FALSE(InDrafts(mail));
}

// "No" at the browser question, or a step that fails: nothing is sent, no receipt, the mail
// stays as it was.
TEST_F(BrowserRoadTest, AnEnvelopeLeftUnsentKeepsTheMail) {
  ASSERT_EQ(Vlr("config set AskTabs 1"), 0);
  const std::string declined = Mail("Declined");
  std::string screen;
  const int status = vlrtest::RunCommand("printf 'n\\n' | env " + kLogin + " " + browser_ + " script -qec \"" VLR_BIN_DIR
                                         "/vlr send --yes --position-tabs --item " + declined + "\" /dev/null",
                                         &screen);
  EXPECT_EQ(status, 1) << screen;
  EXPECT_NE(screen.find("Would you like to edit your Attestra Envelope now?"), std::string::npos) << screen;
  EXPECT_NE(screen.find("is Created, not sent: send it from its page on the service"), std::string::npos) << screen;
  EXPECT_EQ(sim_->Envelope(sim_->EnvelopeIds().front()).status, "Created");
  EXPECT_TRUE(InDrafts(declined));
  EXPECT_EQ(screen.find("Receipt:"), std::string::npos);

  ASSERT_EQ(Vlr("config set AskTabs 0"), 0);
  const std::string failing = Mail("Failing");
  sim_->InjectDelay(0, 2);  // the login and the envelope pass; the address request fails
  sim_->InjectFault("soap:Server", "No address today.");
  EXPECT_EQ(Vlr("send --yes --position-tabs --item " + failing, kLogin + " " + browser_), 4);
  EXPECT_NE(err_.find("No address today."), std::string::npos) << err_;
  EXPECT_EQ(out_.find("Receipt:"), std::string::npos);
  EXPECT_TRUE(InDrafts(failing));
  EXPECT_FALSE(std::ifstream(home_.Root() + "/opened.txt").good());
}

}  // namespace

namespace {

// Without a terminal nobody presses Enter: vlr waits for the envelope to leave "Created", and
// an envelope that stays there is no success; the mail keeps word of it.
TEST_F(BrowserRoadTest, WithoutEnterTheSendWaitsForTheEnvelopeToGoOut) {
  const std::string mail = Mail("Nobody presses Enter");
  ASSERT_EQ(Vlr("send --yes --position-tabs --item " + mail + " </dev/null", kLogin + " " + browser_), 0) << err_;
  EXPECT_EQ(sim_->Envelope(Printed().at("EnvelopeID")).status, "Sent");
  EXPECT_FALSE(Printed().at("Receipt").empty());
  EXPECT_FALSE(InDrafts(mail));

  const std::string idle = Mail("Nobody sends");
  EXPECT_EQ(Vlr("send --yes --position-tabs --wait-sent 1 --item " + idle + " </dev/null", kLogin + " BROWSER=true"), 1);
  const std::string id = Printed().at("EnvelopeID");
  EXPECT_NE(err_.find("the envelope " + id + " is Created, not sent"), std::string::npos) << err_;
  EXPECT_EQ(sim_->Envelope(id).status, "Created");
  EXPECT_TRUE(InDrafts(idle));
  EXPECT_NE(ShowItem(idle)["Attestra Maybe Sent"].find("envelope " + id + " was Created"), std::string::npos);
  EXPECT_EQ(Vlr("send --yes --item " + idle, kLogin), 2);
  EXPECT_EQ(sim_->EnvelopeIds().size(), 2u);
}

}  // namespace
