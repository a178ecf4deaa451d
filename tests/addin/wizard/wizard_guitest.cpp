// The send wizard over the real attestra-sim, driven as a person does: a service template
// chosen and its fields filled (a wrong ZIP refused, a right one taken), the recipients' names
// checked with the service and their roles assigned, the envelope options set; each page
// drawn offscreen and kept (tests/artifacts).
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "addin/wizard/recipientrows.h"
#include "addin/wizard/ui/kvlist.h"
#include "addin/wizard/ui/pgmode.h"
#include "addin/wizard/ui/pgoptions.h"
#include "addin/wizard/ui/pgrecips.h"
#include "addin/wizard/ui/pgtemp.h"
#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "foundation/ui/resstring.h"
#include "operations/protocol.h"
#include "tests/service-sim/apisession.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/guitest.h"
#include "tests/support/pdfbuilder.h"
#include "transport/webapi.h"

namespace {

using vlrtest::kAnn;
using vlrtest::Settle;

void Keep(QWidget* window, const char* name) {
  QDir().mkpath(VLR_ARTIFACTS);
  window->grab().save(QString(VLR_ARTIFACTS) + "/" + name + ".png");
}

using vlrtest::LeaseTemplate;

class WizardTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    ann_ = vlrtest::ConnectApi(kAnn);
    CConfig().SetShowCommonTip(false);
  }
  void TearDown() override {
    sheet_.reset();
    SetTheProtocol(nullptr);
  }

  void Recipient(const std::string& name, const std::string& email) {
    CRecip& r = sheet_->Data().Mail.Recipients.Emplace();
    r.Name = name;
    r.Email = email;
    r.FromMail = 1;
  }

  // The template road's pages over a mail to Bob and Cy.
  void TemplateSheet() {
    Open([this](CWizSheet& sheet) {
      sheet.AddPage(temp_ = new CPgTemp(sheet));
      sheet.AddPage(recips_ = new CPgRecips(sheet));
      sheet.AddPage(options_ = new CPgOptions(sheet));
    });
  }

  // The sheet with the pages `addPages` adds, over a mail to Bob (and Cy, with no name but his
  // address), shown at its first page.
  void Open(const std::function<void(CWizSheet&)>& addPages, bool withCy = true) {
    sheet_ = std::make_unique<CWizSheet>(TheApi(), ann_);
    addPages(*sheet_);
    Recipient("Bob Baker", "bob@example.com");
    if (withCy) Recipient("cy@example.com", "cy@example.com");
    sheet_->Data().ResetWorking();
    sheet_->show();
    sheet_->Begin();
  }

  // Types `value` into the parameter row `row` and ends the edit as leaving the cell does.
  void TypeParameter(int row, const QString& value) {
    CKVList* grid = temp_->Parameters();
    grid->EditRow(row);
    auto* edit = qobject_cast<QLineEdit*>(grid->OpenEditor());
    ASSERT_NE(edit, nullptr);
    edit->setText(value);
    grid->EndEdit();
  }

  CCredentials ann_;
  std::unique_ptr<CWizSheet> sheet_;
  CPgTemp* temp_ = nullptr;
  CPgRecips* recips_ = nullptr;
  CPgOptions* options_ = nullptr;
};

TEST_F(WizardTest, ATemplateWithFieldsNamesRolesAndOptions) {
  sim_->AddTemplate(kAnn.accountId, LeaseTemplate(), "lease-1");
  sim_->SetRecipientNames("bob@example.com", {"Bob Baker", "Robert Baker"});
  TemplateSheet();

  // The template page: the account's templates arrive; the lease is chosen and downloaded.
  ASSERT_TRUE(Settle([&] { return temp_->Definitions()->findText("Residential lease") >= 0; }));
  EXPECT_EQ(temp_->Definitions()->currentText(), LoadResString(ids::kSelectDefinition));
  EXPECT_FALSE(sheet_->NextButton()->isEnabled()) << "the placeholder is no choice";
  ASSERT_TRUE(temp_->Choose("Residential lease"));
  ASSERT_TRUE(Settle([&] { return temp_->Parameters()->rowCount() == 2; }));
  EXPECT_EQ(temp_->Structure()->topLevelItem(0)->text(0), "Residential lease");
  EXPECT_FALSE(sheet_->NextButton()->isEnabled()) << "the ZIP is required";
  Keep(sheet_.get(), "wizard-template");

  // A wrong ZIP is said and taken back; a right one is kept.
  QString said;
  vlrtest::WhenModal<QMessageBox>([&](QMessageBox* box) {
    said = box->text();
    box->accept();
  });
  TypeParameter(0, "1234");
  Settle([&] { return !said.isEmpty(); });
  EXPECT_EQ(said, LoadResString(ids::kInvalidZip));
  EXPECT_EQ(sheet_->Data().Parameters.Rows.At(0)->Value, "") << "the bad value is not kept";
  temp_->Parameters()->EndEdit(true);  // the editor opened again on the row
  TypeParameter(0, "12345");
  EXPECT_EQ(sheet_->Data().Parameters.Rows.At(0)->Value, "12345");
  EXPECT_TRUE(sheet_->NextButton()->isEnabled());
  sheet_->Data().Parameters.Rows.At(1)->Value = "Yearly";
  sheet_->NextButton()->click();

  // The recipients page: Bob's name is one the service knows; Cy must type a name.
  ASSERT_EQ(sheet_->ActivePage(), recips_);
  ASSERT_TRUE(Settle([&] { return !sheet_->Busy(); }));
  CRecipList& rows = sheet_->Data().Recipients();
  ASSERT_EQ(rows.size(), 3u) << "Bob, Cy and the template's landlord";
  EXPECT_EQ(rows.At(0)->LookupStatus, lookup::kChosen);
  EXPECT_EQ(rows.At(1)->LookupStatus, lookup::kTypeName);
  EXPECT_EQ(rows.At(2)->Name, "Lee Land");
  EXPECT_EQ(rows.At(2)->RoleName, "Landlord");
  EXPECT_TRUE(recips_->BroadcastBox()->isEnabled()) << "a template's envelope may be broadcast too";
  recips_->NameEdited(1, "");
  EXPECT_EQ(rows.At(1)->LookupStatus, lookup::kTypeName) << "a blank name is refused";
  recips_->NameEdited(1, "Cy Cole");
  EXPECT_FALSE(sheet_->NextButton()->isEnabled()) << "roles are still open";
  recips_->RoleChosen(0, "Tenant");
  EXPECT_EQ(rows.At(1)->RoleName, "Witness") << "the last recipient took the last role";
  EXPECT_TRUE(sheet_->NextButton()->isEnabled());
  Keep(sheet_.get(), "wizard-recipients");
  sheet_->NextButton()->click();

  // The options: the template's expiry (30) and warning (5 days before) are offered as dates.
  ASSERT_EQ(sheet_->ActivePage(), options_);
  ASSERT_TRUE(Settle([&] { return !sheet_->Busy(); }));
  EXPECT_EQ(options_->Expires()->date(), QDate::currentDate().addDays(30));
  EXPECT_TRUE(options_->WarnBox()->isChecked());
  EXPECT_EQ(options_->Warn()->date(), QDate::currentDate().addDays(25));
  EXPECT_TRUE(sheet_->FinishButton()->isVisible());
  Keep(sheet_.get(), "wizard-options");
  sheet_->FinishButton()->click();
  EXPECT_EQ(sheet_->result(), QDialog::Accepted);
  EXPECT_EQ(sheet_->Data().ExpireDays, 30);
  EXPECT_EQ(sheet_->Data().WarnDays, 5) << "days before the expiry, as set";
  EXPECT_EQ(sheet_->Data().Chosen, sheet_->Data().Template.get());
}

TEST_F(WizardTest, ATemplateNeedingMoreRecipientsThanTheMailHasIsRefused) {
  vlrtest::SimTemplate t = LeaseTemplate();
  t.roles[2].email.clear();  // three roles, nobody fixed: the mail's two are too few
  sim_->AddTemplate(kAnn.accountId, t);
  TemplateSheet();
  ASSERT_TRUE(Settle([&] { return temp_->Definitions()->findText("Residential lease") >= 0; }));
  QString said;
  vlrtest::WhenModal<QDialog>([&](QDialog* d) {
    for (auto* text : d->findChildren<QPlainTextEdit*>()) said += text->toPlainText();
    d->accept();
  });
  ASSERT_TRUE(temp_->Choose("Residential lease"));
  ASSERT_TRUE(Settle([&] { return !sheet_->Busy() && temp_->Definitions()->currentIndex() == 0; }));
  EXPECT_EQ(temp_->Definitions()->currentText(), LoadResString(ids::kSelectDefinition));
  EXPECT_FALSE(sheet_->NextButton()->isEnabled());
  EXPECT_EQ(sheet_->Data().Chosen, nullptr);
  EXPECT_EQ(said, LoadResString(ids::kTooFewRecipients));
}

// The options the user sets are what the wizard hands on: days from today, the warning as days
// before the expiry, nothing for an unchecked box; a date Finish cannot take keeps the wizard.
TEST_F(WizardTest, OptionsAsSetAndFinishsChecks) {
  Open([this](CWizSheet& sheet) { sheet.AddPage(options_ = new CPgOptions(sheet)); }, false);
  ASSERT_TRUE(Settle([&] { return !sheet_->Busy(); }));
  const QDate today = QDate::currentDate();
  EXPECT_EQ(options_->Expires()->date(), today.addDays(120)) << "no definition: 120 days";
  struct Case {
    const char* what;
    int expires, warn, remind, resend;  // days from today; -1 unchecked
    bool finishes;
    int expireDays, warnDays, remindDays, resendDays;
  } cases[] = {
      {"expiry today", 0, -1, -1, -1, false, 0, 0, 0, 0},
      {"reminder after the expiry", 10, -1, 11, -1, false, 0, 0, 0, 0},
      {"warning on the expiry day", 10, 10, -1, -1, false, 0, 0, 0, 0},
      {"expiry 30, warning 5 before", 30, 25, -1, -1, true, 30, 5, 0, 0},
      {"reminders", 30, -1, 3, 2, true, 30, 0, 3, 2},
  };
  for (const Case& c : cases) {
    options_->Expires()->setDate(today.addDays(c.expires));
    options_->WarnBox()->setChecked(c.warn >= 0);
    if (c.warn >= 0) options_->Warn()->setDate(today.addDays(c.warn));
    options_->RemindBox()->setChecked(c.remind >= 0);
    if (c.remind >= 0) options_->Remind()->setDate(today.addDays(c.remind));
    options_->ResendBox()->setChecked(c.resend >= 0);
    if (c.resend >= 0) options_->Resend()->setValue(c.resend);
    EXPECT_EQ(options_->OnWizardFinish(), c.finishes) << c.what;
    if (!c.finishes) continue;
    EXPECT_EQ(sheet_->Data().ExpireDays, c.expireDays) << c.what;
    EXPECT_EQ(sheet_->Data().WarnDays, c.warnDays) << c.what;
    EXPECT_EQ(sheet_->Data().RemindDays, c.remindDays) << c.what;
    EXPECT_EQ(sheet_->Data().ResendDays, c.resendDays) << c.what;
  }
  options_->RemindBox()->setChecked(false);
  EXPECT_FALSE(options_->ResendBox()->isChecked()) << "no first reminder, no resending";
}

// The pages of a mail with an attachment: the introduction, the mode page; the browser road
// offers no broadcast, and going back to change the mode keeps the names settled.
TEST_F(WizardTest, ModesAndBackKeepTheNamesAndTheBrowserRoadHasNoBroadcast) {
  sim_->SetRecipientNames("bob@example.com", {"Bob Baker", "Robert Baker"});
  CPgMode* mode = nullptr;
  Open([&](CWizSheet& sheet) {
    sheet.AddPage(new CPgIntro(sheet, false));
    sheet.AddPage(mode = new CPgMode(sheet));
    sheet.AddPage(recips_ = new CPgRecips(sheet));
    sheet.AddPage(options_ = new CPgOptions(sheet));
  });
  EXPECT_FALSE(sheet_->BackButton()->isVisible()) << "the first page";
  Keep(sheet_.get(), "wizard-intro");
  sheet_->NextButton()->click();
  ASSERT_EQ(sheet_->ActivePage(), mode);
  EXPECT_TRUE(sheet_->BackButton()->isVisible());
  EXPECT_FALSE(mode->BlueprintButton()->isEnabled()) << "no blueprint in the library";
  Keep(sheet_.get(), "wizard-mode");
  sheet_->NextButton()->click();
  ASSERT_TRUE(Settle([&] { return !sheet_->Busy(); }));
  CRecipList& rows = sheet_->Data().Recipients();
  recips_->NameEdited(1, "Cy Cole");
  EXPECT_TRUE(recips_->BroadcastBox()->isEnabled());

  sheet_->BackButton()->click();
  mode->BrowserButton()->click();
  sheet_->NextButton()->click();
  ASSERT_EQ(sheet_->ActivePage(), recips_);
  EXPECT_EQ(rows.At(1)->Name, "Cy Cole") << "the name typed before stays";
  EXPECT_EQ(rows.At(0)->LookupStatus, lookup::kChosen);
  EXPECT_FALSE(recips_->BroadcastBox()->isEnabled()) << "tabs placed in the browser go on one envelope";
  EXPECT_TRUE(sheet_->NextButton()->isEnabled());
}

// Another template chosen while the first one downloads: the first download is not waited for,
// and the page ends with the second.
TEST_F(WizardTest, TheLastTemplateChosenWins) {
  vlrtest::SimTemplate other = LeaseTemplate();
  other.name = "Short lease";
  other.roles[1].required = false;
  sim_->AddTemplate(kAnn.accountId, LeaseTemplate(), "lease-1");
  sim_->AddTemplate(kAnn.accountId, other, "lease-2");
  TemplateSheet();
  ASSERT_TRUE(Settle([&] { return temp_->Definitions()->findText("Short lease") >= 0; }));
  sim_->InjectDelay(300);  // the first download is slow
  ASSERT_TRUE(temp_->Choose("Residential lease"));
  ASSERT_TRUE(temp_->Choose("Short lease"));
  ASSERT_TRUE(Settle([&] { return !sheet_->Busy(); }));
  ASSERT_NE(sheet_->Data().Template, nullptr);
  EXPECT_EQ(sheet_->Data().Template->Name, "Short lease");
  EXPECT_EQ(sheet_->Data().Chosen, sheet_->Data().Template.get());
}

}  // namespace
