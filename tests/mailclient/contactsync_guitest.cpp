// "AttestraSync-It" on the Contacts folder of the mail client, headless as a script runs it:
// the contact goes to the address book and comes back linked, and an entry only the service
// knows becomes a contact.
#include <gtest/gtest.h>

#include "foundation/config.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/store.h"
#include "tests/mailclient/othermailclient.h"
#include "tests/mailclient/userhome.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::kAnn;

class ContactSyncButtonTest : public mailtest::UserHomeTest {
 protected:
  void SetUp() override {
    PrepareHome();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Vlr(std::string("regsvr '") + VLR_ADDIN + "'"), 0) << err_;
  }
};

TEST_F(ContactSyncButtonTest, TheButtonOnContactsKeepsThemInStepWithTheAddressBook) {
  ASSERT_EQ(Vlr("contacts add 'Fay & Fox' 'fay&fox@example.com'"), 0) << err_;
  const std::string cyId = sim_->PutAddressEntry(kAnn.accountId, {.email = "cy@example.com", .userName = "Cy Cole", .mobile = "42"});
  mailtest::OtherMailClient client({"--headless", "--folder", "Contacts", "--press", "vlrSyncContacts", "--answer",
                                    "contactSync=Close", "--quit-after", "30"});
  ASSERT_TRUE(client.WaitFor("answered contactSync with Close")) << client.Seen();

  const std::vector<vlrtest::SimAddressEntry> book = sim_->AddressBook(kAnn.accountId);
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[1].email, "fay&fox@example.com");
  std::unique_ptr<outlook::ProfileStore> store;
  ASSERT_EQ(outlook::OpenProfileStore("", store), S_OK);
  std::map<std::string, std::string> idOf;  // full name -> "Attestra ID"
  for (std::int64_t id : store->ItemIds(store->DefaultFolder(outlook::olFolderContacts)->id)) {
    const std::optional<outlook::ItemRecord> item = store->LoadItem(id);
    std::string name, attestraId;
    item->props.at("FullName").ToText(name);
    for (const auto& p : item->userProps)
      if (p->name == "Attestra ID") p->value.ToText(attestraId);
    idOf[name] = attestraId;
  }
  EXPECT_EQ(idOf["Fay & Fox"], book[1].id);
  EXPECT_EQ(idOf["Cy Cole"], cyId);
}

}  // namespace
