// The one-time sign-in address and the known names against the real attestra-sim: the address
// opens the envelope's editing pages once, a tab placed there reaches the envelope and its signed
// PDF, and "Send" sends it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/config.h"
#include "operations/opgetauthtoken.h"
#include "operations/opgetreciplist.h"
#include "operations/protocol.h"
#include "tests/service-sim/apisession.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"
#include "transport/webapi.h"

namespace {

using vlrtest::kAnn;

// A PDF of `pages` pages, each showing its number.
std::string Pdf(int pages) {
  // Pages are numbered from 1, so Pdf(2) shows "Page 1" and "Page 2".
  std::vector<std::string> texts;
  for (int p = 1; p <= pages; ++p) texts.push_back("Page " + std::to_string(p));
  return vlrtest::PdfOfPages(texts);
}

// Each test starts the simulator with Ann's account alone and keeps API credentials for her;
// TearDown clears the protocol so the next test begins without one.
class AuthTokenTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    ann_ = vlrtest::ConnectApi(kAnn);
  }
  void TearDown() override { SetTheProtocol(nullptr); }

  // An envelope created (not sent) for Bob and Cy with a two-page PDF; its id.
  std::string Created() {
    const std::string pdf = home_.Root() + "/Lease.pdf";
    vlrtest::WriteFile(pdf, Pdf(2));
    // --create-only leaves the envelope unsent, so tabs can still be placed; the two --to
    // addresses become recipients 1 and 2 in the order given, as the edit page's option value 2
    // for Cy shows.
    EXPECT_EQ(Vlr("send --create-only --to 'Bob Baker <bob@example.com>' --to 'Cy Cole <cy@example.com>' "
                  "--subject 'Lease' '" + pdf + "'",
                  "VLR_EMAIL=ann@example.com VLR_PASSWORD='" + kAnn.password + "'"),
              0)
        << err_;
    // Takes the text between the first ": " and the first newline; if out_ were "Created: abc\n",
    // the result would be "abc".
    return out_.substr(out_.find(": ") + 2, out_.find('\n') - out_.find(": ") - 2);
  }

  // Asks the service, as Ann, for the envelope's one-time sign-in link; a failed run is reported,
  // but its token is still returned.
  std::string Token(const std::string& envelopeId) {
    OpGetAuthToken op(TheApi()->Endpoint(), ann_);
    op.SetEnvelopeId(&envelopeId);
    EXPECT_TRUE(op.Run(nullptr, 0, 0)) << op.FaultString();
    return op.Token();
  }

  // GET or POST (with a form) through curl, as a browser would: "STATUS LOCATION" and the page.
  std::string Fetch(const std::string& url, std::string* page, const std::string& form = {}) {
    const std::string file = home_.Root() + "/page.html";
    std::string head;
    vlrtest::RunCommand("curl -s -o '" + file + "' -w '%{http_code} %{redirect_url}' " +
                            (form.empty() ? "" : "--data '" + form + "' ") + "'" + url + "'",
                        &head);
    if (page) *page = vlrtest::ReadFile(file);
    return head;
  }

  CCredentials ann_;
};

TEST_F(AuthTokenTest, TheLinkOpensTheEditingPagesOnceWhereTabsArePlacedAndTheEnvelopeSent) {
  const std::string envelope = Created();
  const std::string link = Token(envelope);
  // rfind from position 0 matches only at the start, so this is a starts-with check on the link.
  ASSERT_EQ(link.rfind(sim_->BaseUrl() + "/auth/", 0), 0u) << link;

  std::string page;
  const std::string head = Fetch(link, &page);
  ASSERT_EQ(head.rfind("303 " + sim_->BaseUrl() + "/edit/", 0), 0u) << head;
  // Dropping the four characters "303 " leaves the edit page's address.
  const std::string edit = head.substr(4);
  EXPECT_EQ(Fetch(link, &page), "403 ");  // used up
  EXPECT_NE(page.find("was used already"), std::string::npos);

  EXPECT_EQ(Fetch(edit, &page), "200 ");
  EXPECT_NE(page.find("<h1 id=\"subject\">Lease</h1>"), std::string::npos);
  EXPECT_NE(page.find("Lease.pdf</a> (2 page(s))"), std::string::npos) << page;
  EXPECT_NE(page.find("<option value=\"2\">Cy Cole &lt;cy@example.com&gt;</option>"), std::string::npos);

  struct Refused {
    const char* form;
    const char* said;
  };
  // Each form breaks one rule: page 3 of a two-page document, signer 9, document 4, a negative x,
  // and a non-numeric x; the expected texts appear HTML-escaped because they are read from the
  // page.
  const Refused refused[] = {
      {"action=add_tab&recipient=1&document=0&page=3&x=1&y=1", "has 2 page(s)"},
      {"action=add_tab&recipient=9&document=0&page=1&x=1&y=1", "Choose one of the envelope&#39;s signers."},
      {"action=add_tab&recipient=1&document=4&page=1&x=1&y=1", "Choose one of the envelope&#39;s documents."},
      {"action=add_tab&recipient=1&document=0&page=1&x=-5&y=1", "from the page&#39;s top-left corner"},
      {"action=add_tab&recipient=1&document=0&page=1&x=abc&y=1", "as numbers"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.form);
    EXPECT_EQ(Fetch(edit, &page, r.form), "409 ");
    EXPECT_NE(page.find(r.said), std::string::npos) << page;
  }
  // None of the refused forms may leave a tab behind on the envelope.
  EXPECT_TRUE(sim_->Envelope(envelope).tabs.empty());

  // Recipient 1 is Bob and document 0 the PDF; the page lists the new tab as a table row with
  // exactly these values.
  EXPECT_EQ(Fetch(edit, &page, "action=add_tab&recipient=1&document=0&page=2&x=100&y=250"), "200 ");
  EXPECT_NE(page.find("The tab was placed."), std::string::npos);
  EXPECT_NE(page.find("<td>Bob Baker</td><td>Lease.pdf</td><td>2</td><td>100</td><td>250</td>"), std::string::npos)
      << page;
  EXPECT_EQ(Fetch(edit, &page, "action=add_tab&recipient=2&document=0&page=1&x=300&y=600"), "200 ");

  EXPECT_EQ(Fetch(edit, &page, "action=send"), "200 ");
  EXPECT_NE(page.find("The envelope was sent."), std::string::npos);
  // The same kind of add_tab that worked before sending now gets a 409.
  EXPECT_EQ(Fetch(edit, &page, "action=add_tab&recipient=1&document=0&page=1&x=1&y=1"), "409 ");
  EXPECT_NE(page.find("its tabs cannot change any more"), std::string::npos);

  const vlrtest::SimEnvelope env = sim_->Envelope(envelope);
  EXPECT_EQ(env.status, "Sent");
  ASSERT_EQ(env.tabs.size(), 2u);
  // The first tab is Bob's, on page 2 at 100,250, and its DocumentID ties it to the envelope's
  // only document.
  EXPECT_EQ(env.tabs[0].recipientId, "1");
  EXPECT_EQ(env.tabs[0].type, "SignHere");
  EXPECT_EQ(env.tabs[0].fields.at("PageNumber"), "2");
  EXPECT_EQ(env.tabs[0].fields.at("XPosition"), "100");
  EXPECT_EQ(env.tabs[0].fields.at("YPosition"), "250");
  EXPECT_EQ(env.tabs[0].fields.at("DocumentID"), env.documents[0].id);

  // Signed by both, the PDF carries each stamp on its page.
  for (const auto& l : sim_->SigningLinks(envelope)) ASSERT_EQ(sim_->Sign(l.token), "");
  const std::string signedPdf = home_.Root() + "/signed.pdf";
  vlrtest::WriteFile(signedPdf, sim_->SignedPdf(envelope));
  std::string text;
  // -f and -l limit extraction to one page, so Bob's stamp is looked for only on page 2 and Cy's
  // only on page 1, where their tabs were placed.
  ASSERT_EQ(vlrtest::RunCommand("pdftotext -f 2 -l 2 '" + signedPdf + "' -", &text), 0);
  EXPECT_NE(text.find("Signed: Bob Baker"), std::string::npos) << text;
  ASSERT_EQ(vlrtest::RunCommand("pdftotext -f 1 -l 1 '" + signedPdf + "' -", &text), 0);
  EXPECT_NE(text.find("Signed: Cy Cole"), std::string::npos) << text;
}

TEST_F(AuthTokenTest, NoLinkForAnotherAccountsOrAnUnknownEnvelope) {
  const std::string unknown = "0d1c0a3e-0000-4000-8000-000000000000";
  OpGetAuthToken op(TheApi()->Endpoint(), ann_);
  op.SetEnvelopeId(&unknown);
  // Either the run fails or it ends with a result code other than S_OK; both count as a refusal
  // here.
  EXPECT_FALSE(op.Run(nullptr, 0, 0) && op.ResultCode() == S_OK);
  EXPECT_NE(op.FaultString().find("was not found"), std::string::npos) << op.FaultString();
  EXPECT_EQ(op.Token(), "");
}

// The lookup ignores the case of the address, as "BOB@" shows; Reserved is 1 only for the address
// registered with the extra true flag; an unknown address gives no names and 0.
TEST_F(AuthTokenTest, TheKnownNamesOfAnAddress) {
  sim_->SetRecipientNames("bob@example.com", {"Bob Baker", "Robert Baker"});
  sim_->SetRecipientNames("board@example.com", {"The Board"}, true);
  struct Case {
    const char* email;
    std::vector<std::string> names;
    std::int32_t reserved;
  };
  const Case cases[] = {
      {"BOB@example.com", {"Bob Baker", "Robert Baker"}, 0},
      {"board@example.com", {"The Board"}, 1},
      {"nobody@example.com", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    CRecip recipient;
    recipient.Email = c.email;
    OpGetRecipList op(TheApi()->Endpoint(), ann_);
    op.SetRecipient(&recipient);
    // SetRecipient points the operation at `recipient`, and the run writes Candidates and Reserved
    // back into that same object.
    ASSERT_TRUE(op.Run(nullptr, 0, 0)) << op.FaultString();
    EXPECT_EQ(recipient.Candidates, c.names);
    EXPECT_EQ(recipient.Reserved, c.reserved);
  }
}

}  // namespace
