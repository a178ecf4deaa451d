// The account's service templates against the real attestra-sim: the list (only the caller's
// account, in order), a download with its documents, roles, sender fields and custom fields,
// an unknown template and a fault refused with the service's text, and `vlr templates`.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "foundation/base64.h"
#include "foundation/config.h"
#include "operations/opreqtemps.h"
#include "operations/protocol.h"
#include "tests/service-sim/apisession.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"
#include "transport/webapi.h"

namespace {

using vlrtest::kAnn;
// A second account in another firm; its templates must never show up in, or be downloadable by,
// Ann's session.
const vlrtest::SimAccount kZoe{"zoe@example.com", "zoe pass", "2002", "Other Firm", "u-zoe"};

std::string RandomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string bytes(n, '\0');
  // The fixed seed makes every run produce the same bytes, and casting each 32-bit draw to char
  // keeps only its low byte, so the annex is reproducible noise that cannot pass as text.
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

// A lease with its annex (the annex large enough to pass in many pieces), two roles, a ZIP and
// a radio group the sender fills in, and a custom field.
vlrtest::SimTemplate Lease() {
  vlrtest::SimTemplate t;
  t.name = "Residential lease";
  t.subject = "Lease for [Unit]";
  t.expireAfter = 30;
  t.expireWarn = 5;
  // 3 << 20 is 3145728 bytes, the size the `templates show` check expects on the Annex line.
  t.documents = {{"1", "Lease.pdf", vlrtest::OnePagePdf("the lease")}, {"2", "Annex.pdf", RandomBytes(3 << 20)}};
  // The trailing true marks each role as required; the downloaded template reports it as the text
  // "true" and the CLI prints "required".
  t.roles = {{"1", "Tenant", "Signer", "", "", true}, {"2", "Landlord", "Signer", "lee@example.com", "Lee Land", true}};
  // Both radio entries share the label SF_Payment and so form one group, while the Zip entry
  // carries the ZIP5 custom type and the required flag; the Zip entry is index 1 in the downloaded
  // Tabs.
  t.tabs = {{"1", "1", "SignHere", "Sign"},
            {"1", "1", "Custom", "Zip", "SF_Zip", "", "ZIP5", "", "", true},
            {"1", "1", "Custom", "Monthly", "SF_Payment", "", "Radio"},
            {"1", "1", "Custom", "Yearly", "SF_Payment", "", "Radio"}};
  t.customFields = {{"Region", "North"}};
  return t;
}

class TemplatesTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    // Both accounts exist in every test, but only Ann's credentials are connected, so Zoe's data
    // is reachable only through the simulator.
    StartSim({kAnn, kZoe});
    ann_ = vlrtest::ConnectApi(kAnn);
  }
  // Clears the protocol between tests so that no test inherits one set by another.
  void TearDown() override { SetTheProtocol(nullptr); }

  // Decodes the downloaded base64 file into a fixed file under the home root; each call overwrites
  // the previous result and returns its contents as raw bytes.
  std::string Decoded(const std::string& base64File) {
    File64Coder coder;
    const std::string out = home_.Root() + "/decoded.bin";
    EXPECT_TRUE(coder.DecodeFile(base64File, out));
    return vlrtest::ReadFile(out);
  }

  CCredentials ann_;
};

TEST_F(TemplatesTest, TheListHoldsTheAccountsTemplatesInOrder) {
  // With nothing stored yet, an empty list must still count as a successful run.
  OpReqTemps empty(TheApi()->Endpoint(), ann_);
  ASSERT_TRUE(empty.Run(nullptr, 0, 0)) << empty.FaultString();
  EXPECT_TRUE(empty.Templates().empty()) << "no templates is a success";

  // Lease is added before the NDA, and the list must come back in that insertion order.
  const std::string lease = sim_->AddTemplate(kAnn.accountId, Lease());
  vlrtest::SimTemplate nda;
  // The name holds characters that must be escaped in XML, so it checks that they come back
  // exactly as written.
  nda.name = "NDA <mutual> & \"short\"";
  const std::string ndaId = sim_->AddTemplate(kAnn.accountId, nda, "nda-1");
  vlrtest::SimTemplate other;
  other.name = "Zoe's own";
  sim_->AddTemplate(kZoe.accountId, other);

  OpReqTemps list(TheApi()->Endpoint(), ann_);
  ASSERT_TRUE(list.Run(nullptr, 0, 0)) << list.FaultString();
  // TakeTemplates hands ownership of the entries to the caller.
  std::vector<std::unique_ptr<CTemplate>> found = list.TakeTemplates();
  ASSERT_EQ(found.size(), 2u) << "another account's template is not listed";
  EXPECT_EQ(found[0]->TemplateID, lease);
  EXPECT_EQ(found[0]->Name, "Residential lease");
  EXPECT_EQ(found[1]->TemplateID, ndaId);
  EXPECT_EQ(found[1]->Name, nda.name);
}

TEST_F(TemplatesTest, ADownloadBringsDocumentsRolesAndSenderFields) {
  const vlrtest::SimTemplate lease = Lease();
  const std::string id = sim_->AddTemplate(kAnn.accountId, lease);
  OpReqTemp op(TheApi()->Endpoint(), ann_);
  op.TemplateID = id;
  ASSERT_TRUE(op.Run(nullptr, 0, 0)) << op.FaultString();
  std::unique_ptr<CTemplate> t = op.TakeTemplate();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Name, "Residential lease");
  EXPECT_EQ(t->Subject, "Lease for [Unit]");
  EXPECT_EQ(t->ExpiresIn, 30);
  EXPECT_EQ(t->WarnIn, 5);
  ASSERT_EQ(t->Documents.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(t->Documents.At(i)->Name, lease.documents[i].name);
    // Comparing the decoded file with the original bytes proves the multi-megabyte annex came
    // through intact, not just its name.
    EXPECT_TRUE(Decoded(t->Documents.At(i)->FilePath) == lease.documents[i].bytes) << lease.documents[i].name;
  }
  ASSERT_EQ(t->Roles.size(), 2u);
  EXPECT_EQ(t->Roles.At(1)->RoleName, "Landlord");
  EXPECT_EQ(t->Roles.At(1)->Email, "lee@example.com");
  EXPECT_EQ(t->Roles.At(1)->TemplateRequired, "true");
  ASSERT_EQ(t->Tabs.size(), 4u);
  EXPECT_EQ(t->Tabs.At(1)->TabLabel, "SF_Zip");
  EXPECT_EQ(t->Tabs.At(1)->CustomTabType, "ZIP5");
  ASSERT_EQ(t->CustomFields.size(), 1u);
  EXPECT_EQ(t->CustomFields.At(0)->Value, "North");
}

// Refusals come back with the service's own words, never as an empty template.
TEST_F(TemplatesTest, AnUnknownTemplateOrAFaultFailsWithItsText) {
  // Zoe's template exists but must look exactly like a missing one to Ann.
  const std::string zoes = sim_->AddTemplate(kZoe.accountId, Lease());
  struct Case {
    const char* what;
    std::string id;
    std::string injected;  // a fault injected for the request
    std::string expected;
  } cases[] = {
      {"unknown", "no-such-template", "", "The template \"no-such-template\" was not found."},
      {"another account's", zoes, "", "was not found"},
      {"injected fault", "no-such-template", "The template store is down", "The template store is down"},
      {"an id with markup", "<x>&amp;", "", "The template \"<x>&amp;\" was not found."},
  };
  for (const Case& c : cases) {
    if (!c.injected.empty()) sim_->InjectFault("soap:Server", c.injected);
    OpReqTemp op(TheApi()->Endpoint(), ann_);
    op.TemplateID = c.id;
    // Passes when Run fails or when it returns with a result other than S_OK; both count as a
    // refusal.
    EXPECT_FALSE(op.Run(nullptr, 0, 0) && op.ResultCode() == S_OK) << c.what;
    EXPECT_NE(op.FaultString().find(c.expected), std::string::npos) << c.what << ": " << op.FaultString();
    // A refusal leaves no template behind, not even an empty one.
    EXPECT_EQ(op.Template(), nullptr) << c.what;
  }
  OpReqTemp none(TheApi()->Endpoint(), ann_);
  // TemplateID is never set here.
  EXPECT_FALSE(none.Run(nullptr, 0, 0)) << "no template id: refused before anything is sent";
}

TEST_F(TemplatesTest, VlrTemplatesListsAndShows) {
  const std::string id = sim_->AddTemplate(kAnn.accountId, Lease());
  // The password is quoted so that spaces in it stay one shell word.
  const std::string env = "VLR_EMAIL=ann@example.com VLR_PASSWORD='" + kAnn.password + "'";
  ASSERT_EQ(Vlr("templates list", env), 0) << err_;
  // One line per template: its id, a tab, then its name.
  EXPECT_EQ(out_, id + "\tResidential lease\n");
  ASSERT_EQ(Vlr("templates list --json", env), 0) << err_;
  EXPECT_EQ(out_, "[\n  {\"template_id\":\"" + id + "\",\"name\":\"Residential lease\"}\n]\n");
  // A name with control characters reaches the terminal escaped, the JSON as it is.
  vlrtest::SimTemplate odd = Lease();
  // An ESC clear-screen sequence followed by a newline; the plain listing must print it escaped on
  // one line, with the newline shown as backslash-n.
  odd.name = "Lease\x1b[2J\nFAKE";
  sim_->AddTemplate(kAnn.accountId, odd, "odd-1");
  ASSERT_EQ(Vlr("templates list", env), 0) << err_;
  EXPECT_NE(out_.find("\\nFAKE\n"), std::string::npos) << "one line: " << out_;
  EXPECT_EQ(out_.find('\x1b'), std::string::npos) << "no escape sequence reaches the terminal: " << out_;
  ASSERT_EQ(Vlr("templates show " + id, env), 0) << err_;
  // The Annex line shows 3145728 bytes, which is 3 << 20 from Lease(); the roles and tabs lines
  // print required flags as the word "required".
  for (const std::string line : {"Name: Residential lease", "ExpireAfter: 30", "  2\tAnnex.pdf\t3145728 bytes",
                                 "  2\tLandlord\tSigner\tlee@example.com\trequired", "  SF_Zip\tZip\tZIP5\trequired",
                                 "  Region\tNorth"})
    EXPECT_NE(out_.find(line + "\n"), std::string::npos) << line << "\n" << out_;
  std::vector<std::string> left;
  // Anything in the temporary directory whose name does not start with attestra-sim counts as left
  // over from the run.
  for (const auto& entry : std::filesystem::directory_iterator(home_.Tmp()))
    if (entry.path().filename().string().rfind("attestra-sim", 0) != 0) left.push_back(entry.path());  // the simulator's data
  EXPECT_TRUE(left.empty()) << "the answer and the documents' files go with the run: " << left.front();
  // An unknown id exits with 4 and the service's message on stderr, while a missing id (below)
  // exits with 2.
  EXPECT_EQ(Vlr("templates show nothing-here", env), 4);
  EXPECT_NE(err_.find("The template \"nothing-here\" was not found."), std::string::npos) << err_;
  EXPECT_EQ(Vlr("templates show", env), 2);
}

}  // namespace
