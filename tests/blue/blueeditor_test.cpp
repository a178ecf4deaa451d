// The Blueprint Editor's rules without its window: what Save, Import and Delete do to the
// library and its folder, participants kept numbered, fields kept owned by participants that
// exist, names that stay file names and role names that stay choices.
#include "blue/blueeditor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/config.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

class BlueEditorTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override {
    folder_ = home_.Root() + "/library";
    fs::create_directories(folder_);
    CConfig().SetBlueprintFolder(folder_);
    pdf_ = home_.Root() + "/Lease.pdf";
    vlrtest::WriteFile(pdf_, vlrtest::OnePagePdf("Lease"));
  }

  // A blueprint with one embedded document, two fields and `roles` participants.
  std::unique_ptr<CBlueprint> Made(const std::string& name, std::initializer_list<const char*> roles) {
    auto b = std::make_unique<CBlueprint>();
    b->Name = name;
    auto& d = b->Documents.Emplace();
    d.Name = "Lease.pdf";
    d.Key = d.FilePath = pdf_;
    d.Source = CeDoc::kSourceEmbedded;
    for (const char* field : {"rent", "start"}) {
      auto& f = d.Fields.Emplace();
      f.Keyword = field;
    }
    int n = 0;
    for (const char* role : roles) {
      auto& r = b->Recipients.Emplace("Signer");
      r.RoleName = role;
      r.Sequence = ++n;
      r.RoutingOrder = std::to_string(n);
    }
    return b;
  }

  // Writes a blueprint into the library folder and loads the library.
  void Stock(std::initializer_list<const char*> names) {
    for (const char* name : names) ASSERT_EQ(Made(name, {"Tenant", "Landlord"})->Save(), S_OK);
    editor_.LoadLibrary(folder_);
  }

  std::vector<std::string> Roles() {
    std::vector<std::string> out;
    for (CRecip* r : editor_.Participants()) out.push_back(r->RoleName + "#" + r->RoutingOrder);
    return out;
  }

  CBlueEditor::Prompts Answer(bool yes) {
    return {[this, yes](const std::string& q) {
      asked_ = q;
      return yes;
    }};
  }

  std::string folder_, pdf_, asked_;
  CBlueEditor editor_;
};

TEST_F(BlueEditorTest, SaveCopiesTheWorkBackIntoTheLibraryAndTheNextSaveKeepsIt) {
  Stock({"Lease"});
  editor_.Select(editor_.Library.Find("Lease"));
  editor_.Working()->Subject = "Please sign the lease";
  editor_.MarkModified();
  ASSERT_EQ(editor_.Save(Answer(true)), S_OK);
  EXPECT_FALSE(editor_.Modified());
  EXPECT_TRUE(asked_.empty());  // its own file is replaced without a question
  // Chosen again, the entry shows the saved work, and saving again does not revert it.
  editor_.Select(editor_.Library.Find("Lease"));
  EXPECT_EQ(editor_.Working()->Subject, "Please sign the lease");
  EXPECT_EQ(editor_.Selected()->Path, folder_ + "/Lease.xml");
  ASSERT_EQ(editor_.Save(Answer(true)), S_OK);
  CBlueprint reread;
  ASSERT_EQ(reread.Load(folder_ + "/Lease.xml"), S_OK);
  EXPECT_EQ(reread.Subject, "Please sign the lease");
}

TEST_F(BlueEditorTest, AnImportSavedOverASameNamedBlueprintAsksFirst) {
  Stock({"Lease"});
  const std::string mine = home_.Root() + "/from-a-colleague.xml";
  auto theirs = Made("Lease", {"Buyer"});
  theirs->Subject = "Theirs";
  ASSERT_EQ(theirs->WriteTo(mine), S_OK);
  ASSERT_EQ(editor_.Import(mine), S_OK);
  EXPECT_TRUE(editor_.Modified());  // nothing of it is in the library yet
  EXPECT_EQ(editor_.Save(Answer(false)), S_FALSE);
  EXPECT_NE(asked_.find("Lease.xml"), std::string::npos);
  CBlueprint kept;
  ASSERT_EQ(kept.Load(folder_ + "/Lease.xml"), S_OK);
  EXPECT_EQ(kept.Subject, "");  // the library's own blueprint is untouched
  ASSERT_EQ(editor_.Save(Answer(true)), S_OK);
  ASSERT_EQ(kept.Load(folder_ + "/Lease.xml"), S_OK);
  EXPECT_EQ(kept.Subject, "Theirs");
  // The library lists the file once, the colleague's file is where it was.
  EXPECT_EQ(editor_.Library.Blueprints.size(), 1u);
  EXPECT_TRUE(fs::exists(mine));
}

TEST_F(BlueEditorTest, DeletingAnImportedBlueprintLeavesTheUsersOwnFile) {
  const std::string mine = home_.Root() + "/mine.xml";
  ASSERT_EQ(Made("Offer", {"Buyer"})->WriteTo(mine), S_OK);
  editor_.LoadLibrary(folder_);
  ASSERT_EQ(editor_.Import(mine), S_OK);
  ASSERT_EQ(editor_.DeleteSelected(), S_OK);
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_TRUE(editor_.Library.Blueprints.empty());
  EXPECT_EQ(editor_.Selected(), nullptr);
}

TEST_F(BlueEditorTest, DeletingALibraryBlueprintRemovesItsFileOrSaysWhyNot) {
  Stock({"Lease", "Offer"});
  editor_.Select(editor_.Library.Find("Offer"));
  // A name in the folder that cannot be unlinked, whoever runs the test.
  fs::remove(folder_ + "/Offer.xml");
  fs::create_directory(folder_ + "/Offer.xml");
  vlrtest::WriteFile(folder_ + "/Offer.xml/keep", "x");
  EXPECT_TRUE(FAILED(editor_.DeleteSelected()));
  EXPECT_NE(editor_.Problem.find("could not be deleted"), std::string::npos);
  EXPECT_EQ(editor_.Library.Blueprints.size(), 2u);  // nothing gone from the list either
  fs::remove_all(folder_ + "/Offer.xml");
  vlrtest::WriteFile(folder_ + "/Offer.xml", "");
  ASSERT_EQ(editor_.DeleteSelected(), S_OK);
  EXPECT_FALSE(fs::exists(folder_ + "/Offer.xml"));
  EXPECT_TRUE(fs::exists(folder_ + "/Lease.xml"));
}

TEST_F(BlueEditorTest, ADeletedParticipantLeavesNoGapAndGivesUpItsFields) {
  editor_.AddNew(Made("Lease", {"Tenant", "Guarantor", "Landlord"}));
  CeDoc& lease = *editor_.Working()->Documents.First();
  lease.Fields.First()->Value = "Guarantor";
  lease.Fields.Last()->Value = "Landlord";
  editor_.DeleteParticipant(*editor_.Participants()[1]);
  EXPECT_EQ(Roles(), (std::vector<std::string>{"Tenant#1", "Landlord#2"}));
  EXPECT_EQ(lease.Fields.First()->Value, "Tenant");  // the default owner takes it over
  EXPECT_EQ(lease.Fields.Last()->Value, "Landlord");
  EXPECT_EQ(lease.Fields.First()->Choices, (std::vector<std::string>{"Tenant", "Landlord", "Sender"}));
  // The next participant follows on without repeating a number.
  auto extra = std::make_unique<CRecip>("Signer");
  extra->RoleName = "Witness";
  editor_.AddParticipant(std::move(extra));
  EXPECT_EQ(Roles(), (std::vector<std::string>{"Tenant#1", "Landlord#2", "Witness#3"}));
}

TEST_F(BlueEditorTest, MovingSwapsNeighboursAndStopsAtTheEnds) {
  editor_.AddNew(Made("Lease", {"A", "B", "C"}));
  std::vector<CRecip*> list = editor_.Participants();
  EXPECT_FALSE(editor_.MoveParticipant(*list[0], -1));
  EXPECT_FALSE(editor_.MoveParticipant(*list[2], +1));
  EXPECT_TRUE(editor_.MoveParticipant(*list[2], -1));
  EXPECT_EQ(Roles(), (std::vector<std::string>{"A#1", "C#2", "B#3"}));
}

TEST_F(BlueEditorTest, FieldsReadAgainReplaceThoseByNameAndKeepTheirOwners) {
  editor_.AddNew(Made("Lease", {"Tenant", "Landlord"}));
  CeDoc& lease = *editor_.Working()->Documents.First();
  lease.Fields.First()->Value = "Landlord";  // "rent" was given to the landlord
  CKeywordList found;
  for (const char* name : {"rent", "deposit"}) found.Emplace().Keyword = name;  // "start" is gone
  editor_.TakeFields(lease, std::move(found), "Tenant");
  ASSERT_EQ(lease.Fields.size(), 2u);
  EXPECT_EQ(lease.Fields.First()->Value, "Landlord");
  EXPECT_EQ(lease.Fields.Last()->Keyword, "deposit");
  EXPECT_EQ(lease.Fields.Last()->Value, "Tenant");
}

TEST_F(BlueEditorTest, NamesMustBePlainFileNamesAndNewRoleNamesPlainChoices) {
  Stock({"Lease"});
  struct Case {
    const char* name;
    bool ok;
  } names[] = {{"Sale", true}, {"", false}, {"a/b", false}, {"..", false}, {".", false},
               {"back\\slash", false}, {"LEASE", false}, {"tab\there", false}, {"Lease 2", true}};
  for (const Case& c : names) EXPECT_EQ(editor_.BlueprintNameProblem(c.name).empty(), c.ok) << c.name;
  editor_.Select(editor_.Library.Find("Lease"));
  EXPECT_TRUE(editor_.BlueprintNameProblem("Lease", editor_.Selected()).empty());
  Case roles[] = {{"Witness", true}, {"", false}, {"a;b", false}, {"tenant", false}};
  for (const Case& c : roles) EXPECT_EQ(editor_.RoleNameProblem(c.name).empty(), c.ok) << c.name;
}

TEST_F(BlueEditorTest, BlueprintsWithoutDocumentsOrNameAreNotOffered) {
  Stock({"Lease"});
  CBlueprint empty;
  empty.Name = "Empty";
  ASSERT_EQ(empty.Save(), S_OK);
  editor_.LoadLibrary(folder_);
  ASSERT_EQ(editor_.Library.Blueprints.size(), 2u);
  ASSERT_EQ(editor_.Offered().size(), 1u);
  EXPECT_EQ(editor_.Offered()[0]->Name, "Lease");
}

}  // namespace
