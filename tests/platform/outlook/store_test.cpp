// The profile store on disk: creation with the default folders, refusing missing, foreign,
// damaged and newer files without touching them, entry IDs that survive a reopen, and the
// transaction that rolls back unless committed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "platform/outlook/codes.h"
#include "platform/outlook/session.h"
#include "platform/outlook/sqlite.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/store.h"
#include "tests/support/testenv.h"

namespace {

using outlook::OpenFailure;
using outlook::ProfileStore;

// Each test runs in its own home from HomeTest; an empty profile name means the default profile,
// so Path is that profile's file.
class StoreTest : public vlrtest::HomeTest {
 protected:
  std::string Path() const { return outlook::ProfilePath(""); }
};

struct DefaultFolderCase {
  int number;
  const char* name;
  int itemType;
};

TEST_F(StoreTest, NewProfileHasTheDefaultFoldersWithOutlooksNumbers) {
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  std::unique_ptr<ProfileStore> store;
  ASSERT_EQ(ProfileStore::Open(Path(), store), S_OK);
  // The store's default-folder numbers, names and item types; the mail-item test checks the same
  // numbers through the COM folders.
  const DefaultFolderCase cases[] = {
      {6, "Inbox", 0},          {10, "Contacts", 2}, {13, "Tasks", 3},   {5, "Sent Items", 0},
      {16, "Drafts", 0},        {3, "Deleted Items", 0}, {4, "Outbox", 0}, {11, "Journal", 4},
      {9, "Calendar", 1},       {12, "Notes", 5},
  };
  for (const auto& c : cases) {
    std::optional<outlook::FolderRecord> f = store->DefaultFolder(c.number);
    ASSERT_TRUE(f) << c.number;
    EXPECT_EQ(f->name, c.name);
    EXPECT_EQ(f->defaultItemType, c.itemType) << c.name;
    EXPECT_EQ(f->entryId.size(), 48u);
  }
  // 7 is not one of the default numbers, so DefaultFolder returns an empty optional rather than
  // failing.
  EXPECT_FALSE(store->DefaultFolder(7));
  EXPECT_EQ(store->Db().QueryInt("PRAGMA user_version"), ProfileStore::kSchemaVersion);
  outlook::sql::Statement mode(store->Db(), "PRAGMA journal_mode");
  ASSERT_TRUE(mode.Step());
  // The profile runs in write-ahead-log mode; the reader test below relies on a reader's snapshot
  // staying intact while another connection commits.
  EXPECT_EQ(mode.Text(0), "wal");
}

TEST_F(StoreTest, CreatingAnExistingProfileIsACollisionAndKeepsIt) {
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  std::string before = vlrtest::ReadFile(Path());
  OpenFailure failure;
  // Creating a profile that already exists fails with MAPI_E_COLLISION, leaves the file
  // byte-for-byte as it was and says so in the message.
  EXPECT_EQ(outlook::CreateProfile("", &failure), MAPI_E_COLLISION);
  EXPECT_EQ(vlrtest::ReadFile(Path()), before);
  EXPECT_NE(failure.message.find("exists"), std::string::npos);
}

TEST_F(StoreTest, MissingProfileIsNotFoundAndNoFileAppears) {
  std::unique_ptr<ProfileStore> store;
  OpenFailure failure;
  // Open never creates the file: a missing profile gives MAPI_E_NOT_FOUND, a null store and a
  // message naming the path.
  EXPECT_EQ(ProfileStore::Open(Path(), store, &failure), MAPI_E_NOT_FOUND);
  EXPECT_FALSE(store);
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_NE(failure.message.find(Path()), std::string::npos);
}

// Files that are not our profiles: each is refused with its code and left byte for byte.
TEST_F(StoreTest, ForeignDamagedAndNewerFilesAreRefusedUntouched) {
  // The profiles folder is made here because the cases write files at Path directly, without
  // CreateProfile.
  std::filesystem::create_directories(outlook::ProfilesFolder());
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    HRESULT code;
  };
  const Case cases[] = {
      {"text", [](const std::string& p) { vlrtest::WriteFile(p, "this is not a database\n"); }, MAPI_E_CORRUPT_DATA},
      {"empty", [](const std::string& p) { vlrtest::WriteFile(p, ""); }, MAPI_E_CORRUPT_DATA},
      {"truncated header", [](const std::string& p) { vlrtest::WriteFile(p, std::string("SQLite format 3\0\x10", 18)); },
       MAPI_E_CORRUPT_DATA},
      {"foreign sqlite",
       [](const std::string& p) {
         outlook::sql::Database db(p, outlook::sql::Database::Mode::Create);
         // A real SQLite database without the profile's tables is treated as damaged, not as a new
         // profile to set up.
         db.Exec("CREATE TABLE items(x); INSERT INTO items VALUES(1);");
       },
       MAPI_E_CORRUPT_DATA},
      {"newer schema",
       [](const std::string& p) {
         ASSERT_EQ(ProfileStore::Create(p), S_OK);
         outlook::sql::Database db(p, outlook::sql::Database::Mode::OpenExisting);
         // A user_version above kSchemaVersion gives MAPI_E_VERSION instead of an attempt to read
         // a newer layout.
         db.Exec("PRAGMA user_version = 99");
       },
       MAPI_E_VERSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a file, so nothing left by one case reaches the next.
    std::filesystem::remove(Path());
    c.make(Path());
    // The bytes are kept so the check after the failed Open can show the refusal did not write to
    // the file.
    std::string before = vlrtest::ReadFile(Path());
    std::unique_ptr<ProfileStore> store;
    OpenFailure failure;
    EXPECT_EQ(ProfileStore::Open(Path(), store, &failure), c.code);
    EXPECT_FALSE(store);
    EXPECT_FALSE(failure.message.empty());
    EXPECT_EQ(vlrtest::ReadFile(Path()), before);
  }
}

TEST_F(StoreTest, ItemsKeepTheirEntryIdsAndContentAcrossReopening) {
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  std::string entryId;
  std::string blob(70000, '\0');
  // Each byte is i*31 mod 251, so neighbouring bytes differ and a dropped or reordered chunk would
  // change the result; 70000 bytes is larger than any single small buffer.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 31 % 251);
  {
    std::unique_ptr<ProfileStore> store;
    ASSERT_EQ(ProfileStore::Open(Path(), store), S_OK);
    outlook::ItemRecord item;
    item.folderId = store->DefaultFolder(outlook::olFolderTasks)->id;
    item.objectClass = outlook::olTask;
    item.messageClass = "IPM.Task";
    item.props["Subject"] = com::Variant("kept");
    item.props["PercentComplete"] = com::Variant(40);
    item.props["DueDate"] = com::Variant::FromDate(45000.5);
    auto att = std::make_shared<outlook::AttachmentRecord>();
    att->fileName = "data.bin";
    att->displayName = "Data";
    att->content = blob;
    item.attachments.push_back(att);
    // SaveItem returns true when it inserts a new item and fills in its 48-character entry ID; the
    // second call on the same record updates it and returns false.
    EXPECT_TRUE(store->SaveItem(item));
    entryId = item.entryId;
    EXPECT_EQ(entryId.size(), 48u);
    // After saving, the attachment's content is released from memory; it is read back later from
    // the store with ReadAttachment.
    EXPECT_FALSE(att->content) << "stored content leaves memory";
    EXPECT_FALSE(store->SaveItem(item)) << "second save updates";
  }
  std::unique_ptr<ProfileStore> store;
  ASSERT_EQ(ProfileStore::Open(Path(), store), S_OK);
  std::optional<outlook::ItemRecord> back = store->LoadItemByEntryId(entryId);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->props["Subject"].AsText(), "kept");
  // Types survive the round trip: the int stays Int and the date stays Date with its fraction.
  EXPECT_EQ(back->props["PercentComplete"].Type(), com::VarType::Int);
  EXPECT_EQ(back->props["PercentComplete"].AsInt(), 40);
  EXPECT_EQ(back->props["DueDate"].Type(), com::VarType::Date);
  EXPECT_DOUBLE_EQ(back->props["DueDate"].AsDate(), 45000.5);
  ASSERT_EQ(back->attachments.size(), 1u);
  std::string read;
  // The callback appends whatever it is given, so the content comes out whole however many times
  // it is called.
  store->ReadAttachment(back->attachments[0]->id, [&](const char* d, std::size_t n) { read.append(d, n); });
  EXPECT_EQ(read, blob);
  // Lower-case entry IDs name the same item.
  std::string lower = entryId;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Entry-ID lookup ignores case, so the lower-cased copy finds the same item.
  EXPECT_TRUE(store->LoadItemByEntryId(lower));
}

// A save writes only what changed: whatever it skips, the item read back is the item saved.
TEST_F(StoreTest, ASecondSaveLeavesExactlyTheItemAsItNowIs) {
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  std::unique_ptr<ProfileStore> store;
  ASSERT_EQ(ProfileStore::Open(Path(), store), S_OK);
  const auto recipient = [](std::string name, int type) {
    auto r = std::make_shared<outlook::RecipientRecord>();
    r->name = name;
    r->address = name + "@example.com";
    r->type = type;
    return r;
  };
  const auto userProp = [](std::string name, com::Variant value) {
    auto u = std::make_shared<outlook::UserPropRecord>();
    u->name = std::move(name);
    u->value = std::move(value);
    return u;
  };
  outlook::ItemRecord item;
  item.folderId = store->DefaultFolder(outlook::olFolderTasks)->id;
  item.objectClass = outlook::olTask;
  item.messageClass = "IPM.Task";
  // The first save stores three props, three recipients and three user properties, so the second
  // save has rows to change, remove and reorder.
  item.props = {{"Subject", com::Variant("first")}, {"Gone", com::Variant(7)}, {"Kind", com::Variant(1)}};
  item.recipients = {recipient("ann", 1), recipient("bob", 2), recipient("cy", 1)};
  item.userProps = {userProp("A", com::Variant("a")), userProp("B", com::Variant(2)), userProp("C", com::Variant(3))};
  ASSERT_TRUE(store->SaveItem(item));

  // Changed, removed, retyped; a recipient changed, the order turned, the lists shorter.
  item.props.erase("Gone");
  item.props["Subject"] = com::Variant("second");
  // Kind changes from the int 1 to the text "1"; the map comparison below expects the text, so a
  // save that compared values only by their text would leave the old int behind.
  item.props["Kind"] = com::Variant("1");
  item.props["New"] = com::Variant::FromDate(45000.25);
  // The recipients come back shorter, in a new order and with ann's type changed, and the
  // read-back must match this list exactly, order included.
  item.recipients = {recipient("cy", 1), recipient("ann", 2)};
  item.userProps = {userProp("A", com::Variant("a")), userProp("C", com::Variant(3))};
  // A second save is an update and returns false.
  EXPECT_FALSE(store->SaveItem(item));

  std::optional<outlook::ItemRecord> back = store->LoadItem(item.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->props, (std::map<std::string, com::Variant>{{"Subject", com::Variant("second")},
                                                              {"Kind", com::Variant("1")},
                                                              {"New", com::Variant::FromDate(45000.25)}}));
  std::vector<std::string> recipients, userProps;
  for (const auto& r : back->recipients) recipients.push_back(r->name + "/" + std::to_string(r->type));
  for (const auto& u : back->userProps) {
    std::string text;
    u->value.ToText(text);
    userProps.push_back(u->name + "=" + text);
  }
  EXPECT_EQ(recipients, (std::vector<std::string>{"cy/1", "ann/2"}));
  EXPECT_EQ(userProps, (std::vector<std::string>{"A=a", "C=3"}));

  // Emptied lists leave nothing behind.
  item.recipients.clear();
  item.userProps.clear();
  item.props.clear();
  // Saving emptied props and lists removes every stored row for them, so the loaded item is empty
  // too.
  store->SaveItem(item);
  back = store->LoadItem(item.id);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->props.empty());
  EXPECT_TRUE(back->recipients.empty());
  EXPECT_TRUE(back->userProps.empty());
}

TEST_F(StoreTest, TransactionRollsBackUnlessCommitted) {
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  std::unique_ptr<ProfileStore> store;
  ASSERT_EQ(ProfileStore::Open(Path(), store), S_OK);
  auto& db = store->Db();
  try {
    // The Transaction goes out of scope without Commit while the exception unwinds, so the insert
    // is rolled back.
    outlook::sql::Transaction tx(db);
    db.Exec("INSERT INTO settings(name, value) VALUES('left', 'behind')");
    throw std::runtime_error("a step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(store->Setting("left"));
  {
    outlook::sql::Transaction tx(db);
    db.Exec("INSERT INTO settings(name, value) VALUES('kept', 'yes')");
    // Only an explicit Commit keeps the insert once the Transaction ends.
    tx.Commit();
  }
  EXPECT_EQ(store->Setting("kept").value_or(""), "yes");
}

TEST_F(StoreTest, AReaderKeepsAWholeViewWhileAnotherConnectionWrites) {
  ASSERT_EQ(outlook::CreateProfile(""), S_OK);
  std::unique_ptr<ProfileStore> a, b;
  // Two separate connections to one file, so a and b see each other only through committed data.
  ASSERT_EQ(ProfileStore::Open(Path(), a), S_OK);
  ASSERT_EQ(ProfileStore::Open(Path(), b), S_OK);
  // While one connection reads inside a transaction, the other commits; the reader's view
  // stays whole and it sees the change afterwards.
  {
    // A read transaction fixes a's view: b's committed setting stays invisible to a until the read
    // transaction ends.
    outlook::sql::Transaction read(a->Db(), outlook::sql::Transaction::Kind::Read);
    EXPECT_FALSE(a->Setting("x"));
    b->SetSetting("x", "1");
    EXPECT_FALSE(a->Setting("x"));
    read.Commit();
  }
  EXPECT_EQ(a->Setting("x").value_or(""), "1");
}

TEST_F(StoreTest, ProfileNamesStayInsideTheProfilesFolder) {
  // Path separators in a profile name become underscores, so "../../etc/x" turns into one file
  // name inside the profiles folder; the name ends in .profile.
  EXPECT_EQ(outlook::ProfilePath("../../etc/x"), outlook::ProfilesFolder() + "/.._.._etc_x.profile");
  EXPECT_EQ(outlook::DefaultProfileName(), "Outlook");
  // This changes the process-wide default name, and from then on the empty name maps to
  // Work.profile.
  outlook::SetDefaultProfileName("Work");
  EXPECT_EQ(outlook::DefaultProfileName(), "Work");
  EXPECT_EQ(outlook::ProfilePath(""), outlook::ProfilesFolder() + "/Work.profile");
}

}  // namespace
