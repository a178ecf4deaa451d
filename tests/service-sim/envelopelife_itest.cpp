// The life of a sent envelope in the real simulator: turns in routing order, signing and
// declining through the control interface and the signing pages, voiding, the status and PDF
// calls as the client makes them, and the signed PDF itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/service-sim/envelopebody.h"
#include "tests/service-sim/simprocess.h"
#include "tests/service-sim/simsoap.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"
#include "wire/servicenames.h"

namespace {

namespace body = vlrtest::envelopebody;
namespace soap = vlrtest::simsoap;
using vlrtest::SimResponse;

// The API endpoint path as the simulator serves it: the shared path constant with a leading slash
// added.
const std::string kApiPath = std::string("/") + attestra::kApiPath;
using vlrtest::kAnn;
// A second account with its own account id and user id but kAnn's password, so that only the
// account differs when it asks about kAnn's envelope.
const vlrtest::SimAccount kZed{"zed@example.com", kAnn.password, "2002", "Other", "u-zed"};

// A one-page PDF whose page shows `text` at 72 points from the left and from the top.
std::string Pdf(const std::string& text) { return vlrtest::OnePagePdf(text, {12, 720, 0}); }

// Each test gets a fresh simulator process that knows both accounts; HomeTest supplies home_,
// whose folders the tests write files into.
class EnvelopeLife : public vlrtest::HomeTest {
 protected:
  EnvelopeLife() : sim_(vlrtest::SimConfig{.accounts = {kAnn, kZed}}) {}

  // Wraps the operation's XML in an API envelope carrying the caller's email, password and account
  // id, and posts it to the API path; the default caller kAnn is the sender of every envelope made
  // by Send.
  SimResponse Call(const std::string& operation, const std::string& xml, const vlrtest::SimAccount& who = kAnn) {
    return sim_.Post(kApiPath, soap::ApiEnvelope(operation, xml,
                                                 {.email = who.email, .password = who.password, .accountId = who.accountId}));
  }

  // Three signers (routing orders 1, 1, 2) and a carbon copy; a placed and an anchored tab.
  std::string Send(const std::string& operation = "CreateAndSendEnvelope") {
    body::Simple s;
    s.accountId = kAnn.accountId;
    s.subject = "Lease & keys";
    s.blurb = "Please sign the lease.";
    s.documents = {{"1", "Lease.pdf", "pdf", Pdf("The lease. Sign: [tenant]")}, {"2", "Notes.txt", "txt", "plain notes"}};
    // Each recipient is given as id, name, email, type, then routing order last: Tina and Lou
    // share order 1 and are mailed at once, Gus at order 2 waits for both, and Cam is a carbon
    // copy at order 1.
    s.recipients = {{"1", "Tina Tenant", "tina@example.com", "Signer", {}, "false", {}, "1"},
                    {"2", "Lou Landlord", "lou@example.com", "Signer", {}, "false", {}, "1"},
                    {"3", "Gus Guarantor", "gus@example.com", "Signer", {}, "false", {}, "2"},
                    {"4", "Cam Copy", "cam@example.com", "CarbonCopy", {}, "false", {}, "1"}};
    // Routing order is switched on, which the turn-taking checks in the first test depend on.
    s.routingOrder = true;
    // Lou's tab is placed by page coordinates on document 1; Tina's is anchored to the "[tenant]"
    // text that the Lease.pdf page contains.
    s.tabs = {{{{"RecipientID", "2"}, {"Type", "SignHere"}, {"DocumentID", "1"}, {"PageNumber", "1"},
                {"XPosition", "300"}, {"YPosition", "500"}, {"Name", ""}, {"TabLabel", ""}, {"Value", ""}}},
              {{{"RecipientID", "1"}, {"Type", "SignHere"}, {"AnchorTabItem/AnchorTabString", "[tenant]"},
                {"AnchorTabItem/XOffset", "0"}, {"AnchorTabItem/YOffset", "0"}, {"AnchorTabItem/Unit", "Pixels"},
                {"AnchorTabItem/IgnoreIfNotPresent", "true"}}}};
    // The operation defaults to CreateAndSendEnvelope; passing CreateEnvelope leaves every
    // recipient Created until SendCreated is called.
    const SimResponse r = Call(operation, s.Xml());
    // ASSERT_* cannot be used in a function that returns a value, so a failed send is only
    // recorded and the test goes on with whatever EnvelopeID text the reply holds.
    EXPECT_EQ(r.status, 200) << r.body;
    return soap::ElementText(r.body, "EnvelopeID");
  }

  // Maps each recipient's email to the token of their signing link as the simulator lists them; a
  // second link for the same email would overwrite the first.
  std::map<std::string, std::string> Tokens(const std::string& id) {
    std::map<std::string, std::string> tokens;
    for (const auto& l : sim_.SigningLinks(id)) tokens[l.email] = l.token;
    return tokens;
  }
  // Maps each recipient's email to its status as read from the simulator's own state, not through
  // the SOAP API.
  std::map<std::string, std::string> Statuses(const std::string& id) {
    std::map<std::string, std::string> statuses;
    for (const auto& r : sim_.Envelope(id).recipients) statuses[r.email] = r.status;
    return statuses;
  }
  // The RequestStatus call as the client makes it; passing kZed shows what another account gets
  // for the same id.
  SimResponse Status(const std::string& id, const vlrtest::SimAccount& who = kAnn) {
    return Call("RequestStatus", "<EnvelopeID>" + id + "</EnvelopeID>\n", who);
  }

  // Made in the fixture's constructor with both accounts, so every test starts with no envelopes.
  vlrtest::SimProcess sim_;
};

TEST_F(EnvelopeLife, RecipientsTakeTurnsInRoutingOrderAndTheLastSignatureCompletes) {
  const std::string id = Send();
  auto tokens = Tokens(id);
  using M = std::map<std::string, std::string>;
  // Right after sending, the two order-1 signers and the carbon copy are Sent, while Gus at order
  // 2 stays Created.
  EXPECT_EQ(Statuses(id), (M{{"tina@example.com", "Sent"}, {"lou@example.com", "Sent"}, {"gus@example.com", "Created"},
                            {"cam@example.com", "Sent"}}));
  // Sign returns an empty string on success and the refusal text otherwise; Gus is refused because
  // order 1 has not finished.
  EXPECT_EQ(sim_.Sign(tokens["gus@example.com"]), "It is not your turn yet: the recipients before you sign first.");
  EXPECT_EQ(sim_.Sign(tokens["cam@example.com"]), "A carbon copy has nothing to sign.");

  EXPECT_EQ(sim_.Sign(tokens["tina@example.com"]), "");
  EXPECT_EQ(Statuses(id)["gus@example.com"], "Created");  // Lou of the same order has not signed
  // A second signature by the same recipient is refused.
  EXPECT_EQ(sim_.Sign(tokens["tina@example.com"]), "You have already signed.");
  EXPECT_EQ(sim_.Sign(tokens["lou@example.com"]), "");
  // Only once both order-1 signers are done does Gus become Sent, while the envelope itself stays
  // Sent.
  EXPECT_EQ(Statuses(id)["gus@example.com"], "Sent");
  EXPECT_EQ(sim_.Envelope(id).status, "Sent");
  EXPECT_EQ(sim_.Sign(tokens["gus@example.com"]), "");
  // Gus's signature is the last one outstanding, so the envelope completes, and the carbon copy is
  // marked Completed with it.
  EXPECT_EQ(sim_.Envelope(id).status, "Completed");
  EXPECT_EQ(Statuses(id)["cam@example.com"], "Completed");

  // The status call as the client reads it.
  const SimResponse status = Status(id);
  // ASSERT stops the test on a failed call before the body is parsed.
  ASSERT_EQ(status.status, 200) << status.body;
  EXPECT_EQ(soap::ElementText(status.body, "Status"), "Completed");
  // ChildTexts gives one map of child element texts per RecipientStatus element; index 0 is
  // expected to be Tina, the first recipient of the send.
  const auto recipients = soap::ChildTexts(status.body, "RecipientStatus");
  ASSERT_EQ(recipients.size(), 4u);
  EXPECT_EQ(recipients[0].at("UserName"), "Tina Tenant");
  EXPECT_EQ(recipients[0].at("Status"), "Completed");
  // Signed must hold some value once the recipient has signed; its content is not checked.
  EXPECT_FALSE(recipients[0].at("Signed").empty());
}

TEST_F(EnvelopeLife, ADeclineOrAVoidEndsTheEnvelope) {
  const std::string id = Send();
  auto tokens = Tokens(id);
  // The reason carries an ampersand, which must come back unchanged from the XML status reply
  // below.
  EXPECT_EQ(sim_.Decline(tokens["tina@example.com"], "The rent is too high & late."), "");
  EXPECT_EQ(sim_.Envelope(id).status, "Declined");
  // After one decline, even a signer whose turn it is gets refused.
  EXPECT_EQ(sim_.Sign(tokens["lou@example.com"]), "The envelope is Declined: nothing can be signed any more.");
  const auto recipients = soap::ChildTexts(Status(id).body, "RecipientStatus");
  EXPECT_EQ(recipients[0].at("Status"), "Declined");
  EXPECT_EQ(recipients[0].at("DeclineReason"), "The rent is too high & late.");
  // A declined envelope cannot be voided: Void returns a non-empty refusal.
  EXPECT_NE(sim_.Void(id), "");

  // A fresh envelope for the void path, since the first one is already ended.
  const std::string other = Send();
  EXPECT_EQ(sim_.Void(other, "sent by mistake"), "");
  EXPECT_EQ(sim_.Envelope(other).status, "Voided");
  // Signing a voided envelope is refused, and so is voiding it a second time.
  EXPECT_NE(sim_.Sign(Tokens(other)["tina@example.com"]), "");
  EXPECT_NE(sim_.Void(other), "");

  // Created only: nobody is mailed until it is sent.
  const std::string created = Send("CreateEnvelope");
  // CreateEnvelope stores the envelope without mailing, so even an order-1 signer is still
  // Created.
  EXPECT_EQ(Statuses(created)["tina@example.com"], "Created");
  EXPECT_EQ(sim_.SendCreated(created), "");
  EXPECT_EQ(Statuses(created)["tina@example.com"], "Sent");
  // SendCreated works once; on the now sent envelope it is refused.
  EXPECT_NE(sim_.SendCreated(created), "");
}

TEST_F(EnvelopeLife, StatusAndPdfCallsRefuseWhatTheyCannotAnswer) {
  const std::string id = Send();
  // Each case holds a label, the operation, its body, the calling account, and a piece the
  // faultstring must contain.
  struct Case {
    const char* what;
    std::string operation, xml;
    vlrtest::SimAccount who;
    const char* fault;
  };
  // The first id names no envelope; the second is a real envelope asked for by kZed, which gets
  // the same "was not found" as an unknown id; the last envelope was only just sent, so it has no
  // signed PDF yet.
  const Case cases[] = {
      {"unknown envelope", "RequestStatus", "<EnvelopeID>0d1c0a3e-0000-4000-8000-000000000000</EnvelopeID>\n", kAnn,
       "was not found"},
      {"another account's envelope", "RequestStatus", "<EnvelopeID>" + id + "</EnvelopeID>\n", kZed, "was not found"},
      {"no envelope id", "RequestPDF", "<Nothing/>\n", kAnn, "has no EnvelopeID"},
      {"unfinished envelope", "RequestPDF", "<EnvelopeID>" + id + "</EnvelopeID>\n", kAnn,
       "only a completed envelope has a signed PDF"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure inside the loop with the case's label.
    SCOPED_TRACE(c.what);
    const SimResponse r = Call(c.operation, c.xml, c.who);
    // Every refusal is a SOAP fault with HTTP status 500, not an error inside a 200 reply.
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(soap::ElementText(r.body, "faultstring").find(c.fault), std::string::npos) << r.body;
  }
}

// The signed PDF: the PDF documents' pages stamped where the tabs stand, then the certificate;
// the text document is listed there.
TEST_F(EnvelopeLife, TheSignedPdfCarriesTheStampsAndTheCertificate) {
  const std::string id = Send();
  auto tokens = Tokens(id);
  // All three signers sign in routing order; ASSERT stops at the first refusal, since only a
  // completed envelope has a signed PDF.
  for (const char* email : {"tina@example.com", "lou@example.com", "gus@example.com"})
    ASSERT_EQ(sim_.Sign(tokens[email]), "") << email;
  // Written to a file so that the command-line PDF tools can read it.
  const std::string file = home_.Root() + "/signed.pdf";
  vlrtest::WriteFile(file, sim_.SignedPdf(id));
  std::string out;
  // qpdf --check exits 0 only when it finds no structural errors; its output is printed on
  // failure.
  EXPECT_EQ(vlrtest::RunCommand("qpdf --check '" + file + "'", &out), 0) << out;
  EXPECT_EQ(vlrtest::RunCommand("qpdf --show-npages '" + file + "'", &out), 0);
  EXPECT_EQ(out, "2\n");  // the lease's page and the certificate
  // -layout keeps the text in its page positions, so the order of strings in the output follows
  // the page; "-" sends it to standard output.
  ASSERT_EQ(vlrtest::RunCommand("pdftotext -layout '" + file + "' -", &out), 0);
  // The certificate names the envelope id and subject, lists the text document by name, and gives
  // each recipient with type and status.
  for (const std::string& text : {std::string("Signed: Tina Tenant"), std::string("Signed: Lou Landlord"),
                                  std::string("Certificate of Completion"), "Envelope ID: " + id,
                                  std::string("Subject: Lease & keys"), std::string("Not a PDF, listed here only: Notes.txt"),
                                  std::string("Gus Guarantor <gus@example.com>, Signer: Completed"),
                                  std::string("Cam Copy <cam@example.com>, CarbonCopy")})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  // The anchored stamp sits at the anchor: on the line of "[tenant]", after its text.
  const std::size_t anchorLine = out.find("Sign: [tenant]");
  // find returns npos when a string is absent, so a missing stamp also fails the order check
  // below.
  const std::size_t stamp = out.find("Signed: Tina Tenant");
  // Tina's stamp must follow the anchor text with no "Lou" in between, i.e. on the anchor's line
  // and not after Lou's stamp placed at 300,500.
  EXPECT_LT(anchorLine, stamp);
  EXPECT_EQ(out.substr(anchorLine, stamp - anchorLine).find("Lou"), std::string::npos);

  // The RequestPDF answer carries the same PDF.
  const SimResponse pdf = Call("RequestPDF", "<EnvelopeID>" + id + "</EnvelopeID>\n");
  ASSERT_EQ(pdf.status, 200);
  EXPECT_EQ(soap::ElementText(pdf.body, "EnvelopeID"), id);
  // PDFBytes carries the PDF as base64 text; it is decoded by the base64 tool through a file and
  // compared with the PDF from the control interface.
  const std::string text = soap::ElementText(pdf.body, "PDFBytes");
  std::string decoded;
  vlrtest::WriteFile(home_.Root() + "/pdf.b64", text);
  ASSERT_EQ(vlrtest::RunCommand("base64 -d '" + home_.Root() + "/pdf.b64'", &decoded), 0);
  // EXPECT_TRUE on == fails without printing both PDF bodies.
  EXPECT_TRUE(decoded == sim_.SignedPdf(id));
}

// The envelopes' life is kept in the store: a restarted simulator goes on where it stopped.
TEST_F(EnvelopeLife, ASimulatorRestartedOnItsFolderGoesOn) {
  // Both simulator processes are given this folder as their data folder.
  const std::string folder = home_.Root() + "/simdata";
  std::filesystem::create_directories(folder);
  std::string id;
  std::map<std::string, std::string> tokens;
  {
    // The first process is scoped to this block, so it is destroyed before the second one is made
    // on the same folder.
    vlrtest::SimProcess first(vlrtest::SimConfig{.accounts = {kAnn}, .dataDir = folder});
    body::Simple s;
    s.accountId = kAnn.accountId;
    s.documents = {{"1", "a.pdf", "pdf", Pdf("A")}};
    // A single signer, so her signature alone completes the envelope.
    s.recipients = {{"1", "Tina", "tina@example.com"}};
    const SimResponse r = first.Post(
        kApiPath, soap::ApiEnvelope("CreateAndSendEnvelope", s.Xml(),
                                    {.email = kAnn.email, .password = kAnn.password, .accountId = kAnn.accountId}));
    id = soap::ElementText(r.body, "EnvelopeID");
    // The tokens come from the first process and are used on the second, so the signing links must
    // outlive the restart.
    for (const auto& l : first.SigningLinks(id)) tokens[l.email] = l.token;
  }
  vlrtest::SimProcess second(vlrtest::SimConfig{.accounts = {kAnn}, .dataDir = folder});
  EXPECT_EQ(second.Envelope(id).status, "Sent");
  EXPECT_EQ(second.Sign(tokens["tina@example.com"]), "");
  EXPECT_EQ(second.Envelope(id).status, "Completed");
}

// A person's road: the outbox, the signing page with its two forms, a document, the member page.
TEST_F(EnvelopeLife, ThePagesServeAPerson) {
  const std::string id = Send();
  // The outbox shows subject and recipients HTML-escaped; Gus, not mailed yet, must not appear at
  // all.
  const SimResponse outbox = sim_.Get("/outbox");
  ASSERT_EQ(outbox.status, 200);
  EXPECT_NE(outbox.body.find("Lease &amp; keys"), std::string::npos);
  EXPECT_NE(outbox.body.find("Tina Tenant &lt;tina@example.com&gt;"), std::string::npos);
  EXPECT_EQ(outbox.body.find("gus@example.com"), std::string::npos);  // not mailed yet

  auto tokens = Tokens(id);
  // Opening the signing page marks Tina and the envelope Delivered.
  SimResponse page = sim_.Get("/sign/" + tokens["tina@example.com"]);
  ASSERT_EQ(page.status, 200);
  for (const char* part : {"<h1 id=\"subject\">Lease &amp; keys</h1>", "Please sign the lease.", ">Lease.pdf</a>",
                           "id=\"sign\"", "id=\"decline\"", "name=\"reason\""})
    EXPECT_NE(page.body.find(part), std::string::npos) << part;
  EXPECT_EQ(Statuses(id)["tina@example.com"], "Delivered");
  EXPECT_EQ(sim_.Envelope(id).status, "Delivered");
  // /document/0 serves the first document by zero-based index, byte for byte as it was sent.
  EXPECT_EQ(sim_.Get("/sign/" + tokens["tina@example.com"] + "/document/0").body, Pdf("The lease. Sign: [tenant]"));
  // The page for a signer whose turn has not come says so instead of showing the forms.
  EXPECT_NE(sim_.Get("/sign/" + tokens["gus@example.com"]).body.find("not your turn"), std::string::npos);

  // A form post as a browser sends it; the sign action carries agree=yes.
  const SimResponse signedPage = sim_.Post("/sign/" + tokens["tina@example.com"], "action=sign&agree=yes",
                                           {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(signedPage.status, 200);
  EXPECT_NE(signedPage.body.find("Thank you: you signed."), std::string::npos);
  // An empty reason is refused with 409 and the decline does not happen.
  const SimResponse declined = sim_.Post("/sign/" + tokens["lou@example.com"], "action=decline&reason=",
                                         {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(declined.status, 409);  // a decline needs its reason
  EXPECT_NE(declined.body.find("Say why you decline."), std::string::npos);
  // An unknown token gives 404.
  EXPECT_EQ(sim_.Get("/sign/0000").status, 404);

  // The member page finds the envelope by the e parameter; it still shows Delivered, since one
  // signature does not complete it.
  const SimResponse member = sim_.Get("/Member/MemberLogin.aspx?e=" + id);
  EXPECT_EQ(member.status, 200);
  EXPECT_NE(member.body.find("<span id=\"envelope-status\">Delivered</span>"), std::string::npos);
}

}  // namespace
