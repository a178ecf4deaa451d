// A blueprint mailed to a colleague: the mail's fixed texts, the blueprint attached after the
// body under its name, enciphered when a key is set (and the enciphered copy gone afterwards),
// and the mail handed to the profile's mail client.
#include "blue/bluemailer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "foundation/blowfish.h"
#include "foundation/config.h"
#include "foundation/stringtable.h"
#include "foundation/tempfile.h"
#include "platform/outlook/handover.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using namespace outlooktest;

class BlueMailerTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    blueprint_ = home_.Root() + "/Sale.xml";
    std::string bytes(1001, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    vlrtest::WriteFile(blueprint_, bytes);
  }
  void TearDown() override {
    outlook::HandDisplaysTo({});
    OutlookTest::TearDown();
  }

  // The mail shown (in this process: its window; handed over: the one saved in Drafts) and
  // its one attachment, saved as a file.
  std::string SavedAttachment(ComPtr<IDispatch>& attachment, ComPtr<IDispatch>& mail, bool handedOver = false) {
    if (handedOver) {
      ComPtr<IDispatch> drafts = Call(ns_, "GetDefaultFolder", {Variant(outlook::olFolderDrafts)});
      ComPtr<IDispatch> items = Obj(drafts, "Items");
      EXPECT_EQ(Get(items, "Count").AsInt(), 1);
      mail = Call(items, "Item", {Variant(1)});
    } else {
      ComPtr<IDispatch> inspectors = Obj(app_, "Inspectors");
      EXPECT_EQ(Get(inspectors, "Count").AsInt(), 1);
      mail = Obj(Call(inspectors, "Item", {Variant(1)}), "CurrentItem");
    }
    ComPtr<IDispatch> attachments = Obj(mail, "Attachments");
    EXPECT_EQ(Get(attachments, "Count").AsInt(), 1);
    attachment = Call(attachments, "Item", {Variant(1)});
    const std::string saved = home_.Root() + "/saved.bin";
    Do(attachment, "SaveAsFile", {Variant(saved)});
    return saved;
  }

  std::string blueprint_;
};

TEST_F(BlueMailerTest, WithoutAKeyThePlainFileGoesAfterTheBodyUnderTheBlueprintsName) {
  CBlueMailer mailer;
  ASSERT_EQ(mailer.Send(blueprint_, "Sale"), S_OK) << mailer.Failure;
  ComPtr<IDispatch> attachment, mail;
  const std::string saved = SavedAttachment(attachment, mail);
  EXPECT_EQ(Get(mail, "Subject").AsText(), "Vellora Blueprint");
  EXPECT_EQ(Get(mail, "Body").AsText(), ResText(120));
  EXPECT_EQ(Get(attachment, "DisplayName").AsText(), "Sale");
  EXPECT_EQ(Get(attachment, "Position").AsInt(), static_cast<int>(ResText(120).size()) + 1);
  EXPECT_EQ(Get(attachment, "FileName").AsText(), "Sale.xml");
  EXPECT_EQ(vlrtest::ReadFile(saved), vlrtest::ReadFile(blueprint_));
}

TEST_F(BlueMailerTest, WithAKeyTheAttachmentIsTheBlowfishCopyAndTheCopyGoes) {
  CConfig().SetCryptoKey("shared secret");
  CBlueMailer mailer;
  ASSERT_EQ(mailer.Send(blueprint_, "Sale"), S_OK) << mailer.Failure;
  ComPtr<IDispatch> attachment, mail;
  const std::string saved = SavedAttachment(attachment, mail);
  EXPECT_EQ(vlrtest::ReadFile(saved).size(), 1008u);  // 512 + 489 padded to 496
  const std::string fileName = Get(attachment, "FileName").AsText();
  EXPECT_EQ(fileName.substr(fileName.size() - 4), ".vlr");
  CBlowfish cipher;
  cipher.SetKey("shared secret", 13);
  std::string plain;
  ASSERT_EQ(cipher.DecryptFile(saved, ".xml", plain), S_OK);
  EXPECT_EQ(vlrtest::ReadFile(plain), vlrtest::ReadFile(blueprint_));
  RemoveTempFile(plain);
  // No enciphered copy stays behind in the temporary folders.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Tmp()))
    EXPECT_NE(entry.path().extension(), ".vlr") << entry.path();
}

TEST_F(BlueMailerTest, TheRunningMailClientTakesTheMail) {
  outlook::HandDisplaysTo({"/nonexistent/vlrMail"});
  std::unique_ptr<outlook::DisplayDesk> desk = outlook::DisplayDesk::Claim("");
  ASSERT_TRUE(desk);
  std::vector<std::string> taken;
  std::atomic<bool> stop{false};
  std::thread client([&] {
    while (!stop && taken.empty()) {
      taken = desk->TakeRequests();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  CBlueMailer mailer;
  const HRESULT hr = mailer.Send(blueprint_, "Sale");
  stop = true;
  client.join();
  ASSERT_EQ(hr, S_OK) << mailer.Failure;
  ComPtr<IDispatch> attachment, mail;
  SavedAttachment(attachment, mail, true);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0], Get(mail, "EntryID").AsText());  // saved before it was handed over
}

TEST_F(BlueMailerTest, AMailClientThatCannotStartIsSaidAndTheMailWaitsInDrafts) {
  outlook::HandDisplaysTo({"/nonexistent/vlrMail"});
  CBlueMailer mailer;
  EXPECT_TRUE(FAILED(mailer.Send(blueprint_, "Sale")));
  EXPECT_TRUE(mailer.DisplayFailed);
  EXPECT_NE(mailer.Failure.find("/nonexistent/vlrMail could not be started"), std::string::npos) << mailer.Failure;
  EXPECT_NE(mailer.Failure.find("Drafts"), std::string::npos);
  ComPtr<IDispatch> attachment, mail;
  SavedAttachment(attachment, mail, true);
  // Nothing is left at the desk to open the mail at some later start.
  EXPECT_TRUE(outlook::DisplayDesk::Claim("")->TakeRequests().empty());
}

}  // namespace
