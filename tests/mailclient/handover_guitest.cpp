// Items another program displays (the Blueprint Editor's mail) open in the profile's mail
// client: the running one takes them within a second, and one is started when none runs.
#include <QApplication>
#include <QLineEdit>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "mailclient/mailclient.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/handover.h"
#include "platform/outlook/session.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/ui/inspectorwindow.h"
#include "tests/mailclient/openwindow.h"
#include "tests/support/guitest.h"
#include "tests/support/testenv.h"

namespace {

class HandOverTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(outlook::CreateProfile("B"), S_OK);
    ASSERT_EQ(outlook::RegisterStandIn(16), S_OK);
  }
  void TearDown() override { outlook::HandDisplaysTo({}); }

  // A mail saved in profile B's Drafts by "another program": its entry id.
  std::string DraftInB(const std::string& subject) {
    std::unique_ptr<outlook::ProfileStore> store;
    EXPECT_EQ(outlook::OpenProfileStore("B", store), S_OK);
    outlook::ItemRecord record;
    record.objectClass = outlook::olMail;
    record.messageClass = "IPM.Note";
    record.props["Subject"] = com::Variant(subject);
    record.folderId = store->DefaultFolder(outlook::olFolderDrafts)->id;
    store->SaveItem(record);
    return record.entryId;
  }
};

TEST_F(HandOverTest, TheRunningMailClientOpensTheItem) {
  MailClient client;
  ASSERT_TRUE(client.Start("B")) << client.Problem();
  const std::string entryId = DraftInB("From the editor");
  outlook::HandDisplaysTo({"/nonexistent/vlrMail"});  // never needed: one runs
  std::string problem;
  auto handed = std::async(std::launch::async, [&] { return outlook::HandOverDisplay("B", entryId, problem); });
  EXPECT_TRUE(vlrtest::Settle([] {
    return mailtest::OpenWindow<outlook::ui::InspectorWindow>([](outlook::ui::InspectorWindow* w) {
             return w->findChild<QLineEdit*>("subject")->text() == "From the editor";
           }) != nullptr;
  }));
  EXPECT_EQ(handed.get(), S_OK) << problem;
  client.Quit();
}

TEST_F(HandOverTest, WithoutARunningMailClientOneIsStartedAndTakesTheItem) {
  const std::string entryId = DraftInB("From the editor");
  outlook::HandDisplaysTo({VLR_MAIL, "--headless", "--quit-after", "2"});
  std::string problem;
  EXPECT_EQ(outlook::HandOverDisplay("B", entryId, problem), S_OK) << problem;
  // It ends by itself; the test's home goes only after it let go of the profile.
  const std::string lock = outlook::ProfilePath("B") + ".desk/lock";
  const int fd = ::open(lock.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(vlrtest::Settle([fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }));
  ::close(fd);
}

}  // namespace
