// The recipients' rows of the send wizard: what the service's answer about an address makes of
// a name, what an edit of the name cell does, and how roles move between recipients.
#include <gtest/gtest.h>

#include "addin/wizard/recipientrows.h"
#include "foundation/stringtable.h"

namespace {

using V = std::vector<std::string>;

// Tests the send wizard's recipient-row helpers on CRecip objects that Recipient builds with a
// fixed email. AbsorbLookup turns a look-up's candidates into LookupStatus, the shown name and a
// choice list; EndNameEdit applies a typed name cell; NameEditorFor picks the cell's editor. The
// Roles fixture, with three roles and three recipients, checks AssignRole, RowComplete and
// NumberUnordered. Expected texts come from ResText, so the tests follow the string table rather
// than literal wording.
std::unique_ptr<CRecip> Recipient(const std::string& name, V candidates = {}, bool reserved = false) {
  auto r = std::make_unique<CRecip>();
  r->Name = name;
  r->Email = "bob@example.com";
  r->Candidates = std::move(candidates);
  r->Reserved = reserved ? 1 : 0;
  return r;
}

TEST(RecipientRows, ALookupDecidesTheStatusAndTheShownName) {
  // Every choice list offered to the user ends with this entry; the reserved one-name case gets
  // none.
  const std::string newName = ResText(ids::kEnterNewName);
  struct Case {
    const char* what;
    std::string name;
    V candidates;
    bool reserved;
    int status;
    std::string shown;
    V choices;
  } cases[] = {
      {"no names known, a real name", "Bob Baker", {}, false, lookup::kAccepted, "Bob Baker", {}},
      {"no names known, an address for a name", "bob@example.com", {}, false, lookup::kTypeName,
       ResText(ids::kEnterFullName), {}},
      {"no names known, no name", "", {}, false, lookup::kTypeName, ResText(ids::kEnterFullName), {}},
      {"a reserved address with one name", "Bobby", {"Robert Baker"}, true, lookup::kOneName, "Robert Baker",
       {"Robert Baker"}},
      {"one known name, the same", "Bob Baker", {"Bob Baker"}, false, lookup::kChosen, "Bob Baker",
       {"Bob Baker", newName}},
      {"one known name, another", "Bobby", {"Bob Baker"}, false, lookup::kChoose, ResText(ids::kSelectName),
       {"Bob Baker", newName}},
      {"two names, one of them", "Rob Baker", {"Bob Baker", "Rob Baker"}, false, lookup::kChosen, "Rob Baker",
       {"Bob Baker", "Rob Baker", newName}},
      {"two names, an address", "bob@example.com", {"Bob Baker", "Rob Baker"}, false, lookup::kChoose,
       ResText(ids::kSelectName), {"Bob Baker", "Rob Baker", newName}},
  };
  for (const Case& c : cases) {
    // The recipient is released and then owned again by owner, so each one is freed at the end of
    // its loop pass while r refers to it.
    CRecip& r = *Recipient(c.name, c.candidates, c.reserved).release();
    std::unique_ptr<CRecip> owner(&r);
    AbsorbLookup(r);
    EXPECT_EQ(r.LookupStatus, c.status) << c.what;
    EXPECT_EQ(r.Name, c.shown) << c.what;
    EXPECT_EQ(r.Candidates, c.choices) << c.what;
  }
}

// Each recipient starts as "old", so a refused edit shows up as the name being kept.
TEST(RecipientRows, AnEditOfTheNameCell) {
  const std::string newName = ResText(ids::kEnterNewName);
  struct Case {
    const char* what;
    int status;
    V candidates;
    std::string typed;
    NameEdit outcome;
    int statusAfter;
    std::string nameAfter;
    V candidatesAfter;
  } cases[] = {
      {"a choice", lookup::kChoose, {"Bob Baker", "Rob Baker", newName}, "Rob Baker", NameEdit::Taken, lookup::kChosen,
       "Rob Baker", {"Bob Baker", "Rob Baker", newName}},
      {"the prompt", lookup::kChoose, {"Bob Baker", newName}, ResText(ids::kSelectName), NameEdit::Refused,
       lookup::kChoose, "old", {"Bob Baker", newName}},
      {"<enter new name>", lookup::kChoose, {"Bob Baker", newName}, newName, NameEdit::TypeNew, lookup::kTypeName,
       "old", {"Bob Baker", newName}},
      {"a new name among candidates", lookup::kTypeName, {"Bob Baker", newName}, "Bobby B", NameEdit::Taken,
       lookup::kChosen, "Bobby B", {"Bob Baker", "Bobby B", newName}},
      {"a typed name without candidates", lookup::kTypeName, {}, "Bob Baker", NameEdit::Taken, lookup::kAccepted,
       "Bob Baker", {}},
      {"a blank name", lookup::kTypeName, {}, "   ", NameEdit::Refused, lookup::kTypeName, "old", {}},
      {"the typing prompt", lookup::kTypeName, {}, ResText(ids::kEnterFullName), NameEdit::Refused, lookup::kTypeName,
       "old", {}},
      {"typed after the look-ups stopped", lookup::kNotLooked, {}, "Bob Baker", NameEdit::Taken, lookup::kAccepted,
       "Bob Baker", {}},
  };
  // In the "new name among candidates" case, the typed name is inserted just before the "enter new
  // name" entry.
  for (const Case& c : cases) {
    std::unique_ptr<CRecip> owner = Recipient("old", c.candidates);
    CRecip& r = *owner;
    // The status is set directly, standing for an earlier look-up.
    r.LookupStatus = c.status;
    EXPECT_EQ(EndNameEdit(r, c.typed), c.outcome) << c.what;
    EXPECT_EQ(r.LookupStatus, c.statusAfter) << c.what;
    EXPECT_EQ(r.Name, c.nameAfter) << c.what;
    EXPECT_EQ(r.Candidates, c.candidatesAfter) << c.what;
  }
}

TEST(RecipientRows, TheNameCellsEditorFollowsTheStatus) {
  std::unique_ptr<CRecip> owner = Recipient("Bob");
  CRecip& r = *owner;
  // kNotLooked and kOneName get no editor, choosing states a list, and typing states a text box.
  const std::pair<int, NameEditor> cases[] = {{lookup::kNotLooked, NameEditor::None}, {lookup::kOneName, NameEditor::None},
                                              {lookup::kChoose, NameEditor::Choices}, {lookup::kChosen, NameEditor::Choices},
                                              {lookup::kTypeName, NameEditor::Text}, {lookup::kAccepted, NameEditor::Text}};
  for (const auto& [status, editor] : cases) {
    r.LookupStatus = status;
    EXPECT_EQ(NameEditorFor(r, false), editor) << status;
  }
  r.LookupStatus = lookup::kNotLooked;
  // With the second argument true, the failed look-ups leave even a not-looked row editable as
  // text.
  EXPECT_EQ(NameEditorFor(r, true), NameEditor::Text) << "a row the failed look-ups left may take a typed name";
}

class Roles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Roles get IDs "1" to "3"; Buyer alone carries an access code and an ID check, and Agent is a
    // carbon copy.
    for (const auto& [name, id, code, idCheck, type] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>>{
             {"Buyer", "1", "1234", "true", "Signer"}, {"Seller", "2", "", "false", "Signer"},
             {"Agent", "3", "", "false", "CarbonCopy"}}) {
      CRole& role = roles_.Emplace();
      role.RoleName = name;
      role.ID = id;
      role.AccessCode = code;
      role.RequireIDLookup = idCheck;
      role.Type = type;
    }
    for (const char* name : {"Ann", "Bob", "Cy"}) recips_.Emplace().Name = name;
  }
  CRecip& R(int i) { return *recips_.At(i); }
  CRoleList roles_;
  CRecipList recips_;
};

TEST_F(Roles, AnAssignedRoleBringsItsSettingsAndMovesFromItsHolder) {
  // The role's ID becomes the routing order, and its "true" ID check becomes "Yes".
  AssignRole(recips_, R(0), *roles_.At(0), roles_, false);
  EXPECT_EQ(R(0).RoleName, "Buyer");
  EXPECT_EQ(R(0).RoutingOrder, "1");
  EXPECT_EQ(R(0).AccessCode, "1234");
  EXPECT_EQ(R(0).IDCheck, "Yes");
  // Moving a role resets its old holder to order "0", no access code and "No".
  AssignRole(recips_, R(1), *roles_.At(0), roles_, false);
  EXPECT_EQ(R(1).RoleName, "Buyer") << "moved";
  EXPECT_EQ(R(0).RoleName, "") << "its holder lost it";
  EXPECT_EQ(R(0).RoutingOrder, "0");
  EXPECT_EQ(R(0).AccessCode, "");
  EXPECT_EQ(R(0).IDCheck, "No");
}

TEST_F(Roles, TheLastRecipientAndTheLastRolePairUp) {
  AssignRole(recips_, R(0), *roles_.At(0), roles_, false);
  EXPECT_EQ(R(2).RoleName, "") << "two recipients and two roles are open";
  // After this, one role and one recipient are left, and AssignRole pairs them; the type
  // "CarbonCopy" is shown as "Carbon Copy" and the order 3 comes from the role's ID.
  AssignRole(recips_, R(1), *roles_.At(1), roles_, false);
  EXPECT_EQ(R(2).RoleName, "Agent") << "one of each left: paired without the user";
  EXPECT_EQ(R(2).Type, "Carbon Copy");
  EXPECT_EQ(R(2).RoutingOrder, "3");
}

TEST_F(Roles, InABroadcastARoleOnlyGivesTheOrder) {
  // In a broadcast both keep Seller; only BroadcastOrder 2 comes from its ID, and no access code
  // is copied.
  AssignRole(recips_, R(0), *roles_.At(1), roles_, true);
  AssignRole(recips_, R(1), *roles_.At(1), roles_, true);
  EXPECT_EQ(R(0).RoleName, "Seller") << "both keep it";
  EXPECT_EQ(R(0).BroadcastOrder, 2);
  EXPECT_EQ(R(1).RoleName, "Seller");
  EXPECT_EQ(R(0).AccessCode, "");
}

TEST_F(Roles, ARowIsCompleteWithANameAndWhereGovernedARole) {
  R(0).LookupStatus = lookup::kAccepted;
  EXPECT_TRUE(RowComplete(R(0), false, false, ""));
  EXPECT_FALSE(RowComplete(R(0), true, false, "")) << "governed: a role is needed";
  R(0).RoleName = "Seller";
  EXPECT_TRUE(RowComplete(R(0), true, false, ""));
  R(0).BroadcastFixed = 1;
  // The fourth argument names the broadcast role, which a common recipient (BroadcastFixed 1)
  // cannot hold.
  EXPECT_FALSE(RowComplete(R(0), true, true, "Seller")) << "a common recipient cannot hold the broadcast role";
  for (int status : {lookup::kNotLooked, lookup::kChoose, lookup::kTypeName}) {
    R(1).LookupStatus = status;
    EXPECT_FALSE(RowComplete(R(1), false, false, "")) << status;
  }
}

TEST_F(Roles, RecipientsWithoutAnOrderTakeTheSmallestFreeOne) {
  // R(0) keeps 2; the others take the smallest free orders in row order, 1 and then 3.
  R(0).RoutingOrder = "2";
  NumberUnordered(recips_);
  EXPECT_EQ(R(0).RoutingOrder, "2");
  EXPECT_EQ(R(1).RoutingOrder, "1");
  EXPECT_EQ(R(2).RoutingOrder, "3");
}

}  // namespace
