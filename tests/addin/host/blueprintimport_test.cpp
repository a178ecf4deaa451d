// Blueprints received by mail: which mails are offered, what the library gets after Yes, and
// what it never gets (a name that leads out of it, a half copy, the enciphered or temporary files).
#include "addin/host/blueprintimport.h"

#include <sys/stat.h>

#include "foundation/blowfish.h"
#include "foundation/config.h"
#include "model/blueprint.h"
#include "platform/outlook/standin.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using namespace outlooktest;

// Fixture that gives each test an empty library folder under the home root and sets that folder
// and the cipher key in CConfig; the tests rely on the import reading both from there.
class BlueprintImportTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    // The folder is made before SetBlueprintFolder so every test starts with a library that exists
    // and holds nothing.
    library_ = home_.Root() + "/library";
    ::mkdir(library_.c_str(), 0700);
    CConfig().SetBlueprintFolder(library_);
    CConfig().SetCryptoKey("tenant key");
  }

  // A blueprint file named `fileName` whose blueprint is called `name`.
  std::string BlueprintFile(const std::string& name, const std::string& fileName) {
    CBlueprint blueprint;
    blueprint.Name = name;
    const std::string path = home_.Root() + "/" + fileName;
    EXPECT_EQ(blueprint.WriteTo(path), S_OK);
    return path;
  }
  // Enciphers `plain` with the same key as SetUp (10 is the byte count of "tenant key"), then
  // renames the output so the attachment carries the chosen name and extension, such as Offer.vlr.
  std::string Enciphered(const std::string& plain, const std::string& fileName) {
    CBlowfish cipher;
    cipher.SetKey("tenant key", 10);
    std::string out;
    EXPECT_EQ(cipher.EncryptFile(plain, out), S_OK);
    const std::string named = home_.Root() + "/" + fileName;
    EXPECT_EQ(std::rename(out.c_str(), named.c_str()), 0);
    return named;
  }

  // A received mail with these attachments.
  ComPtr<IDispatch> Mail(const std::string& subject, const std::vector<std::string>& files) {
    // Item type 0 is a mail item; attachments are added as files from their paths, so passing one
    // path twice gives two attachments.
    ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
    Put(mail, "Subject", Variant(subject));
    ComPtr<IDispatch> attachments(Get(mail, "Attachments").Dispatch());
    for (const std::string& f : files) Do(attachments, "Add", {Variant(f)});
    return mail;
  }

  // Runs the import; the questions it asked, answered from `answers` in turn.
  HRESULT Import(IDispatch* mail, std::vector<bool> answers = {true, true}) {
    asked_.clear();
    told_.clear();
    // The nth question gets answers[n-1], and any question past the list gets No: with {false} the
    // first question is declined and nothing else can be agreed to.
    CBlueprintImport import({[this, answers](const std::string& q) {
                               asked_.push_back(q);
                               return asked_.size() <= answers.size() && answers[asked_.size() - 1];
                             },
                             [this](const std::string& t) { told_.push_back(t); }});
    // OnItemChange is the entry point under test; it gives S_FALSE for a mail it does not offer.
    return import.OnItemChange(mail);
  }

  // Reset by each Import, so asked_ and told_ hold only that call's questions and messages.
  std::string library_;
  std::vector<std::string> asked_, told_;
};

// Each case breaks one condition: the exact subject "Vellora Blueprint", one attachment, and a
// lower-case .xml or an enciphered .vlr; none of them may ask anything or write anything.
TEST_F(BlueprintImportTest, OnlyAMailWithTheSubjectAndOneBlueprintIsOffered) {
  const std::string xml = BlueprintFile("Lease", "Lease.xml");
  struct Case {
    const char* what;
    std::string subject;
    std::vector<std::string> files;
  };
  const Case cases[] = {{"another subject", "Lease", {xml}},
                        {"two attachments", "Vellora Blueprint", {xml, xml}},
                        {"no attachment", "Vellora Blueprint", {}},
                        {"an upper-case extension", "Vellora Blueprint", {BlueprintFile("Lease", "Lease.XML")}},
                        {"another kind of file", "Vellora Blueprint", {BlueprintFile("Lease", "Lease.txt")}}};
  for (const Case& c : cases) {
    EXPECT_EQ(Import(Mail(c.subject, c.files).Get()), S_FALSE) << c.what;
    EXPECT_TRUE(asked_.empty()) << c.what;
  }
  EXPECT_TRUE(vlrtest::FilesIn(library_).empty());
}

// One mail is imported twice: declined first, which leaves the library empty, then accepted.
TEST_F(BlueprintImportTest, YesCopiesTheBlueprintIntoTheLibraryAndNoLeavesItOut) {
  const std::string xml = BlueprintFile("Lease", "Lease.xml");
  ComPtr<IDispatch> mail = Mail("Vellora Blueprint", {xml});
  EXPECT_EQ(Import(mail.Get(), {false}), S_OK);
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_NE(asked_.front().find("import this update"), std::string::npos);
  EXPECT_TRUE(vlrtest::FilesIn(library_).empty()) << "declined";

  EXPECT_EQ(Import(mail.Get()), S_OK);
  EXPECT_EQ(vlrtest::ReadFile(library_ + "/Lease.xml"), vlrtest::ReadFile(xml));
  EXPECT_EQ(Int(Get(mail, "Attachments").Dispatch(), "Count"), 1) << "the mail stays as it was";
  // No file with the ATg prefix may remain in the temporary folder.
  EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp(), "ATg").empty()) << "no temporary file stays";
}

// The library copy is named after the blueprint's Name plus .xml, not after the attachment, so
// Offer.vlr arrives as Offer.xml.
TEST_F(BlueprintImportTest, AnEncipheredBlueprintIsDecipheredWithTheKey) {
  const std::string xml = BlueprintFile("Offer", "Offer.xml");
  EXPECT_EQ(Import(Mail("Vellora Blueprint", {Enciphered(xml, "Offer.vlr")}).Get()), S_OK);
  EXPECT_EQ(vlrtest::ReadFile(library_ + "/Offer.xml"), vlrtest::ReadFile(xml));
  EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp(), "ATg").empty()) << "neither the enciphered nor the plain copy stays";

  CConfig().SetCryptoKey("another key");
  ::unlink((library_ + "/Offer.xml").c_str());
  EXPECT_NE(Import(Mail("Vellora Blueprint", {Enciphered(xml, "Offer2.vlr")}).Get()), S_OK) << "the wrong key";
  EXPECT_TRUE(vlrtest::FilesIn(library_).empty());
}

TEST_F(BlueprintImportTest, ANameLeadingOutOfTheLibraryIsRefusedAndSaid) {
  // The target name comes from the blueprint's Name: "../escape" would become ../escape.xml, one
  // level above the library, at the home root.
  EXPECT_EQ(Import(Mail("Vellora Blueprint", {BlueprintFile("../escape", "attached.xml")}).Get()), E_INVALIDARG);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_NE(told_.front().find("not a plain file name"), std::string::npos);
  struct stat st {};
  EXPECT_NE(::stat((home_.Root() + "/escape.xml").c_str(), &st), 0) << "nothing outside the library";
  EXPECT_TRUE(vlrtest::FilesIn(library_).empty());
}

TEST_F(BlueprintImportTest, ASameNamedBlueprintIsReplacedOnlyWhenTheUserSaysSo) {
  // With Lease.xml already there, two questions come: import (Yes) and replace (No).
  vlrtest::WriteFile(library_ + "/Lease.xml", "the user's own");
  ComPtr<IDispatch> mail = Mail("Vellora Blueprint", {BlueprintFile("Lease", "Lease.xml")});
  EXPECT_EQ(Import(mail.Get(), {true, false}), S_OK);
  EXPECT_EQ(asked_.size(), 2u);
  EXPECT_EQ(vlrtest::ReadFile(library_ + "/Lease.xml"), "the user's own");
  EXPECT_EQ(Import(mail.Get(), {true, true}), S_OK);
  EXPECT_NE(vlrtest::ReadFile(library_ + "/Lease.xml"), "the user's own");
}

// A non-empty folder at the target path cannot be overwritten, so the write fails, and the library
// must still list only that folder.
TEST_F(BlueprintImportTest, ACopyThatCannotBeWrittenIsSaidAndLeavesNoHalfFile) {
  ::mkdir((library_ + "/Lease.xml").c_str(), 0700);  // a folder where the file would go
  ::mkdir((library_ + "/Lease.xml/inside").c_str(), 0700);
  EXPECT_EQ(Import(Mail("Vellora Blueprint", {BlueprintFile("Lease", "Lease.xml")}).Get()),
            HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_NE(told_.front().find("could not be written into"), std::string::npos);
  EXPECT_EQ(vlrtest::FilesIn(library_), std::vector<std::string>{"Lease.xml"}) << "no half copy beside it";
}

}  // namespace
