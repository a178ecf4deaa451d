// The browser road from the mail client's button, with a real browser: the wizard chooses "place
// tabs in the browser", the step runner creates the envelope and opens its editing page in
// Debian's chromium (headless, driven as a person: a tab placed, Send pressed), the person
// clicks the runner's waiting step, and the envelope is verified sent: the receipt is made and
// the mail goes to Deleted Items.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include "foundation/config.h"
#include "mailclient/mailclient.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/ui/inspectorwindow.h"
#include "tests/mailclient/openwindow.h"
#include "tests/mailclient/userhome.h"
#include "tests/mailclient/wizarddriver.h"
#include "tests/support/pdfbuilder.h"

namespace {

using namespace mailtest;

class BrowserRoadTest : public UserHomeTest {
 protected:
  void SetUp() override {
    PrepareHome();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Vlr("config set AskTabs 0"), 0) << err_;
    ASSERT_EQ(Vlr(std::string("regsvr '") + VLR_ADDIN + "'"), 0) << err_;
    // The "browser" is a person at chromium: the address goes to tests/browser/person.py.
    done_ = home_.Root() + "/person.done";
    const std::string script = home_.Root() + "/browser.sh";
    vlrtest::WriteFile(script, "#!/bin/sh\ncd '" VLR_BROWSER_TESTS "' && exec /usr/bin/python3 person.py \"$1\" '" + done_ +
                                   "' >'" + home_.Root() + "/person.log' 2>&1\n");
    ::chmod(script.c_str(), 0700);
    ::setenv("BROWSER", script.c_str(), 1);
    ASSERT_TRUE(client_.Start("")) << client_.Problem();
    client_.MainWindow()->show();
  }
  void TearDown() override {
    client_.Quit();
    ::unsetenv("BROWSER");
  }
  MailClient client_;
  std::string done_;
};

TEST_F(BrowserRoadTest, ATabPlacedInChromiumAndTheMailGoesWithItsReceipt) {
  const std::string pdf = home_.Root() + "/lease.pdf";
  vlrtest::WriteFile(pdf, vlrtest::OnePagePdf("Sign at the foot of the page"));
  client_.NewMail();
  auto* compose = OpenWindow<outlook::ui::InspectorWindow>([](auto* w) { return w->Composing(); });
  ASSERT_NE(compose, nullptr);
  compose->findChild<QLineEdit*>("to")->setText("Bob Baker <bob@example.com>");
  compose->findChild<QLineEdit*>("subject")->setText("Lease placed by hand");
  compose->findChild<QPlainTextEdit*>("body")->setPlainText("Please sign.");
  ASSERT_TRUE(compose->AttachFile(QString::fromStdString(pdf)));

  std::string person;
  Driver driver({
      PressOn("pgIntroTabs", "next"),
      [](QWidget* modal) {
        auto* browser = PageOf(modal) == "pgMode" ? modal->findChild<QRadioButton*>("modeBrowser") : nullptr;
        if (!browser) return false;
        browser->click();
        return true;
      },
      PressOn("pgMode", "next"),
      PressOn("pgRecips", "next"),
      PressOn("pgOptions", "finish"),
      [&](QWidget* modal) {  // the person is done in chromium: the waiting step is clicked
        if (!modal || modal->objectName() != "sendSteps") return false;
        struct stat st {};
        if (::stat(done_.c_str(), &st) != 0) return false;
        person = vlrtest::ReadFile(done_);
        auto* steps = modal->findChild<QTreeWidget*>("id10043");
        QTreeWidgetItem* waiting = steps->topLevelItem(2);
        const QRect row = steps->visualItemRect(waiting);
        QTest::mouseRelease(steps->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 4, row.center().y()));
        return true;
      },
      [](QWidget* modal) {  // the runner says the envelope went out: Done
        if (!modal || modal->objectName() != "sendSteps") return false;
        auto* button = modal->findChild<QPushButton*>("id2");
        if (button->text() != "Done" && button->text() != "Close") return false;
        ClickLater(button);
        return true;
      },
  });
  compose->Ribbon()->Button("vlrSend")->click();
  QApplication::processEvents();

  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(person, "sent") << vlrtest::ReadFile(home_.Root() + "/person.log");
  const std::vector<std::string> ids = sim_->EnvelopeIds();
  ASSERT_EQ(ids.size(), 1u);
  const vlrtest::SimEnvelope e = sim_->Envelope(ids.front());
  EXPECT_EQ(e.action, "CreateEnvelope");
  EXPECT_EQ(e.status, "Sent");
  ASSERT_EQ(e.tabs.size(), 1u);
  EXPECT_EQ(e.tabs[0].fields.at("XPosition"), "320");
  outlook::ProfileStore& store = client_.MainWindow()->Explorer()->GetSession().Store();
  EXPECT_EQ(store.ItemIds(store.DefaultFolder(outlook::olFolderTasks)->id).size(), 1u) << "the receipt";
  EXPECT_EQ(store.ItemIds(store.DefaultFolder(outlook::olFolderDeletedItems)->id).size(), 1u) << "the mail, sent";
  EXPECT_TRUE(driver.said.empty()) << driver.said.front();
}

}  // namespace
