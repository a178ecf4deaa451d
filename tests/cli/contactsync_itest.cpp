// 'vlr contacts sync' against the real simulator: contacts and the account's address book
// brought in step both ways without overwriting or duplicating a person — linked by address and
// name, created, updated, pushed, a conflict named — and a second sync that changes nothing;
// then each direction doing only what its name says.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/outlook/codes.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/store.h"
#include "tests/service-sim/simhome.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::kAnn;
using vlrtest::SimAddressEntry;
const std::string kLogin = "--email ann@example.com --password 's3cret pass' ";

class ContactSyncTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  }

  // A contact of the mailbox with these properties besides its name and address.
  std::string AddContact(const std::string& name, const std::string& email,
                         const std::map<std::string, std::string>& props = {}) {
    EXPECT_EQ(Vlr("contacts add '" + name + "' '" + email + "'"), 0) << err_;
    const std::string id = vlrtest::Lines(out_).at(0);
    if (!props.empty()) Change(id, props);
    return id;
  }
  void Change(const std::string& entryId, const std::map<std::string, std::string>& props) {
    std::unique_ptr<outlook::ProfileStore> store;
    ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
    std::optional<outlook::ItemRecord> item = store->LoadItemByEntryId(entryId);
    ASSERT_TRUE(item);
    for (const auto& [name, value] : props) item->props[name] = com::Variant(value);
    store->SaveItem(*item);
  }
  // The contacts by full name: their plain and user properties as text.
  std::map<std::string, std::map<std::string, std::string>> Contacts() {
    std::unique_ptr<outlook::ProfileStore> store;
    EXPECT_EQ(outlook::OpenProfileStore("", store), S_OK);
    std::map<std::string, std::map<std::string, std::string>> out;
    for (std::int64_t id : store->ItemIds(store->DefaultFolder(outlook::olFolderContacts)->id)) {
      std::optional<outlook::ItemRecord> item = store->LoadItem(id);
      std::map<std::string, std::string> props{{"EntryID", item->entryId}};
      for (const auto& [name, value] : item->props) {
        std::string text;
        if (SUCCEEDED(value.ToText(text))) props[name] = text;
      }
      for (const auto& p : item->userProps) {
        std::string text;
        if (SUCCEEDED(p->value.ToText(text))) props["user:" + p->name] = text;
      }
      out[props["FullName"]] = props;
    }
    return out;
  }
  std::map<std::string, SimAddressEntry> Book() {
    std::map<std::string, SimAddressEntry> out;
    for (const SimAddressEntry& e : sim_->AddressBook(kAnn.accountId)) out[e.userName] = e;
    return out;
  }
  int Sync() { return Vlr("contacts sync " + kLogin); }
};

TEST_F(ContactSyncTest, BothWaysEveryoneOnceAConflictNamedAndASecondSyncChangesNothing) {
  // Before: Di and Ed were linked by an earlier sync.
  const std::string di = AddContact("Di Dunn", "di@example.com", {{"MobileTelephoneNumber", "111"}});
  const std::string ed = AddContact("Ed Eck", "ed@example.com", {{"BusinessTelephoneNumber", "222"}});
  const std::string diId = sim_->PutAddressEntry(kAnn.accountId, {.email = "di@example.com", .userName = "Di Dunn", .mobile = "111"});
  const std::string edId = sim_->PutAddressEntry(kAnn.accountId, {.email = "ed@example.com", .userName = "Ed Eck", .work = "222"});
  ASSERT_EQ(Sync(), 0) << err_;
  EXPECT_NE(out_.find("linked 2"), std::string::npos) << out_;

  // Since then: Di's mobile changed on the service; Ed changed on both sides; Bo is on both
  // sides unlinked (the address in another letter case); Cy only on the service; Fay and
  // "Gus & Co" only in the contacts.
  sim_->PutAddressEntry(kAnn.accountId, {.id = diId, .email = "di@example.com", .userName = "Di Dunn", .mobile = "999"});
  sim_->PutAddressEntry(kAnn.accountId, {.id = edId, .email = "ed@example.com", .userName = "Ed Eck", .work = "333"});
  Change(ed, {{"BusinessTelephoneNumber", "444"}});
  AddContact("Bo Berg", "BO@example.com", {{"HomeTelephoneNumber", "555"}});
  sim_->PutAddressEntry(kAnn.accountId, {.email = "bo@example.com", .userName = "Bo Berg", .home = "555"});
  sim_->PutAddressEntry(kAnn.accountId, {.email = "cy@example.com", .userName = "Cy Cole", .work = "666", .other = "777"});
  AddContact("Fay Fox", "fay@example.com", {{"OtherTelephoneNumber", "888"}});
  AddContact("Gus & Co", "g&h@example.com");

  EXPECT_EQ(Sync(), 0) << err_;
  EXPECT_NE(out_.find("Contacts: 6, linked 1, created 1, updated 1, pushed 2, conflicts 1, failed 0"),
            std::string::npos) << out_;
  EXPECT_NE(err_.find("Ed Eck <ed@example.com> changed in the contacts and on the service"), std::string::npos) << err_;

  auto contacts = Contacts();
  auto book = Book();
  ASSERT_EQ(contacts.size(), 6u);  // Cy is new; nobody twice
  ASSERT_EQ(book.size(), 6u);      // Fay and Gus are new; nobody twice
  EXPECT_EQ(contacts["Di Dunn"]["MobileTelephoneNumber"], "999");
  EXPECT_EQ(contacts["Bo Berg"]["user:Attestra ID"], book["Bo Berg"].id);
  EXPECT_EQ(contacts["Cy Cole"]["Email1Address"], "cy@example.com");
  EXPECT_EQ(contacts["Cy Cole"]["BusinessTelephoneNumber"], "666");
  EXPECT_EQ(contacts["Cy Cole"]["user:Attestra ID"], book["Cy Cole"].id);
  EXPECT_EQ(book["Fay Fox"].other, "888");
  EXPECT_EQ(book["Gus & Co"].email, "g&h@example.com");
  EXPECT_EQ(contacts["Gus & Co"]["user:Attestra ID"], book["Gus & Co"].id);
  // The conflict overwrote nothing.
  EXPECT_EQ(contacts["Ed Eck"]["BusinessTelephoneNumber"], "444");
  EXPECT_EQ(book["Ed Eck"].work, "333");

  EXPECT_EQ(Sync(), 0) << err_;
  EXPECT_NE(out_.find("linked 0, created 0, updated 0, pushed 0, conflicts 1, failed 0"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Nothing changed."), std::string::npos) << out_;
  EXPECT_EQ(Contacts().size(), 6u);
  EXPECT_EQ(Book().size(), 6u);
  // Set right on one side, the conflict is gone.
  Change(ed, {{"BusinessTelephoneNumber", "333"}});
  EXPECT_EQ(Sync(), 0) << err_;
  EXPECT_NE(out_.find("conflicts 0"), std::string::npos) << out_;
}

TEST_F(ContactSyncTest, EachDirectionDoesOnlyWhatItsNameSays) {
  AddContact("Di Dunn", "di@example.com", {{"MobileTelephoneNumber", "111"}});
  const std::string diId = sim_->PutAddressEntry(kAnn.accountId, {.email = "di@example.com", .userName = "Di Dunn", .mobile = "111"});
  ASSERT_EQ(Sync(), 0) << err_;
  sim_->PutAddressEntry(kAnn.accountId, {.email = "cy@example.com", .userName = "Cy Cole"});
  AddContact("Fay Fox", "fay@example.com");

  // 1, to the service: Fay goes there, Cy does not come, the service's change to Di stays there.
  ASSERT_EQ(Vlr("config set SyncDirection 1"), 0);
  sim_->PutAddressEntry(kAnn.accountId, {.id = diId, .email = "di@example.com", .userName = "Di Dunn", .mobile = "999"});
  EXPECT_EQ(Sync(), 0) << err_;
  EXPECT_TRUE(Book().count("Fay Fox"));
  EXPECT_FALSE(Contacts().count("Cy Cole"));
  EXPECT_EQ(Contacts()["Di Dunn"]["MobileTelephoneNumber"], "111");

  // 0, from the service: Cy comes, and Di's change with him; a contact's change stays home.
  ASSERT_EQ(Vlr("config set SyncDirection 0"), 0);
  EXPECT_EQ(Sync(), 0) << err_;
  EXPECT_TRUE(Contacts().count("Cy Cole"));
  EXPECT_EQ(Contacts()["Di Dunn"]["MobileTelephoneNumber"], "999");
  Change(Contacts()["Fay Fox"]["EntryID"], {{"HomeTelephoneNumber", "123"}});
  EXPECT_EQ(Sync(), 0) << err_;
  EXPECT_EQ(Book()["Fay Fox"].home, "");
  EXPECT_EQ(Contacts()["Fay Fox"]["HomeTelephoneNumber"], "123");
}

TEST_F(ContactSyncTest, AnAddressBookThatCannotBeReadFailsEveryRowAndSaysWhy) {
  AddContact("Di Dunn", "di@example.com");
  EXPECT_EQ(Vlr("contacts sync --email ann@example.com --password wrong"), 3) << err_;
  sim_->InjectDelay(1, 1);  // the login passes
  sim_->InjectFault("soap:Server", "The address book is being rebuilt");
  EXPECT_EQ(Sync(), 1);
  EXPECT_NE(err_.find("The address book is being rebuilt"), std::string::npos) << err_;
}

}  // namespace
