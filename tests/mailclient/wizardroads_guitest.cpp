// "Attestra-It" in the mail client with the wizard between, as a person goes through it: a
// mail without attachments sent with a service template (its fields filled, a wrong ZIP
// refused, names from the service, roles), and the other roads from the button.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QDialog>
#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <deque>
#include <map>
#include <set>

#include "foundation/config.h"
#include "foundation/credentials.h"
#include "mailclient/mailclient.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/ui/inspectorwindow.h"
#include "tests/mailclient/openwindow.h"
#include "tests/mailclient/userhome.h"
#include "tests/mailclient/wizarddriver.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/guitest.h"
#include "tests/support/pdfbuilder.h"

namespace {

using mailtest::OpenWindow;
using vlrtest::kAnn;

using namespace mailtest;

// Each test gets a prepared home with the common tip turned off, the add-in registered, and a
// running client whose main window is shown; TearDown quits the client.
class WizardRoadsTest : public mailtest::UserHomeTest {
 protected:
  void SetUp() override {
    PrepareHome();
    ASSERT_FALSE(HasFatalFailure());
    CConfig().SetShowCommonTip(false);
    ASSERT_EQ(Vlr(std::string("regsvr '") + VLR_ADDIN + "'"), 0) << err_;
    ASSERT_TRUE(client_.Start("")) << client_.Problem();
    client_.MainWindow()->show();
  }
  void TearDown() override { client_.Quit(); }

  // A compose window with the mail written, its attachments attached.
  outlook::ui::InspectorWindow* Compose(const QString& to, const QString& subject, const std::vector<std::string>& files = {},
                                        const QString& body = "Please sign.") {
    client_.NewMail();
    // The filter takes a composing window, so an open receipt window is never picked.
    auto* compose = OpenWindow<outlook::ui::InspectorWindow>([](auto* w) { return w->Composing(); });
    if (!compose) return nullptr;
    compose->findChild<QLineEdit*>("to")->setText(to);
    compose->findChild<QLineEdit*>("subject")->setText(subject);
    compose->findChild<QPlainTextEdit*>("body")->setPlainText(body);
    for (const std::string& f : files) compose->AttachFile(QString::fromStdString(f));
    return compose;
  }

  outlook::ProfileStore& Store() { return client_.MainWindow()->Explorer()->GetSession().Store(); }
  // Counts the items in the store's default folder of kind `folder`, looked up again at each call.
  std::size_t ItemsIn(int folder) { return Store().ItemIds(Store().DefaultFolder(folder)->id).size(); }

  MailClient client_;
};

TEST_F(WizardRoadsTest, AMailWithoutAttachmentsGoesWithATemplateItsFieldsNamesAndRoles) {
  // Registered under Ann's account before the click, so the wizard's list can offer it.
  sim_->AddTemplate(kAnn.accountId, vlrtest::LeaseTemplate(), "lease-1");
  // Bob gets two names from the service and Cy none, which is why the recipients page shows Cy's
  // row with its placeholder text.
  sim_->SetRecipientNames("bob@example.com", {"Bob Baker", "Robert Baker"});
  // Empty subject and body make the envelope take the template's subject and message, as checked
  // below.
  auto* compose = Compose("Bob Baker <bob@example.com>; cy@example.com", "", {}, "");  // no subject, no text
  ASSERT_NE(compose, nullptr);
  bool zipTried = false;
  // Each step is tried on every turn of the driver until it returns true; only then does the next
  // one start.
  Driver driver({
      PressOn("pgIntroTemp", "next"),
      [](QWidget* modal) {  // the template, once the list came
        auto* combo = PageOf(modal) == "pgTemp" ? modal->findChild<QComboBox*>("definitions") : nullptr;
        if (!combo || combo->findText("Residential lease") < 0) return false;
        combo->setCurrentIndex(combo->findText("Residential lease"));
        emit combo->activated(combo->currentIndex());
        return true;
      },
      [&](QWidget* modal) {  // a ZIP of four digits first
        auto* grid = modal ? modal->findChild<QTableWidget*>("parameters") : nullptr;
        // Two rows mean the template's parameters have loaded.
        if (!grid || grid->rowCount() != 2) return false;
        // The click repeats on each retry while the editor has not opened; zipTried only shows
        // this step was reached.
        ClickCell(grid, 0, 1);
        zipTried = true;
        // Four digits: refused with a message box, which the driver notes and closes, and which
        // the expectations on driver.said check.
        return TypeInCell(grid, "1234");
      },
      [](QWidget* modal) {  // refused: the editor is open on the row again
        auto* grid = modal ? modal->findChild<QTableWidget*>("parameters") : nullptr;
        return grid && TypeInCell(grid, "12345");
      },
      [](QWidget* modal) {  // Enter went on to the payment plan
        auto* grid = modal ? modal->findChild<QTableWidget*>("parameters") : nullptr;
        // The payment plan row uses a list editor, so the choice goes through ChooseInCell.
        return grid && ChooseInCell(grid, "Yearly");
      },
      PressOn("pgTemp", "next"),
      [](QWidget* modal) {  // Cy's name, once the service said it knows none
        auto* grid = PageOf(modal) == "pgRecips" ? modal->findChild<QTableWidget*>("recipients") : nullptr;
        // Three rows: Bob, Cy and the party the envelope has as role 3 below; row 1, column 1
        // holds Cy's placeholder until a name is typed.
        if (!grid || grid->rowCount() != 3 || grid->item(1, 1)->text() != "<click here to enter full name>") return false;
        ClickCell(grid, 1, 1);
        return TypeInCell(grid, "Cy Cole");
      },
      [](QWidget* modal) {  // Bob is the tenant; Cy, the last, the witness
        auto* grid = modal ? modal->findChild<QTableWidget*>("recipients") : nullptr;
        if (!grid) return false;
        // Column 2 holds the role; Bob's row is 0.
        ClickCell(grid, 0, 2);
        return ChooseInCell(grid, "Tenant");
      },
      PressOn("pgRecips", "next"),
      [](QWidget* modal) {  // a first reminder in 3 days, then every 2
        // These four settings become the envelope's reminder delay of 3 and frequency of 2 checked
        // below.
        if (PageOf(modal) != "pgOptions") return false;
        modal->findChild<QCheckBox*>("remindBox")->setChecked(true);
        modal->findChild<QDateEdit*>("remind")->setDate(QDate::currentDate().addDays(3));
        modal->findChild<QCheckBox*>("resendBox")->setChecked(true);
        modal->findChild<QSpinBox*>("resend")->setValue(2);
        return true;
      },
      PressOn("pgOptions", "finish"),
  });
  compose->Ribbon()->Button("vlrSend")->click();  // returns when the send is over
  // Runs events still queued after the click returned, including any deferred clicks, before the
  // checks.
  QApplication::processEvents();

  EXPECT_TRUE(driver.Done()) << "the wizard went as planned";
  EXPECT_TRUE(zipTried);
  // The zip refusal must be the first and only thing said during the whole send.
  ASSERT_FALSE(driver.said.empty());
  EXPECT_EQ(driver.said.front(), "You must enter a valid zipcode (e.g.12345).");
  EXPECT_EQ(driver.said.size(), 1u) << driver.said.back();
  const std::vector<std::string> ids = sim_->EnvelopeIds();
  ASSERT_EQ(ids.size(), 1u);
  const vlrtest::SimEnvelope e = sim_->Envelope(ids.front());
  EXPECT_EQ(e.action, "CreateEnvelopeFromTemplatesAndForms");
  EXPECT_EQ(e.subject, "Lease for [Unit]") << "a mail without a subject takes the template's";
  EXPECT_EQ(e.emailBlurb, "Please sign the lease.") << "and without a text its message";
  // Two documents although the mail had no attachment.
  ASSERT_EQ(e.documents.size(), 2u);
  std::map<std::string, std::pair<std::string, std::string>> byId;  // role id -> name, address
  for (const auto& r : e.recipients) byId[r.id] = {r.userName, r.email};
  // Role ids: 1 is Bob, made tenant in the grid; 2 is Cy with the name typed for him; 3 is an
  // address nobody typed, so it comes from the template.
  EXPECT_EQ(byId["1"], std::make_pair(std::string("Bob Baker"), std::string("bob@example.com")));
  EXPECT_EQ(byId["2"], std::make_pair(std::string("Cy Cole"), std::string("cy@example.com")));
  EXPECT_EQ(byId["3"], std::make_pair(std::string("Lee Land"), std::string("lee@example.com")));
  std::map<std::string, std::string> values;
  // Tabs without both a Name and a Value field are skipped; a later tab with the same name
  // overwrites an earlier one.
  for (const auto& t : e.tabs)
    if (t.fields.count("Name") && t.fields.count("Value")) values[t.fields.at("Name")] = t.fields.at("Value");
  EXPECT_EQ(values["Zip"], "12345");
  // The payment plan chosen in the grid shows as a tab named after it with the value X.
  EXPECT_EQ(values["Yearly"], "X");
  // Expiry values the plan never set, expected at 30 and 5.
  ASSERT_TRUE(e.notification.expireAfter && e.notification.expireWarn);
  EXPECT_EQ(*e.notification.expireAfter, 30);
  EXPECT_EQ(*e.notification.expireWarn, 5);
  ASSERT_TRUE(e.notification.reminderDelay && e.notification.reminderFrequency);
  EXPECT_EQ(*e.notification.reminderDelay, 3);
  EXPECT_EQ(*e.notification.reminderFrequency, 2);
  EXPECT_EQ(ItemsIn(outlook::olFolderTasks), 1u) << "the receipt";
  ASSERT_EQ(ItemsIn(outlook::olFolderDeletedItems), 1u) << "the mail, sent";
  // The mail in Deleted Items, loaded to compare its subject with the envelope's.
  const auto mail = Store().LoadItem(Store().ItemIds(Store().DefaultFolder(outlook::olFolderDeletedItems)->id).front());
  EXPECT_EQ(mail->props.at("Subject").AsText(), "Lease for [Unit]") << "the mail went as the wizard made it";
}

// A blueprint of the library that takes the mail's attachment, with a buyer and an expiry.
void WriteBlueprint(const std::string& folder) {
  ::mkdir(folder.c_str(), 0700);
  // Set through the raw key: the folder the wizard's blueprint list is read from.
  CConfig().SetKey("BlueprintFolder", folder);
  // One document whose key stands for the mail's attachment, one signer with empty name and
  // address as Buyer, and ExpiresIn 12, which the roads test finds on the envelope.
  vlrtest::WriteFile(folder + "/Purchase.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vlrBlueprint><Name>Purchase</Name>"
                     "<ExpiresIn>12</ExpiresIn>"
                     "<Documents><Document><Key>&lt;Outlook Attachment&gt;</Key><Name>&lt;Outlook Attachment&gt;</Name>"
                     "</Document></Documents><Signers><Signer><Name></Name><Email></Email><ID>1</ID>"
                     "<Role>Buyer</Role><Mode>Signer</Mode></Signer></Signers></vlrBlueprint>");
}

// The other roads from the button, each with its own mail.
TEST_F(WizardRoadsTest, TheRoadsFromTheButton) {
  // The blueprint is written before any mail, so the wizard's list contains Purchase from the
  // first case.
  WriteBlueprint(home_.Root() + "/blueprints");
  const std::string pdf = home_.Root() + "/offer.pdf";
  vlrtest::WriteFile(pdf, vlrtest::OnePagePdf("the offer"));
  // Makes a step that clicks a mode radio button on the mode page, once that button is enabled.
  auto choose = [](const char* radio) {
    return [radio](QWidget* modal) {
      auto* button = PageOf(modal) == "pgMode" ? modal->findChild<QRadioButton*>(radio) : nullptr;
      if (!button || !button->isEnabled()) return false;
      button->click();
      return true;
    };
  };
  // Each case runs its own mail through the same frame of steps, with its own pages and dialogs
  // fitted in.
  struct Case {
    const char* what;
    QString to;
    std::vector<Driver::Step> pages;  // between the introduction and the options' Finish
    std::vector<Driver::Step> after;  // the dialogs after the wizard
    int envelopes;                    // made by the click; -1: the agent's, counted after
    bool mailSent;                    // the mail went to Deleted Items
    const char* said;                 // what the user was told (empty: nothing)
  } cases[] = {
      {"a blueprint",
       "Bob Baker <bob@example.com>",
       {choose("modeBlueprint"),
        [](QWidget* modal) {
          // The step waits until the list offers Purchase, then selects it and emits activated as
          // a user's choice would.
          auto* combo = modal->findChild<QComboBox*>("blueprints");
          if (!combo || combo->findText("Purchase") < 0) return false;
          combo->setCurrentIndex(combo->findText("Purchase"));
          emit combo->activated(combo->currentIndex());
          return true;
        },
        PressOn("pgMode", "next"), PressOn("pgRecips", "next")},
       {},
       1,
       true,
       ""},
      {"the browser road, No at its question",
       "Bob Baker <bob@example.com>",
       {choose("modeBrowser"), PressOn("pgMode", "next"), PressOn("pgRecips", "next")},
       {[](QWidget* modal) {
          // The question after Finish on this road; id2 is its No.
          if (!modal || modal->objectName() != "Dlg10035") return false;
          ClickLater(modal->findChild<QPushButton*>("id2"));  // No
          return true;
        },
        [](QWidget* modal) {  // the runner waits: the user closes it (and says Yes to ending it)
          // The Yes asked for in the comment is given by the driver's own handling of message
          // boxes, not by a step.
          if (!modal || modal->objectName() != "sendSteps") return false;
          ClickLater(modal->findChild<QPushButton*>("id2"));
          return true;
        }},
       1,
       false,
       "was created but not sent"},
      {"a broadcast of two targets and one common recipient",
       "Bob Baker <bob@example.com>; Cy Cole <cy@example.com>; Dee Dunn <dee@example.com>",
       {PressOn("pgMode", "next"),
        [](QWidget* modal) {
          // Waits for all three recipients on the recipients page before checking Broadcast.
          auto* grid = PageOf(modal) == "pgRecips" ? modal->findChild<QTableWidget*>("recipients") : nullptr;
          auto* box = modal ? modal->findChild<QCheckBox*>("broadcast") : nullptr;
          if (!grid || !box || grid->rowCount() != 3) return false;
          box->click();
          // Column 0's check marks a recipient as common to every envelope.
          grid->item(2, 0)->setCheckState(Qt::Checked);  // Dee is in every envelope
          return true;
        },
        PressOn("pgRecips", "next")},
       {[](QWidget* modal) {
         // Shown after Finish for a broadcast; after its OK the agent makes the envelopes, which
         // is why they are counted later.
         if (!modal || modal->objectName() != "Dlg10045") return false;
         ClickLater(modal->findChild<QPushButton*>("id1"));  // OK
         return true;
       }},
       -1,
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counts taken before each case, so each case is checked only for what its own click added.
    const std::size_t before = sim_->EnvelopeIds().size();
    const std::size_t deletedBefore = ItemsIn(outlook::olFolderDeletedItems);
    auto* compose = Compose(c.to, QString("Offer: ") + c.what, {pdf});
    ASSERT_NE(compose, nullptr);
    std::deque<Driver::Step> plan{PressOn("pgIntroTabs", "next")};
    plan.insert(plan.end(), c.pages.begin(), c.pages.end());
    plan.push_back(PressOn("pgOptions", "finish"));
    plan.insert(plan.end(), c.after.begin(), c.after.end());
    // A new Driver per case; it is destroyed with its timer at the end of the iteration, so no
    // step of one plan acts on the next case's wizard.
    Driver driver(std::move(plan));
    compose->Ribbon()->Button("vlrSend")->click();
    QApplication::processEvents();
    EXPECT_TRUE(driver.Done());
    // Skipped for the broadcast, whose envelopes the agent makes after the click.
    if (c.envelopes >= 0) {
      EXPECT_EQ(sim_->EnvelopeIds().size(), before + c.envelopes);
    }
    EXPECT_EQ(ItemsIn(outlook::olFolderDeletedItems), deletedBefore + (c.mailSent ? 1 : 0));
    std::string said;
    for (const std::string& text : driver.said) said += text + "\n";
    // A non-empty expected text must appear somewhere in all that was said; an empty one means
    // nothing may be said at all.
    if (*c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    } else {
      EXPECT_TRUE(driver.said.empty()) << said;
    }
    // A mail left unsent keeps its compose window; it is saved and closed so the next case's
    // lookup finds only its own new window.
    if (auto* open = OpenWindow<outlook::ui::InspectorWindow>([](auto* w) { return w->Composing(); })) {
      open->Save();
      open->close();
      QApplication::processEvents();
    }
  }
  // The agent sends the broadcast's two envelopes, Dee in each.
  ASSERT_TRUE(vlrtest::Settle([&] { return sim_->EnvelopeIds().size() == 4; })) << sim_->EnvelopeIds().size();
  // Four in all: one each from the blueprint and browser roads and two from the broadcast.
  std::vector<std::string> ids = sim_->EnvelopeIds();  // newest first
  for (const std::string& id : {ids[0], ids[1]}) {
    const vlrtest::SimEnvelope cast = sim_->Envelope(id);
    // The browser road's envelope may be among the newest two, so a Created one is skipped.
    if (cast.status == "Created") continue;  // the browser road's
    std::vector<std::string> who;
    for (const auto& r : cast.recipients) who.push_back(r.email);
    EXPECT_EQ(who.size(), 2u);
    EXPECT_NE(std::find(who.begin(), who.end(), "dee@example.com"), who.end());
  }
  // Removing the broadcast's envelopes, those of two recipients one of whom is Dee, leaves the
  // blueprint's and the browser road's.
  ids.erase(std::remove_if(ids.begin(), ids.end(), [&](const std::string& id) {
              const auto r = sim_->Envelope(id).recipients;
              return r.size() == 2 && (r[0].email == "dee@example.com" || r[1].email == "dee@example.com");
            }),
            ids.end());
  ASSERT_EQ(ids.size(), 2u);
  // Newest first, so the last one left is the blueprint case's, which ran first.
  const vlrtest::SimEnvelope byBlueprint = sim_->Envelope(ids.back());
  ASSERT_TRUE(byBlueprint.notification.expireAfter);
  EXPECT_EQ(*byBlueprint.notification.expireAfter, 12) << "the blueprint's expiry, though nobody may change it";
  EXPECT_EQ(sim_->Envelope(ids.front()).status, "Created") << "the browser road's envelope was not sent";
}

// The template download fails at the service: the wizard says so and stays; left, it leaves the
// mail as it was.
TEST_F(WizardRoadsTest, ATemplateFaultLeavesTheMailAsItWas) {
  sim_->AddTemplate(kAnn.accountId, vlrtest::LeaseTemplate(), "lease-1");
  auto* compose = Compose("Bob Baker <bob@example.com>; Cy Cole <cy@example.com>", "The lease");
  ASSERT_NE(compose, nullptr);
  // The third step reads the driver's said list, but the driver is built from the plan holding
  // that step; its address is filled in once it exists, before the event loop runs any turn.
  Driver* running = nullptr;
  Driver driver({
      PressOn("pgIntroTemp", "next"),
      [&](QWidget* modal) {
        auto* combo = PageOf(modal) == "pgTemp" ? modal->findChild<QComboBox*>("definitions") : nullptr;
        if (!combo || combo->findText("Residential lease") < 0) return false;
        // The fault is injected only when the template is about to be chosen, so the template
        // download is the call that fails.
        sim_->InjectFault("soap:Server", "The template store is being repaired");
        combo->setCurrentIndex(combo->findText("Residential lease"));
        emit combo->activated(combo->currentIndex());
        return true;
      },
      [&](QWidget* modal) {  // the fault was said (the driver closed it): the user leaves
        // Next stays disabled after the failed download, and the step requires that too before
        // Cancel.
        return !running->said.empty() && PageOf(modal) == "pgTemp" &&
               !modal->findChild<QPushButton*>("next")->isEnabled() && Press(modal, "cancel");
      },
  });
  running = &driver;
  compose->Ribbon()->Button("vlrSend")->click();
  QApplication::processEvents();
  EXPECT_TRUE(driver.Done());
  ASSERT_FALSE(driver.said.empty());
  EXPECT_NE(driver.said.front().find("The template store is being repaired"), std::string::npos) << driver.said.front();
  // Leaving the wizard sent nothing and moved nothing to Deleted Items.
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
  EXPECT_EQ(ItemsIn(outlook::olFolderDeletedItems), 0u);
  EXPECT_NE(OpenWindow<outlook::ui::InspectorWindow>([](auto* w) { return w->Composing(); }), nullptr)
      << "the mail stays open, unsent";
  compose->Save();
  compose->close();
}

// The mail's text as its document: attached for the send, taken off again when the user leaves
// the wizard (the mail is as it was).
TEST_F(WizardRoadsTest, TheMailsTextAttachedForASendThatDidNotHappenGoesAgain) {
  ASSERT_EQ(Vlr("config set DocSrc 1"), 0) << err_;
  auto* compose = Compose("Bob Baker <bob@example.com>", "Terms in the text");
  ASSERT_NE(compose, nullptr);
  Driver driver({[](QWidget* modal) { return PageOf(modal) == "pgIntroTabs" && Press(modal, "cancel"); }});
  compose->Ribbon()->Button("vlrSend")->click();
  QApplication::processEvents();
  EXPECT_TRUE(driver.Done()) << "the wizard opened on the mode page's road: the text is a document";
  // Checked on the item behind the still open compose window: the body's attachment added for the
  // send was removed when the wizard was cancelled.
  EXPECT_EQ(compose->Inspector()->Item()->Record().attachments.size(), 0u) << "no EmailBody left on the mail";
  EXPECT_TRUE(sim_->EnvelopeIds().empty());
  compose->Save();
  compose->close();
}

// With the receipt shown after a send, the Outlook Bar opens where its shortcuts lead.
TEST_F(WizardRoadsTest, AShownReceiptOpensTheOutlookBar) {
  // Overrides the 0 PrepareHome wrote, so the receipt is shown after this send.
  ASSERT_EQ(Vlr("config set ShowReceipt 1"), 0) << err_;
  const std::string pdf = home_.Root() + "/offer.pdf";
  vlrtest::WriteFile(pdf, vlrtest::OnePagePdf("the offer"));
  // Hidden first, so finding it visible afterwards shows the send opened it.
  client_.MainWindow()->Explorer()->SetOutlookBarVisible(false);
  auto* compose = Compose("Bob Baker <bob@example.com>", "Offer", {pdf});
  ASSERT_NE(compose, nullptr);
  Driver driver({PressOn("pgIntroTabs", "next"), PressOn("pgMode", "next"), PressOn("pgRecips", "next"),
                 PressOn("pgOptions", "finish")});
  compose->Ribbon()->Button("vlrSend")->click();
  QApplication::processEvents();
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(sim_->EnvelopeIds().size(), 1u);
  EXPECT_TRUE(client_.MainWindow()->Explorer()->OutlookBarVisible());
  // A window not composing is taken as the receipt.
  auto* receipt = OpenWindow<outlook::ui::InspectorWindow>([](auto* w) { return !w->Composing(); });
  EXPECT_NE(receipt, nullptr) << "the receipt is shown";
  if (receipt) receipt->close();
}

// A template's envelope broadcast from the button: Bob and Dee each get an envelope as the
// tenant, Cy (common) signs as the witness in both, with the landlord the template fixes.
TEST_F(WizardRoadsTest, ATemplateBroadcastFromTheButton) {
  sim_->AddTemplate(kAnn.accountId, vlrtest::LeaseTemplate(), "lease-1");
  // Three recipients; the grid below shows a fourth row, the party the template itself supplies.
  auto* compose = Compose("Bob Baker <bob@example.com>; Cy Cole <cy@example.com>; Dee Dunn <dee@example.com>", "Lease");
  ASSERT_NE(compose, nullptr);
  Driver driver({
      PressOn("pgIntroTemp", "next"),
      [](QWidget* modal) {
        auto* combo = PageOf(modal) == "pgTemp" ? modal->findChild<QComboBox*>("definitions") : nullptr;
        if (!combo || combo->findText("Residential lease") < 0) return false;
        combo->setCurrentIndex(combo->findText("Residential lease"));
        emit combo->activated(combo->currentIndex());
        return true;
      },
      [](QWidget* modal) {
        auto* grid = modal ? modal->findChild<QTableWidget*>("parameters") : nullptr;
        if (!grid || grid->rowCount() != 2) return false;
        ClickCell(grid, 0, 1);
        return TypeInCell(grid, "12345");
      },
      PressOn("pgTemp", "next"),
      [](QWidget* modal) {  // broadcast as the tenant; Cy is common
        auto* grid = PageOf(modal) == "pgRecips" ? modal->findChild<QTableWidget*>("recipients") : nullptr;
        auto* box = modal ? modal->findChild<QCheckBox*>("broadcast") : nullptr;
        auto* role = modal ? modal->findChild<QComboBox*>("broadcastRole") : nullptr;
        // The step waits for the four rows and for Broadcast to be enabled before using it.
        if (!grid || !box || !role || grid->rowCount() != 4 || !box->isEnabled()) return false;
        box->click();
        // Every broadcast target takes the Tenant role.
        role->setCurrentIndex(role->findText("Tenant"));
        emit role->activated(role->currentIndex());
        // Row 1 is Cy, checked as common to both envelopes.
        grid->item(1, 0)->setCheckState(Qt::Checked);
        return true;
      },
      [](QWidget* modal) {  // Cy's role, the witness
        auto* grid = modal ? modal->findChild<QTableWidget*>("recipients") : nullptr;
        if (!grid) return false;
        ClickCell(grid, 1, 2);
        return ChooseInCell(grid, "Witness");
      },
      PressOn("pgRecips", "next"),
      PressOn("pgOptions", "finish"),
      [](QWidget* modal) {
        // The broadcast's dialog after Finish, as in the roads test.
        if (!modal || modal->objectName() != "Dlg10045") return false;
        ClickLater(modal->findChild<QPushButton*>("id1"));  // OK
        return true;
      },
  });
  compose->Ribbon()->Button("vlrSend")->click();
  QApplication::processEvents();
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(driver.said.empty()) << driver.said.front();
  // Two envelopes, one per target, made by the agent after the click, so the test waits for them.
  ASSERT_TRUE(vlrtest::Settle([&] { return sim_->EnvelopeIds().size() == 2; })) << sim_->EnvelopeIds().size();
  std::set<std::string> targets;
  for (const std::string& id : sim_->EnvelopeIds()) {
    std::map<std::string, std::string> byId;
    // Each envelope keyed by role id: 1 the target, 2 Cy in both, 3 the template's own party.
    for (const auto& r : sim_->Envelope(id).recipients) byId[r.id] = r.email;
    targets.insert(byId["1"]);
    EXPECT_EQ(byId["2"], "cy@example.com");
    EXPECT_EQ(byId["3"], "lee@example.com");
  }
  // Across both envelopes the targets are exactly Bob and Dee, one each.
  EXPECT_EQ(targets, (std::set<std::string>{"bob@example.com", "dee@example.com"}));
}

}  // namespace
