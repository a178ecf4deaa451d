// A mail's whole road through vlr against the real simulator: written into Drafts, sent with
// its receipt, signed and declined by its recipients, followed with 'vlr status', and its signed
// PDF downloaded with 'vlr pdf'.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "platform/win/folders.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::Lines;

using vlrtest::kAnn;
const std::string kLogin = "--email ann@example.com --password 's3cret pass' ";

// A one-page PDF showing `text`.
std::string Pdf(const std::string& text) { return vlrtest::OnePagePdf(text); }

class VlrEnvelopeTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    docs_ = home_.Root() + "/docs";
    ::mkdir(docs_.c_str(), 0700);
  }

  std::string File(const std::string& name, const std::string& content) {
    vlrtest::WriteFile(docs_ + "/" + name, content);
    return docs_ + "/" + name;
  }

  // A mail in Drafts with two PDFs for two signers; its entry id.
  std::string Mail(const std::string& subject, const std::string& leaseText = "The lease") {
    const std::string a = File("Lease.pdf", Pdf(leaseText)), b = File("Inventory.pdf", Pdf("The inventory"));
    EXPECT_EQ(Vlr("mail new --to 'Bob Baker <bob@example.com>' --to 'Cy Cole <cy@example.com>' --subject '" +
                  subject + "' --body 'Please sign both.' --attach '" + a + "' --attach '" + b + "'"),
              0)
        << err_;
    return out_.substr(0, out_.find('\n'));
  }

  // 'vlr send --item': the envelope id and the receipt's entry id it printed.
  std::pair<std::string, std::string> SendItem(const std::string& entryId) {
    EXPECT_EQ(Vlr("send " + kLogin + "--item " + entryId), 0) << err_;
    std::map<std::string, std::string> printed;
    for (const std::string& line : Lines(out_)) printed[line.substr(0, line.find(": "))] = line.substr(line.find(": ") + 2);
    return {printed["EnvelopeID"], printed["Receipt"]};
  }

  std::map<std::string, std::string> Tokens(const std::string& id) {
    std::map<std::string, std::string> tokens;
    for (const auto& l : sim_->SigningLinks(id)) tokens[l.email] = l.token;
    return tokens;
  }

  // What vlr left in the temporary folder (the simulator keeps its data there too).
  std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (std::string& name : vlrtest::FilesIn(home_.Tmp()))
      if (name.rfind("attestra-sim-", 0) != 0) left.push_back(std::move(name));
    return left;
  }

  // What a person's browser sends from the signing page's form; the page's status code.
  std::string PostForm(const std::string& token, const std::string& form) {
    std::string code;
    vlrtest::RunCommand("curl -s -o /dev/null -w '%{http_code}' --data '" + form + "' " + sim_->BaseUrl() + "/sign/" +
                            token,
                        &code);
    return code;
  }

  std::string docs_;
};

TEST_F(VlrEnvelopeTest, AMailGoesOutLeavesItsReceiptAndIsFollowedToItsSignedPdf) {
  const std::string draft = Mail("Lease for unit 4");
  const auto [envelope, receipt] = SendItem(draft);
  ASSERT_FALSE(envelope.empty());
  ASSERT_FALSE(receipt.empty()) << out_;

  // The envelope: both documents, both signers, the mail's subject and body.
  const vlrtest::SimEnvelope env = sim_->Envelope(envelope);
  EXPECT_EQ(env.subject, "Lease for unit 4");
  EXPECT_EQ(env.emailBlurb, "Please sign both.");
  ASSERT_EQ(env.documents.size(), 2u);
  EXPECT_EQ(env.documents[0].name, "Lease.pdf");
  EXPECT_TRUE(sim_->EnvelopeDocument(envelope, 1) == Pdf("The inventory"));
  ASSERT_EQ(env.recipients.size(), 2u);

  // The task receipt with its properties and the sent mail embedded.
  auto task = ShowItem(receipt);
  EXPECT_EQ(task["Subject"], "Attestra: Lease for unit 4");
  EXPECT_EQ(task["MessageClass"], "IPM.Task.Attestra");
  EXPECT_EQ(task["Attestra ID"], envelope);
  EXPECT_NE(task["Attestra URL"].find("/Member/MemberLogin.aspx?e=" + envelope), std::string::npos);
  EXPECT_EQ(task["eSigners"], "Bob Baker; Cy Cole");
  ASSERT_EQ(task.count("Attachment"), 1u);
  EXPECT_EQ(task["Attachment"].rfind("Lease for unit 4 (", 0), 0u) << task["Attachment"];
  // The copy opens as the sent mail with its attachments.
  const std::string msg = home_.Root() + "/sent.msg";
  ASSERT_EQ(Vlr("mail save-attachment " + receipt + " 'Lease for unit 4' -o '" + msg + "'"), 0) << err_;
  const std::string copy = vlrtest::ReadFile(msg);
  EXPECT_NE(copy.find("Subject: Lease for unit 4"), std::string::npos);
  EXPECT_NE(copy.find("Please sign both."), std::string::npos);
  EXPECT_NE(copy.find("filename=\"Lease.pdf\""), std::string::npos) << copy.substr(0, 3000);
  EXPECT_NE(copy.find("filename=\"Inventory.pdf\""), std::string::npos);

  // The mail is flagged and in Deleted Items; Drafts is empty.
  ASSERT_EQ(Vlr("mail list Drafts"), 0);
  EXPECT_EQ(out_, "");
  ASSERT_EQ(Vlr("mail list 'Deleted Items'"), 0);
  EXPECT_EQ(out_, draft + "\tLease for unit 4\n");
  EXPECT_EQ(ShowItem(draft)["Attestra"], "True");

  // On the signing pages one signs, the other declines with a reason.
  auto tokens = Tokens(envelope);
  EXPECT_EQ(PostForm(tokens["bob@example.com"], "action=sign"), "409") << "not without the box ticked";
  EXPECT_EQ(PostForm(tokens["bob@example.com"], "action=sign&agree=yes"), "200");
  EXPECT_EQ(PostForm(tokens["cy@example.com"], "action=decline&reason=The+rent+is+wrong."), "200");
  ASSERT_EQ(Vlr("status " + kLogin + envelope), 0) << err_;
  EXPECT_EQ(out_,
            "Status: Declined\nComplete: 50%\n"
            "Bob Baker\tbob@example.com\tCompleted\t\n"
            "Cy Cole\tcy@example.com\tDeclined\tThe rent is wrong.\n");
  ASSERT_EQ(Vlr("status --json " + kLogin + envelope), 0) << err_;
  EXPECT_NE(out_.find("\"status\":\"Declined\",\"percent_complete\":50"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\"decline_reason\":\"The rent is wrong.\""), std::string::npos);
  // A declined envelope has no signed PDF, and no file appears.
  EXPECT_EQ(Vlr("pdf " + kLogin + "-o '" + home_.Root() + "/none.pdf' " + envelope), 4);
  EXPECT_NE(err_.find("only a completed envelope has a signed PDF"), std::string::npos) << err_;
  EXPECT_FALSE(win::FileExists(home_.Root() + "/none.pdf"));

  // A second envelope, its signature places set by a blueprint's anchors, that both sign:
  // complete, and its signed PDF stamped at those places.
  const std::string blueprint = home_.Root() + "/Sale.xml";
  vlrtest::WriteFile(blueprint, vlrtest::ReadFile(VLR_TEST_DATA_DIR "/send_blueprint.xml"));
  ASSERT_EQ(Vlr("send " + kLogin + "--blueprint '" + blueprint + "' --item " +
                Mail("Second lease", "Tenant: [Buyer&SignHere]   Landlord: [SellerSignHere]")),
            0)
      << err_;
  const std::string second = Lines(out_)[0].substr(Lines(out_)[0].find(": ") + 2);
  ASSERT_EQ(sim_->Envelope(second).tabs.size(), 3u);
  tokens = Tokens(second);
  for (const char* who : {"bob@example.com", "cy@example.com"}) ASSERT_EQ(sim_->Sign(tokens[who]), "");
  ASSERT_EQ(Vlr("status " + kLogin + second), 0);
  EXPECT_EQ(Lines(out_)[0], "Status: Completed");
  EXPECT_EQ(Lines(out_)[1], "Complete: 100%");
  const std::string pdf = home_.Root() + "/signed.pdf";
  ASSERT_EQ(Vlr("pdf --quiet " + kLogin + "-o '" + pdf + "' " + second), 0) << err_;
  EXPECT_EQ(out_, pdf + "\n");
  std::string text;
  EXPECT_EQ(vlrtest::RunCommand("qpdf --check '" + pdf + "'", &text), 0) << text;
  EXPECT_EQ(vlrtest::RunCommand("qpdf --show-npages '" + pdf + "'", &text), 0);
  EXPECT_EQ(text, "3\n");  // two documents' pages and the certificate
  ASSERT_EQ(vlrtest::RunCommand("pdftotext -layout '" + pdf + "' -", &text), 0);
  for (const char* part : {"Tenant:", "The inventory", "Signed: Bob Baker", "Signed: Cy Cole",
                           "Certificate of Completion", "Bob Baker <bob@example.com>", "Cy Cole <cy@example.com>"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  // An existing file stays unless --force is given.
  EXPECT_EQ(Vlr("pdf " + kLogin + "-o '" + pdf + "' " + second), 2);
  EXPECT_NE(err_.find("exists (use --force"), std::string::npos);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A RequestPDF answer carrying `bytes` as its PDFBytes.
std::string PdfAnswer(const std::string& bytes) {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><RequestPDFResponse>"
         "<RequestPDFResult><EnvelopeID>x</EnvelopeID><PDFBytes>" +
         bytes + "</PDFBytes></RequestPDFResult></RequestPDFResponse></soap:Body></soap:Envelope>";
}

// A PDF answer that is cut short, a fault, or not a PDF fails, and leaves no file behind.
TEST_F(VlrEnvelopeTest, ABrokenPdfAnswerLeavesNoFile) {
  const auto [envelope, receipt] = SendItem(Mail("Deal"));
  auto tokens = Tokens(envelope);
  for (const char* who : {"bob@example.com", "cy@example.com"}) ASSERT_EQ(sim_->Sign(tokens[who]), "");
  const std::string target = home_.Root() + "/signed.pdf";
  struct Case {
    const char* what;
    std::function<void()> inject;
    const char* said;
  };
  const Case cases[] = {
      {"cut short", [&] { sim_->InjectTruncate(); }, "Your connection to the remote service has failed."},
      {"a fault", [&] { sim_->InjectFault("soap:Server", "The archive is offline."); }, "The archive is offline."},
      {"an answer without a PDF",
       [&] {
         sim_->InjectBody(
             "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><RequestPDFResponse>"
             "<RequestPDFResult><EnvelopeID>x</EnvelopeID></RequestPDFResult></RequestPDFResponse></soap:Body>"
             "</soap:Envelope>");
       },
       "holds no PDF"},
      {"another status", [&] { sim_->InjectStatus(503, 1, "busy"); }, "HTTP status 503"},
      {"PDF bytes that are not Base64", [&] { sim_->InjectBody(PdfAnswer("JVBERi0xLjQK*#!\n")); }, "is not a PDF"},
      {"Base64 of something else", [&] { sim_->InjectBody(PdfAnswer("aGVsbG8gd29ybGQ=")); }, "is not a PDF"},
      {"a fault that says nothing beside a PDF",
       [&] {
         std::string answer = PdfAnswer("JVBERi0xLjQK");
         answer.insert(answer.find("</soap:Body>"), "<soap:Fault><faultcode></faultcode><faultstring></faultstring></soap:Fault>");
         sim_->InjectBody(answer);
       },
       "a fault that gives no reason"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->Reset();
    sim_->InjectDelay(0);  // the login goes through
    c.inject();
    EXPECT_EQ(Vlr("pdf --quiet " + kLogin + "-o '" + target + "' " + envelope), 4);
    EXPECT_NE(err_.find(c.said), std::string::npos) << err_;
    EXPECT_FALSE(win::FileExists(target));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(vlrtest::FilesIn(home_.Root(), ".vlr"), std::vector<std::string>{});
  }
}

// An envelope id too long to be any envelope's is said to be so, not taken for a missing one.
TEST_F(VlrEnvelopeTest, AnEnvelopeIdBeyondAnyLengthIsSaidToBeSo) {
  EXPECT_EQ(Vlr("status " + kLogin + std::string(70 * 1024, 'e')), 4);
  EXPECT_NE(err_.find("The EnvelopeID is 71680 bytes long; no envelope has such an id."), std::string::npos)
      << err_.substr(0, 300);
}

// An answer that declares a document type is not read at all: an entity defined there could
// change what it says (here, hide a recipient).
TEST_F(VlrEnvelopeTest, AnAnswerWithADocumentTypeIsNotRead) {
  const auto [envelope, receipt] = SendItem(Mail("Deal"));
  sim_->Reset();
  sim_->InjectDelay(0);  // the login goes through
  sim_->InjectBody(
      "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope [<!ENTITY hide \"\">]>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><RequestStatusResponse>"
      "<RequestStatusResult><Status>Completed</Status><RecipientStatuses>&hide;</RecipientStatuses>"
      "</RequestStatusResult></RequestStatusResponse></soap:Body></soap:Envelope>");
  EXPECT_EQ(Vlr("status " + kLogin + envelope), 4);
  EXPECT_NE(err_.find("declares a document type"), std::string::npos) << err_;
  EXPECT_EQ(out_, "");
}

// Requests that find the signed PDF still to be made (asked for as the last signature comes)
// make it once between them: each gets it whole, and no answer shows a server path.
TEST_F(VlrEnvelopeTest, ASignedPdfAskedForByManyAtOnceIsMadeOnce) {
  // Large enough that making the signed PDF takes a while.
  const std::string lease = File("Lease.pdf", Pdf("The lease " + std::string(8 << 20, 'x')));
  ASSERT_EQ(Vlr("mail new --to 'Bob Baker <bob@example.com>' --subject Race --attach '" + lease + "'"), 0);
  const auto [envelope, receipt] = SendItem(Lines(out_).at(0));
  ASSERT_EQ(sim_->Sign(Tokens(envelope)["bob@example.com"]), "");
  const std::string made = sim_->DataDir() + "/envelopes/" + envelope + "/signed.pdf";
  const std::string expected = vlrtest::ReadFile(made);
  ASSERT_EQ(::unlink(made.c_str()), 0);  // as if the requests came before it was made
  std::string outcome;
  vlrtest::RunCommand("(for i in 1 2 3; do (" VLR_BIN_DIR "/vlr pdf --quiet " + kLogin + "-o '" + home_.Root() +
                          "/copy'$i'.pdf' " + envelope + " >/dev/null 2>&1; echo \"exit $?\") & done; wait)",
                      &outcome);
  EXPECT_EQ(outcome, "exit 0\nexit 0\nexit 0\n");
  // Made once: every copy is the one file the service now keeps (made anew, so not `expected`).
  const std::string kept = sim_->SignedPdf(envelope);
  EXPECT_EQ(kept.size() > expected.size() / 2, true);
  for (const char* n : {"1", "2", "3"}) {
    const std::string copy = vlrtest::ReadFile(home_.Root() + "/copy" + n + ".pdf");
    EXPECT_TRUE(copy == kept) << n;
  }
  EXPECT_TRUE(vlrtest::FilesIn(sim_->DataDir() + "/envelopes/" + envelope, ".partial").empty());
}

// A folder that cannot be used is named with the reason: the target's before anything is
// downloaded, the temporary folder when a request cannot keep its answer there.
TEST_F(VlrEnvelopeTest, AFolderThatCannotBeUsedIsNamed) {
  const auto [envelope, receipt] = SendItem(Mail("Deal"));
  sim_->Reset();
  EXPECT_EQ(Vlr("pdf --quiet " + kLogin + "-o /nonexistent/folder/signed.pdf " + envelope), 1);
  EXPECT_NE(err_.find("cannot write into /nonexistent/folder: No such file or directory; nothing was downloaded"),
            std::string::npos)
      << err_;
  EXPECT_THROW(sim_->Request(0), std::runtime_error);  // not even a login went out

  EXPECT_EQ(Vlr("status " + kLogin + envelope, "TMPDIR=/nonexistent/tmp"), 4);
  EXPECT_NE(err_.find("The temporary folder /nonexistent/tmp/ cannot be used: it does not exist"), std::string::npos)
      << err_;
}

// A vlr killed outright while its request waits for the answer (no handler runs) leaves no file
// with the password: requests are held in memory.
TEST_F(VlrEnvelopeTest, AKilledRequestLeavesNoPasswordOnDisk) {
  const auto [envelope, receipt] = SendItem(Mail("Deal"));
  for (const char* verb : {"status ", "pdf --quiet -o /dev/null --force "}) {
    SCOPED_TRACE(verb);
    sim_->Reset();
    sim_->InjectDelay(0);      // the login
    sim_->InjectDelay(20000);  // the request waits for its answer
    vlrtest::RunCommand("timeout -s KILL 2 " VLR_BIN_DIR "/vlr " + std::string(verb) + kLogin + envelope + " 2>/dev/null");
    ASSERT_EQ(sim_->Requests(2).size(), 2u);  // the login and the request, which was waiting
    for (const std::string& name : vlrtest::FilesIn(home_.Tmp())) {
      const std::string path = home_.Tmp() + "/" + name;
      if (std::filesystem::is_regular_file(path)) {
        EXPECT_EQ(vlrtest::ReadFile(path).find("s3cret pass"), std::string::npos) << name;
      }
    }
  }
}

// On a terminal (a pseudo-terminal made by script(1)) the download shows its progress on
// standard error, and what it waits for when nothing comes for a second; --quiet and a pipe
// show none.
TEST_F(VlrEnvelopeTest, OnATerminalATinyDownloadShowsNoProgress) {
  const auto [envelope, receipt] = SendItem(Mail("Deal"));
  auto tokens = Tokens(envelope);
  for (const char* who : {"bob@example.com", "cy@example.com"}) ASSERT_EQ(sim_->Sign(tokens[who]), "");
  const std::string target = home_.Root() + "/signed.pdf";
  const std::string pdf = VLR_BIN_DIR "/vlr pdf --force " + kLogin + "-o '" + target + "' " + envelope;
  auto onTerminal = [&](const std::string& command) {
    std::string shown;
    EXPECT_EQ(vlrtest::RunCommand("script -qec \"" + command + " 2>&1 >/dev/null\" /dev/null", &shown), 0) << shown;
    return shown;
  };
  // A signed PDF of a few KiB comes in a blink: no progress line for it.
  const std::string shown = onTerminal(pdf);
  EXPECT_EQ(shown.find("Receiving the signed PDF: "), std::string::npos) << shown;
  // Decoded while it arrives: no second phase to announce.
  EXPECT_EQ(shown.find("Decoding"), std::string::npos) << shown;
  EXPECT_EQ(onTerminal(pdf + " --quiet"), "");
  // An answer that keeps it waiting more than a second: the line says what it waits for.
  sim_->Reset();
  sim_->InjectDelay(0);  // the login
  sim_->InjectDelay(1500);
  const std::string slow = onTerminal(pdf);
  EXPECT_NE(slow.find("Receiving the signed PDF: waiting for " + sim_->HostPort() + "..."), std::string::npos) << slow;
  ASSERT_EQ(Vlr("pdf --force " + kLogin + "-o '" + target + "' " + envelope), 0);
  EXPECT_EQ(err_, "");
}

TEST_F(VlrEnvelopeTest, MistakesAreSaid) {
  EXPECT_EQ(Vlr("status " + kLogin), 2);
  EXPECT_NE(err_.find("name the envelope"), std::string::npos);
  EXPECT_EQ(Vlr("status " + kLogin + "0d1c0a3e-0000-4000-8000-000000000000"), 4);
  EXPECT_NE(err_.find("was not found"), std::string::npos) << err_;
  EXPECT_EQ(Vlr("pdf " + kLogin + "../escape"), 2);  // no file name made of a path
  EXPECT_EQ(Vlr("mail show 0000"), 2);  // no mailbox yet
  EXPECT_EQ(Vlr("mail new --to 'Bob <bob@example.com>' --attach '" + docs_ + "/missing.pdf'"), 2);
  EXPECT_EQ(Vlr("mail list Nowhere"), 2);
  EXPECT_EQ(Vlr("send " + kLogin + "--item 0000"), 2);
  EXPECT_NE(err_.find("no such profile file"), std::string::npos) << err_;
  Mail("Kept");
  EXPECT_EQ(Vlr("send " + kLogin + "--item 0000"), 2);
  EXPECT_NE(err_.find("no mail with the entry id"), std::string::npos) << err_;
}

}  // namespace
