// vlr send with a service template against the real attestra-sim: the template's documents,
// its roles taking the recipients (by --role, the fixed landlord, the rest in order), the
// sender's fields on their tabs, and what is refused before anything is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/service-sim/simhome.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::kAnn;

// Each test drives the vlr binary (through Send or Vlr) against a simulator that SetUp starts with
// Ann's account and a lease template stored as "lease-1", then reads back what the simulator
// recorded through EnvelopeIds and Envelope. Tests that send check the recorded envelope's
// documents, recipients, tabs, notification and custom fields, with TabNamed picking a tab out by
// its "Name" field. Tests that refuse check the exit status (2 for usage, 4 for an unknown
// template), a piece of the error text, and that EnvelopeIds stays empty. Tests needing a changed
// template add a copy under another name to the same account.
class TemplateSendTest : public vlrtest::SimHomeTest {
 protected:
  // The simulator must be running with Ann's account before AddTemplate, because the template is
  // stored under kAnn.accountId.
  void SetUp() override {
    StartSim({kAnn});
    id_ = sim_->AddTemplate(kAnn.accountId, vlrtest::LeaseTemplate(), "lease-1");
  }
  // Bob is always named before Cy, so recipients that no role claims are handed out in that order;
  // tests add only roles, fields or files, and the credentials go in through the environment.
  int Send(const std::string& args) {
    return Vlr("send --quiet --template lease-1 --to 'Bob Baker <bob@example.com>' --to 'Cy Cole <cy@example.com>' " + args,
               "VLR_EMAIL=ann@example.com VLR_PASSWORD='" + kAnn.password + "'");
  }
  std::string id_;
};

// The pointer points into e.tabs, so it stays valid only as long as e; the first tab whose "Name"
// field matches wins, and nullptr means none does.
const vlrtest::SimEnvelopeTab* TabNamed(const vlrtest::SimEnvelope& e, const std::string& name) {
  for (const auto& t : e.tabs)
    if (auto it = t.fields.find("Name"); it != t.fields.end() && it->second == name) return &t;
  return nullptr;
}

TEST_F(TemplateSendTest, TheTemplatesDocumentsRolesAndFieldsMakeTheEnvelope) {
  // Zip=12345 passes the template's zipcode check, and SF_Payment picks the Yearly option of the
  // payment choice.
  ASSERT_EQ(Send("--role Witness=bob@example.com --field Zip=12345 --field SF_Payment=Yearly"), 0) << err_;
  const std::vector<std::string> ids = sim_->EnvelopeIds();
  ASSERT_EQ(ids.size(), 1u);
  const vlrtest::SimEnvelope e = sim_->Envelope(ids.front());
  EXPECT_EQ(e.action, "CreateEnvelopeFromTemplatesAndForms");
  EXPECT_EQ(e.subject, "Lease for [Unit]");
  ASSERT_EQ(e.documents.size(), 2u);
  EXPECT_EQ(e.documents[0].name, "Lease.pdf");
  EXPECT_EQ(e.documents[1].name, "Annex.pdf");
  // Keying by recipient id keeps the checks independent of the order the simulator lists
  // recipients in.
  std::map<std::string, std::string> byRole;  // recipient id -> address
  for (const auto& r : e.recipients) byRole[r.id] = r.email;
  // Trace: Witness takes Bob by --role and the template fixes the landlord, so Cy, the only
  // recipient left, becomes recipient 1.
  EXPECT_EQ(byRole["1"], "cy@example.com") << "the tenant: the recipient left";
  EXPECT_EQ(byRole["2"], "bob@example.com") << "the witness, by --role";
  EXPECT_EQ(byRole["3"], "lee@example.com") << "the landlord the template fixes";
  const vlrtest::SimEnvelopeTab* zip = TabNamed(e, "Zip");
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->fields.at("Value"), "12345");
  // A choice is recorded on the option tabs: the chosen one holds "X" and the others stay empty.
  EXPECT_EQ(TabNamed(e, "Yearly")->fields.at("Value"), "X");
  EXPECT_EQ(TabNamed(e, "Monthly")->fields.at("Value"), "");
  // The Zip tab sits on document id 2, not the first document.
  EXPECT_EQ(zip->documentId, "2") << "each tab with its own document";
  // Both settings are optional, so their presence is asserted before they are dereferenced; 30 and
  // 5 come from the template, since no option on the command line sets them.
  ASSERT_TRUE(e.notification.expireAfter && e.notification.expireWarn);
  EXPECT_EQ(*e.notification.expireAfter, 30);
  EXPECT_EQ(*e.notification.expireWarn, 5);
  ASSERT_EQ(e.customFields.size(), 1u);
  // No option sets a custom field, so "North" can only have come from the template.
  EXPECT_EQ(e.customFields[0].value, "North");
}

// Refused before anything goes out, with what to do.
TEST_F(TemplateSendTest, WhatATemplateRefuses) {
  // says only has to appear somewhere in standard error, not match it whole.
  struct Case {
    const char* what;
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"a ZIP of four digits", "--field Zip=1234", 2, "You must enter a valid zipcode (e.g.12345)."},
      {"a required field left out", "", 2, "'Zip' must be filled in"},
      {"a choice the field does not have", "--field Zip=12345 --field Payment=Weekly", 2, "choose one of"},
      {"a field it does not have", "--field Zip=12345 --field Colour=red", 2, "has no field 'Colour'"},
      {"a role it does not have", "--field Zip=12345 --role Buyer=bob@example.com", 2, "has no role 'Buyer'"},
      {"a role for nobody", "--field Zip=12345 --role Tenant=zed@example.com", 2, "no recipient has the address"},
      {"files with it", "--field Zip=12345 /etc/hostname", 2, "brings its own documents"},
      {"an unknown template", "--field Zip=12345 --template nothing", 4, "The template \"nothing\" was not found."},
  };
  // Send already passes --template lease-1, so in the last case the later --template nothing is
  // the one looked up, as the expected message shows.
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.args), c.status) << c.what << ": " << err_;
    EXPECT_NE(err_.find(c.says), std::string::npos) << c.what << ": " << err_;
  }
  // Checked once after all eight refusals, so any one of them creating an envelope fails the test.
  EXPECT_TRUE(sim_->EnvelopeIds().empty()) << "nothing was sent";
  // Given with no credentials; the expected 2 is the usage refusal of --template and --blueprint
  // together.
  EXPECT_EQ(Vlr("send --template lease-1 --blueprint x --to a@example.com"), 2) << "one governs the envelope";
}

// "[Field]" in the template's subject takes the field's value.
TEST_F(TemplateSendTest, AFieldsValueGoesIntoTheSubject) {
  // The changed copy goes in as lease-2, so lease-1 from SetUp stays as it was.
  vlrtest::SimTemplate t = vlrtest::LeaseTemplate();
  t.subject = "Lease for ZIP [Zip], [Payment]";
  sim_->AddTemplate(kAnn.accountId, t, "lease-2");
  ASSERT_EQ(Vlr("send --quiet --template lease-2 --to 'Bob Baker <bob@example.com>' --to 'Cy Cole <cy@example.com>' "
                "--field Zip=12345 --field Payment=Monthly",
                "VLR_EMAIL=ann@example.com VLR_PASSWORD='" + kAnn.password + "'"),
            0)
      << err_;
  // Trace: [Zip] becomes 12345 and [Payment] becomes Monthly, while the text around the brackets
  // is kept.
  EXPECT_EQ(sim_->Envelope(sim_->EnvelopeIds().front()).subject, "Lease for ZIP 12345, Monthly");
}

// --mode says how the signatures are placed; what does not fit together is a usage error.
TEST_F(TemplateSendTest, ModesThatDoNotFitAreRefused) {
  // Each pair is the mode arguments and a piece of the expected error; every run also names a
  // file, so only the options are at odds.
  const std::pair<std::string, std::string> cases[] = {
      {"--mode sideways", "--mode takes free, browser or blueprint"},
      {"--mode blueprint", "--mode blueprint needs --blueprint NAME"},
      {"--mode free --blueprint Sale", "drop --blueprint"},
      {"--mode browser --template lease-1", "--template governs the envelope alone"},
  };
  for (const auto& [args, says] : cases) {
    EXPECT_EQ(Vlr("send --to bob@example.com " + args + " /etc/hostname"), 2) << args;
    EXPECT_NE(err_.find(says), std::string::npos) << args << ": " << err_;
  }
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
}

// A template without a message of its own, sent without one: the envelope goes all the same.
TEST_F(TemplateSendTest, ATemplateWithoutAMessageIsSent) {
  vlrtest::SimTemplate t = vlrtest::LeaseTemplate();
  // With the blurb cleared and no message given on the command line, the envelope has no message
  // from either side.
  t.blurb.clear();
  sim_->AddTemplate(kAnn.accountId, t, "lease-3");
  ASSERT_EQ(Vlr("send --quiet --template lease-3 --to 'Bob Baker <bob@example.com>' --to 'Cy Cole <cy@example.com>' "
                "--field Zip=12345",
                "VLR_EMAIL=ann@example.com VLR_PASSWORD='" + kAnn.password + "'"),
            0)
      << err_;
  ASSERT_EQ(sim_->EnvelopeIds().size(), 1u);
  // Both of the template's documents still go out with the envelope.
  EXPECT_EQ(sim_->Envelope(sim_->EnvelopeIds().front()).documents.size(), 2u);
}

TEST_F(TemplateSendTest, ARequiredRoleWithoutARecipientIsRefused) {
  // Only Bob is given, which leaves the Witness role without anyone, so the send is refused with
  // 2.
  EXPECT_EQ(Vlr("send --quiet --template lease-1 --to 'Bob Baker <bob@example.com>' --field Zip=12345",
                "VLR_EMAIL=ann@example.com VLR_PASSWORD='" + kAnn.password + "'"),
            2);
  EXPECT_NE(err_.find("needs a recipient for the role 'Witness'"), std::string::npos) << err_;
}

// A blueprint with two free signers: --role gives the recipient the signer it plays (here the
// seller, who gets a copy), the other recipient the one left.
TEST_F(TemplateSendTest, ARoleChoosesTheBlueprintSignerARecipientPlays) {
  const std::string folder = home_.Root() + "/blueprints";
  // The folder setting is stored first and the folder is created afterwards, before the blueprint
  // file is written into it.
  ASSERT_EQ(Vlr("config set BlueprintFolder '" + folder + "'"), 0) << err_;
  std::filesystem::create_directories(folder);
  // Both signers have an empty name and email: Buyer is ID 1 with mode Signer, and Seller is ID 2
  // with mode Carbon Copy.
  vlrtest::WriteFile(folder + "/Sale.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vlrBlueprint><Name>Sale</Name>"
                     "<Documents><Document><Key>offer.pdf</Key><Name>offer.pdf</Name></Document></Documents>"
                     "<Signers><Signer><Name></Name><Email></Email><ID>1</ID><Role>Buyer</Role><Mode>Signer</Mode></Signer>"
                     "<Signer><Name></Name><Email></Email><ID>2</ID><Role>Seller</Role><Mode>Carbon Copy</Mode></Signer>"
                     "</Signers></vlrBlueprint>");
  const std::string pdf = home_.Root() + "/offer.pdf";
  vlrtest::WriteFile(pdf, vlrtest::OnePagePdf("the offer"));
  ASSERT_EQ(Vlr("send --quiet --blueprint Sale --to 'Bob Baker <bob@example.com>' --to 'Cy Cole <cy@example.com>' "
                "--role Seller=bob@example.com '" + pdf + "'",
                "VLR_EMAIL=ann@example.com VLR_PASSWORD='" + kAnn.password + "'"),
            0)
      << err_;
  const vlrtest::SimEnvelope e = sim_->Envelope(sim_->EnvelopeIds().front());
  std::map<std::string, std::string> types;
  // Keyed by address; the blueprint's "Carbon Copy" mode is recorded as the type "CarbonCopy".
  for (const auto& r : e.recipients) types[r.email] = r.type;
  EXPECT_EQ(types["bob@example.com"], "CarbonCopy") << "Bob plays the seller";
  EXPECT_EQ(types["cy@example.com"], "Signer") << "Cy the buyer, the one left";
}

}  // namespace
