// The account's address book against the real attestra-sim: read with its phones by
// designation, an entry made and one changed (the id sent is the id kept), texts with markup in
// them round-trip, an unknown id is refused with the service's text.
#include <gtest/gtest.h>

#include "operations/opabis.h"
#include "operations/protocol.h"
#include "tests/service-sim/apisession.h"
#include "tests/service-sim/simhome.h"
#include "transport/webapi.h"

namespace {

using vlrtest::kAnn;
using vlrtest::SimAddressEntry;

class AddressBookTest : public vlrtest::SimHomeTest {
 protected:
  void SetUp() override {
    StartSim({kAnn});
    credentials_ = vlrtest::ConnectApi(kAnn, &url_);
  }
  void TearDown() override { SetTheProtocol(nullptr); }

  std::vector<std::unique_ptr<CSyncItem>> Read() {
    OpGABIs op(url_, credentials_);
    EXPECT_TRUE(op.Run(nullptr, 0, 0)) << op.FaultString();
    return std::move(op.Entries);
  }

  // Sends the entry; the id the service keeps it under, or "" when refused (`fault` says why).
  std::string Update(const CSyncItem& entry, std::string* fault = nullptr) {
    OpUABIs op(url_, credentials_);
    op.Send = entry;
    const bool ok = op.Run(nullptr, 0, 0);
    if (fault) *fault = op.FaultString();
    return ok ? op.Result.attestraId : std::string();
  }

  CCredentials credentials_;
  std::string url_;
};

TEST_F(AddressBookTest, EntriesComeWithTheirPhonesByDesignation) {
  sim_->PutAddressEntry(kAnn.accountId, {.email = "bo@example.com", .userName = "Bo Berg", .mobile = "+46 70 1",
                                         .other = "+46 8 2"});
  sim_->PutAddressEntry(kAnn.accountId,
                        {.email = "cy@example.com", .userName = "Cy Cole", .shared = true, .owner = false, .work = "1"});
  const auto entries = Read();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->name, "Bo Berg");
  EXPECT_EQ(entries[0]->mobilePhone, "+46 70 1");
  EXPECT_EQ(entries[0]->otherPhone, "+46 8 2");
  EXPECT_EQ(entries[0]->businessPhone, "");
  EXPECT_FALSE(entries[0]->attestraId.empty());
  EXPECT_EQ(entries[1]->businessPhone, "1");
  EXPECT_TRUE(entries[1]->share);
}

TEST_F(AddressBookTest, ANewEntryGetsItsIdAndAChangeKeepsTheIdSent) {
  CSyncItem entry;
  entry.email = "a&b@example.com";  // markup in every text goes through escaped
  entry.name = "Ann <& Co>";
  entry.mobilePhone = "+1 <555>";
  entry.otherPhone = "7";
  const std::string id = Update(entry);
  ASSERT_FALSE(id.empty());
  std::vector<SimAddressEntry> book = sim_->AddressBook(kAnn.accountId);
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0], (SimAddressEntry{.id = id, .email = "a&b@example.com", .userName = "Ann <& Co>",
                                      .mobile = "+1 <555>", .other = "7"}));
  // A second entry with the same address (someone's shared one) does not take the id's place.
  sim_->PutAddressEntry(kAnn.accountId, {.email = "A&B@example.com", .userName = "Shared", .shared = true});
  entry.attestraId = id;
  entry.name = "Ann Archer";
  entry.mobilePhone.clear();
  EXPECT_EQ(Update(entry), id);
  book = sim_->AddressBook(kAnn.accountId);
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[0].userName, "Ann Archer");
  EXPECT_EQ(book[0].mobile, "");
  EXPECT_EQ(Read()[0]->name, "Ann Archer");
}

TEST_F(AddressBookTest, AnUnknownIdIsRefusedAndChangesNothing) {
  CSyncItem entry;
  entry.email = "x@example.com";
  entry.attestraId = "no-such-entry";
  std::string fault;
  EXPECT_EQ(Update(entry, &fault), "");
  EXPECT_NE(fault.find("no-such-entry"), std::string::npos) << fault;
  EXPECT_TRUE(sim_->AddressBook(kAnn.accountId).empty());
  CSyncItem nameless;
  OpUABIs op(url_, credentials_);
  op.Send = nameless;  // no e-mail: nothing to send
  EXPECT_FALSE(op.Run(nullptr, 0, 0));
}

// A phone of a designation the four do not name is left out; the entry still comes.
TEST_F(AddressBookTest, APhoneOfAnUnknownDesignationIsLeftOut) {
  sim_->InjectBody(
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<GetAddressBookItemsResponse xmlns=\"http://api.attestra.net/API/3.0\"><GetAddressBookItemsResult>"
      "<AddressBookItems><AddressBookItem><AddressBookID>e1</AddressBookID><Email>bo@example.com</Email>"
      "<UserName>Bo Berg</UserName><Phone1><PhoneNumber>1</PhoneNumber><Designation>Work</Designation></Phone1>"
      "<Phone2><PhoneNumber>2</PhoneNumber><Designation>Home</Designation></Phone2>"
      "<Phone3><PhoneNumber>3</PhoneNumber><Designation>Pager</Designation></Phone3>"
      "</AddressBookItem><AddressBookItem><AddressBookID>e2</AddressBookID></AddressBookItem></AddressBookItems>"
      "</GetAddressBookItemsResult></GetAddressBookItemsResponse></soap:Body></soap:Envelope>");
  const auto entries = Read();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->businessPhone, "1");
  EXPECT_EQ(entries[0]->homePhone, "2");
  EXPECT_EQ(entries[0]->mobilePhone + entries[0]->otherPhone, "");
  EXPECT_EQ(entries[1]->attestraId, "e2");
  EXPECT_EQ(entries[1]->email, "");
}

}  // namespace
