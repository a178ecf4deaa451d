// Two people on one machine, each with a profile and a mail client: a blueprint mailed by one
// arrives in the other's Inbox and, after Yes, in the blueprint library; a blueprint whose name
// leads out of the library is refused and said. The receiving mail client runs as its own
// process, driven by its script options, as the real one would run beside the sender's.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <chrono>
#include <thread>

#include "foundation/config.h"
#include "mailclient/mailclient.h"
#include "model/blueprint.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/ui/inspectorwindow.h"
#include "tests/mailclient/othermailclient.h"
#include "tests/support/testenv.h"

namespace {

using mailtest::OtherMailClient;

class ProfilesTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override {
    for (const auto& [profile, name, address] : {std::tuple{"A", "Ann Archer", "ann@example.com"},
                                                 std::tuple{"B", "Bob Baker", "bob@example.com"}}) {
      ASSERT_EQ(outlook::CreateProfile(profile), S_OK);
      std::unique_ptr<outlook::ProfileStore> store;
      ASSERT_EQ(outlook::OpenProfileStore(profile, store), S_OK);
      outlook::Directory(*store).SetCurrentUser(name, "SMTP", address);
    }
    library_ = home_.Root() + "/library";
    ::mkdir(library_.c_str(), 0700);
    CConfig().SetBlueprintFolder(library_);
    ASSERT_EQ(vlrtest::RunCommand(std::string(VLR_PROGRAM) + " regsvr '" + VLR_ADDIN + "'"), 0);
  }

  // Ann mails a blueprint called `name` to Bob from her compose window.
  void MailBlueprint(MailClient& ann, const std::string& name) {
    CBlueprint blueprint;
    blueprint.Name = name;
    const std::string file = home_.Root() + "/attached.xml";
    ASSERT_EQ(blueprint.WriteTo(file), S_OK);
    ann.NewMail();
    outlook::ui::InspectorWindow* compose = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* window = dynamic_cast<outlook::ui::InspectorWindow*>(w); window && window->isVisible()) compose = window;
    ASSERT_NE(compose, nullptr);
    compose->findChild<QLineEdit*>("to")->setText("Bob Baker <bob@example.com>");
    compose->findChild<QLineEdit*>("subject")->setText("Vellora Blueprint");
    ASSERT_TRUE(compose->AttachFile(QString::fromStdString(file)));
    ASSERT_TRUE(compose->Send());
  }

  std::string library_;
};

TEST_F(ProfilesTest, ABlueprintMailedByAnnArrivesInBobsLibraryAfterYes) {
  OtherMailClient bob({"--profile", "B", "--headless", "--answer", "blueprintImport=Yes", "--answer",
                       "blueprintImportFailed=OK", "--quit-after", "30"});
  ASSERT_TRUE(bob.WaitFor("vlrMail: ready")) << bob.Seen();
  MailClient ann;
  ASSERT_TRUE(ann.Start("A")) << ann.Problem();

  MailBlueprint(ann, "Lease");
  ASSERT_TRUE(bob.WaitFor("answered blueprintImport with Yes")) << bob.Seen();
  // The copy lands once the question is answered.
  for (int i = 0; i < 100 && vlrtest::FilesIn(library_).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(vlrtest::FilesIn(library_), std::vector<std::string>{"Lease.xml"});
  EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp(), "ATg").empty()) << "the saved attachment goes after the import";

  MailBlueprint(ann, "../x");
  ASSERT_TRUE(bob.WaitFor("answered blueprintImportFailed with OK")) << bob.Seen();
  struct stat st {};
  EXPECT_NE(::stat((home_.Root() + "/x.xml").c_str(), &st), 0) << "nothing outside the library";
  EXPECT_EQ(vlrtest::FilesIn(library_), std::vector<std::string>{"Lease.xml"});

  ann.Quit();
}

}  // namespace
