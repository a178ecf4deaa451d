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
#include "tests/support/testenv.h"

namespace {

// The receiving mail client: its output read line by line.
class OtherMailClient {
 public:
  explicit OtherMailClient(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::vector<char*> argv{const_cast<char*>(VLR_MAIL)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VLR_MAIL, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~OtherMailClient() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Waits (pumping this process's events) until the output holds `text`.
  bool WaitFor(const std::string& text, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      char buffer[512];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n > 0) seen_.append(buffer, static_cast<std::size_t>(n));
      if (seen_.find(text) != std::string::npos) return true;
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  int Wait() {
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  const std::string& Seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string seen_;
};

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
