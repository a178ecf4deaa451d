// Items through IDispatch by name, saved in one process and read back in another: a mail with
// attachments and SMTP, Exchange and distribution-list recipients; a task with user
// properties and an embedded message; Close, Delete and the kinds CreateItem makes.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/outlook/outlooktest.h"

namespace {

using vlrtest::Lines;
using namespace outlooktest;

// Runs the probe in a second process on the same profile.
std::vector<std::string> Probe(const std::string& args) {
  // RunCommand returns the child's exit status and fills out with everything it printed; a
  // non-zero status fails the test and shows that output, while the lines are still returned so
  // the later checks can report what was missing.
  std::string out;
  int status = vlrtest::RunCommand(std::string(OUTLOOK_PROBE) + " " + args, &out);
  EXPECT_EQ(status, 0) << out;
  return Lines(out);
}

// The probe's output is compared one whole line at a time, so every expected field of a line must
// match exactly; a substring or a different field order would not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

using MailItemTest = OutlookTest;

// Class 0 for the application and 1 for the namespace give the base values that the folder and
// item Class checks below are read against.
TEST_F(MailItemTest, ApplicationNamesItselfOutlookWithTheRegisteredVersion) {
  EXPECT_EQ(Text(app_, "Name"), "Outlook");
  EXPECT_EQ(Text(app_, "Version"), "16.0.0.0");
  EXPECT_EQ(Int(app_, "Class"), 0);
  EXPECT_EQ(Int(ns_, "Class"), 1);
  EXPECT_EQ(Text(ns_, "Type"), "MAPI");
  // Creating it again hands out the running instance, as Outlook runs once.
  ComPtr<IDispatch> again;
  // CreateInstance hands back the same object as the fixture's app_, so the pointer comparison
  // holds only if the running instance is reused rather than a second one being built.
  ASSERT_EQ(com::CreateInstance("Outlook.Application", again), S_OK);
  EXPECT_EQ(again.Get(), app_.Get());
}

TEST_F(MailItemTest, DefaultFoldersCarryTheirDefaultItemTypes) {
  // Each pair is a default-folder number and the DefaultItemType its folder must report; the store
  // test's table names the same numbers, for example 13 as Tasks with item type 3.
  const std::pair<int, int> cases[] = {{6, 0}, {10, 2}, {13, 3}, {5, 0}, {16, 0}, {3, 0}, {4, 0}, {11, 4}, {9, 1}, {12, 5}};
  for (auto [number, type] : cases) {
    ComPtr<IDispatch> folder = Folder(number);
    ASSERT_TRUE(folder) << number;
    EXPECT_EQ(Int(folder, "DefaultItemType"), type) << number;
    EXPECT_EQ(Int(folder, "Class"), 2);
  }
  EXPECT_EQ(Text(Folder(6), "Name"), "Inbox");
  // Backslashes are doubled in the C++ literal, so the path read back begins with two backslashes
  // and then the store's name.
  EXPECT_EQ(Text(Folder(13), "FolderPath"), "\\\\Personal Folders\\Tasks");
  ComPtr<IDispatch> none;
  // 7 is not a default-folder number here (the store test's DefaultFolder(7) is empty too), so the
  // namespace refuses it with E_INVALIDARG instead of returning a null folder.
  EXPECT_EQ(CDispatcher::CallMethod(ns_.Get(), "GetDefaultFolder", {Variant(7)}, none), E_INVALIDARG);
}

TEST_F(MailItemTest, CreateItemMakesEachKindAndSavesItIntoItsFolder) {
  struct Case {
    int kind, objectClass;
    const char* messageClass;
    const char* folder;
  };
  // Each case pairs a CreateItem kind with the object Class, the MessageClass and the folder that
  // the first Save files the item into; kind 0 lands in Drafts, not in the Inbox.
  const Case cases[] = {{0, 43, "IPM.Note", "Drafts"},
                        {2, 40, "IPM.Contact", "Contacts"},
                        {3, 48, "IPM.Task", "Tasks"},
                        {4, 42, "IPM.Activity", "Journal"}};
  for (const Case& c : cases) {
    ComPtr<IDispatch> item = Call(app_, "CreateItem", {Variant(c.kind)});
    EXPECT_EQ(Int(item, "Class"), c.objectClass);
    EXPECT_EQ(Text(item, "MessageClass"), c.messageClass);
    // The entry ID stays empty until the item is stored, which lets the later Save be told apart
    // from an update; after it the ID is always 48 characters long.
    EXPECT_EQ(Text(item, "EntryID"), "") << "no entry ID before the first save";
    Put(item, "Subject", Variant("kind " + std::to_string(c.kind)));
    Do(item, "Save");
    EXPECT_EQ(Text(item, "EntryID").size(), 48u);
    EXPECT_EQ(Text(Obj(item, "Parent"), "Name"), c.folder);
    // Saved is read after the last change, so it shows that Save leaves the item marked clean.
    EXPECT_TRUE(Get(item, "Saved").AsBool());
  }
  ComPtr<IDispatch> bad;
  // An unknown kind is refused with E_INVALIDARG; the test reads the HRESULT, so no item is
  // created for it.
  EXPECT_EQ(CDispatcher::CallMethod(app_.Get(), "CreateItem", {Variant(42)}, bad), E_INVALIDARG);
}

TEST_F(MailItemTest, MailWithAttachmentsAndThreeKindsOfRecipientReadsBackInAnotherProcess) {
  // MakeFile takes a name, a size in bytes and a last argument that differs between the two files,
  // so their contents are not the same and a swapped attachment would fail the byte checks at the
  // end.
  std::string pdf = MakeFile("contract.pdf", 150000, 1);
  std::string png = MakeFile("stamp image.png", 3000, 2);

  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  Put(mail, "Subject", Variant("Please sign: lease ü"));
  Put(mail, "Body", Variant("Line one\nLine two\n"));
  ComPtr<IDispatch> recipients = Obj(mail, "Recipients");
  ComPtr<IDispatch> smtp = Call(recipients, "Add", {Variant("dora@elsewhere.org")});
  ComPtr<IDispatch> exchange = Call(recipients, "Add", {Variant("Bob Baker")});
  ComPtr<IDispatch> list = Call(recipients, "Add", {Variant("signers")});
  // The distribution list's Type is set to 2 before resolving; that is why it appears under CC and
  // in the probe with type=2, while the other two stay at type=1 and make up To.
  Put(list, "Type", Variant(2));
  EXPECT_FALSE(Get(smtp, "Resolved").AsBool());
  // ResolveAll returns true only when every recipient resolves; the resolve test shows it
  // returning false while leaving the good ones resolved.
  EXPECT_TRUE(CallValue(recipients, "ResolveAll").AsBool());

  ComPtr<IDispatch> attachments = Obj(mail, "Attachments");
  // The arguments are the path, type 1, position 1 and a display name; the second Add passes only
  // the path, so the probe reports its display name as the file name and its position as 0.
  ComPtr<IDispatch> first = Call(attachments, "Add", {Variant(pdf), Variant(1), Variant(1), Variant("The lease")});
  Call(attachments, "Add", {Variant(png)});
  EXPECT_EQ(Int(first, "Index"), 1);
  EXPECT_EQ(Text(first, "DisplayName"), "The lease");
  // The sources may go as soon as they are attached.
  std::string pdfBytes = vlrtest::ReadFile(pdf), pngBytes = vlrtest::ReadFile(png);
  std::filesystem::remove(pdf);
  std::filesystem::remove(png);

  // To lists the names after resolution, joined with "; ", and the list shows the directory
  // spelling with a capital S even though it was added in lower case.
  EXPECT_EQ(Text(mail, "To"), "dora@elsewhere.org; Bob Baker");
  EXPECT_EQ(Text(mail, "CC"), "Signers");
  Do(mail, "Save");
  std::string entryId = Text(mail, "EntryID");

  std::string out = home_.Tmp() + "/out";
  std::filesystem::create_directories(out);
  // The probe runs in a separate process against the same profile, so everything it prints was
  // read back from the store rather than from this process's objects; it writes each attachment
  // into out.
  std::vector<std::string> lines = Probe("dump " + entryId + " " + out);
  EXPECT_TRUE(Has(lines, "Class=43"));
  EXPECT_TRUE(Has(lines, "MessageClass=IPM.Note"));
  EXPECT_TRUE(Has(lines, "Subject=Please sign: lease ü"));
  // The probe prints newlines in values as backslash-n, which is why the body's two line breaks
  // are written here as escaped sequences.
  EXPECT_TRUE(Has(lines, "Body=Line one\\nLine two\\n"));
  EXPECT_TRUE(Has(lines, "EntryID=" + entryId));
  EXPECT_TRUE(Has(lines, "To=dora@elsewhere.org; Bob Baker"));
  EXPECT_TRUE(Has(lines, "CC=Signers"));
  EXPECT_TRUE(Has(lines, "recipient 1 type=1 name=dora@elsewhere.org resolved=True entrytype=SMTP "
                         "address=dora@elsewhere.org displaytype=0"));
  EXPECT_TRUE(Has(lines, "recipient 2 type=1 name=Bob Baker resolved=True entrytype=EX "
                         "address=/o=Vellora/ou=First Administrative Group/cn=Recipients/cn=bbaker displaytype=0"));
  // A distribution list prints displaytype=1 and then one member= field for each of its members,
  // in directory order.
  EXPECT_TRUE(Has(lines, "recipient 3 type=2 name=Signers resolved=True entrytype=EX "
                         "address=/o=Vellora/ou=First Administrative Group/cn=Recipients/cn=signers displaytype=1 "
                         "member=Bob Baker member=Carol Cole"));
  // The probe saves each attachment as its 1-based index, a dash and the file name, so two
  // attachments with the same name would still get separate files.
  EXPECT_TRUE(Has(lines, "attachment 1 type=1 file=contract.pdf display=The lease position=1 saved=" + out +
                             "/1-contract.pdf"));
  EXPECT_TRUE(Has(lines, "attachment 2 type=1 file=stamp image.png display=stamp image.png position=0 saved=" +
                             out + "/2-stamp image.png"));
  EXPECT_EQ(vlrtest::ReadFile(out + "/1-contract.pdf"), pdfBytes);
  EXPECT_EQ(vlrtest::ReadFile(out + "/2-stamp image.png"), pngBytes);
}

TEST_F(MailItemTest, TaskWithUserPropertiesAndAnEmbeddedMessage) {
  // The mail that the task will carry, saved as a message file first.
  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  Put(mail, "Subject", Variant("Original"));
  Call(Obj(mail, "Recipients"), "Add", {Variant("Carol Cole")});
  Call(Obj(mail, "Attachments"), "Add", {Variant(MakeFile("doc.pdf", 5000))});
  // The name holds spaces and parentheses on purpose; the probe must report it and save it under
  // exactly that name.
  std::string msg = home_.Tmp() + "/Original (ATgn1).msg";
  // The mail is written to a message file with format argument 3, and those bytes become the
  // reference for the embedded attachment extracted later.
  Do(mail, "SaveAs", {Variant(msg), Variant(3)});
  std::string msgBytes = vlrtest::ReadFile(msg);
  ASSERT_FALSE(msgBytes.empty());

  ComPtr<IDispatch> task = Call(app_, "CreateItem", {Variant(3)});
  Put(task, "Subject", Variant("Attestra: Original"));
  Put(task, "Status", Variant(1));
  // User properties are set through CDispatcher helpers rather than by IDispatch names; the probe
  // shows both text properties as type=1.
  ASSERT_EQ(CDispatcher::SetUserProp(task.Get(), "Attestra ID", "env-123", true, false), S_OK);
  ASSERT_EQ(CDispatcher::SetUserProp(task.Get(), "eSigners", "Carol Cole", true, false), S_OK);
  // A flag set with SetUserFlag comes back as a user property of type 6 with the value True, as
  // the probe and GetUserProp below both check.
  ASSERT_EQ(CDispatcher::SetUserFlag(task.Get(), "Attestra", true, true, false), S_OK);
  ComPtr<IDispatch> embedded =
      Call(Obj(task, "Attachments"), "Add", {Variant(msg), Variant(5), Variant(40), Variant("Original")});
  EXPECT_EQ(Int(embedded, "Type"), 5);
  // The custom MessageClass is set before Save; the probe still reports Class=48, so the object
  // class follows the item kind and not this text.
  Put(task, "MessageClass", Variant("IPM.Task.Attestra"));
  Do(task, "Save");
  std::string entryId = Text(task, "EntryID");

  std::string out = home_.Tmp() + "/out";
  std::filesystem::create_directories(out);
  std::vector<std::string> lines = Probe("dump " + entryId + " " + out);
  EXPECT_TRUE(Has(lines, "Class=48"));
  EXPECT_TRUE(Has(lines, "MessageClass=IPM.Task.Attestra"));
  EXPECT_TRUE(Has(lines, "Status=1"));
  EXPECT_TRUE(Has(lines, "userproperty Attestra ID type=1 value=env-123"));
  EXPECT_TRUE(Has(lines, "userproperty eSigners type=1 value=Carol Cole"));
  EXPECT_TRUE(Has(lines, "userproperty Attestra type=6 value=True"));
  EXPECT_TRUE(Has(lines, "attachment 1 type=5 file=Original (ATgn1).msg display=Original position=40 saved=" + out +
                             "/1-Original (ATgn1).msg"));
  EXPECT_EQ(vlrtest::ReadFile(out + "/1-Original (ATgn1).msg"), msgBytes);

  std::string value;
  EXPECT_EQ(CDispatcher::GetUserProp(task.Get(), "Attestra", value), S_OK);
  EXPECT_EQ(value, "True");
  // A name that was never set gives E_FAIL, not S_OK with an empty value.
  EXPECT_EQ(CDispatcher::GetUserProp(task.Get(), "No such", value), E_FAIL);
}

TEST_F(MailItemTest, AByReferenceAttachmentReadsTheLinkedFile) {
  std::string linked = MakeFile("linked.xml", 100, 5);
  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  // Type 4 attaches the file by reference; PathName keeps the full path given to Add.
  ComPtr<IDispatch> link = Call(Obj(mail, "Attachments"), "Add", {Variant(linked), Variant(4)});
  EXPECT_EQ(Int(link, "Type"), 4);
  EXPECT_EQ(Text(link, "PathName"), linked);
  Do(mail, "Save");
  // The linked file is rewritten after the mail is saved, so SaveAsFile can only return the new
  // text if it reads the file at that moment.
  vlrtest::WriteFile(linked, "changed since");
  std::string copy = home_.Tmp() + "/copy.xml";
  Do(link, "SaveAsFile", {Variant(copy)});
  EXPECT_EQ(vlrtest::ReadFile(copy), "changed since") << "a link, not a copy";
  std::filesystem::remove(linked);
  // Once the linked file is gone, SaveAsFile fails with the Win32 file-not-found code rather than
  // writing an empty copy.
  EXPECT_EQ(CDispatcher::CallMethod(link.Get(), "SaveAsFile", {Variant(copy)}), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(vlrtest::ReadFile(copy), "changed since") << "a failed save leaves the target alone";
}

TEST_F(MailItemTest, CloseWithZeroSavesAndWithOneDiscards) {
  ComPtr<IDispatch> task = Call(app_, "CreateItem", {Variant(3)});
  Put(task, "Subject", Variant("first"));
  // Close(0) saves the item: the entry ID appears and the Tasks folder (13) holds exactly this one
  // item, which assumes each test starts from a fresh profile.
  Do(task, "Close", {Variant(0)});
  std::string entryId = Text(task, "EntryID");
  ASSERT_EQ(entryId.size(), 48u);
  EXPECT_EQ(Int(Obj(Folder(13), "Items"), "Count"), 1);

  Put(task, "Subject", Variant("changed but discarded"));
  // Close(1) drops the unsaved Subject, and the object itself goes back to the saved value
  // "first".
  Do(task, "Close", {Variant(1)});
  EXPECT_EQ(Text(task, "Subject"), "first");
  // Releasing the last reference makes GetItemFromID read the item from the store, so "first" here
  // comes from disk and not from the old object.
  task.Reset();
  EXPECT_EQ(Text(Call(ns_, "GetItemFromID", {Variant(entryId)}), "Subject"), "first");
  // Close accepts only the modes tried above; 3 is refused with E_INVALIDARG.
  EXPECT_EQ(CDispatcher::CallMethod(Call(ns_, "GetItemFromID", {Variant(entryId)}).Get(), "Close", {Variant(3)}),
            E_INVALIDARG);
}

TEST_F(MailItemTest, DeleteMovesToDeletedItemsAndFromThereForGood) {
  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  Put(mail, "Subject", Variant("to go"));
  Do(mail, "Save");
  std::string entryId = Text(mail, "EntryID");
  // Both Items collections are fetched before the Delete, so the counts checked after it show they
  // follow changes to the folders; 16 and 3 are Drafts and Deleted Items in the store test's
  // table.
  ComPtr<IDispatch> drafts = Obj(Folder(16), "Items");
  ComPtr<IDispatch> deleted = Obj(Folder(3), "Items");
  EXPECT_EQ(Int(drafts, "Count"), 1);
  Do(mail, "Delete");
  EXPECT_EQ(Int(drafts, "Count"), 0);
  EXPECT_EQ(Int(deleted, "Count"), 1);
  // After Delete the old object is dead: Save returns MAPI_E_OBJECT_DELETED instead of writing the
  // item back to Drafts.
  EXPECT_EQ(CDispatcher::CallMethod(mail.Get(), "Save"), MAPI_E_OBJECT_DELETED);

  // The moved item keeps its entry ID, so the ID taken before the Delete still finds it in Deleted
  // Items.
  ComPtr<IDispatch> moved = Call(ns_, "GetItemFromID", {Variant(entryId)});
  EXPECT_EQ(Text(moved, "Subject"), "to go");
  // Deleting from Deleted Items removes the item for good; its entry ID then gives
  // MAPI_E_NOT_FOUND.
  Do(moved, "Delete");
  EXPECT_EQ(Int(deleted, "Count"), 0);
  ComPtr<IDispatch> gone;
  EXPECT_EQ(CDispatcher::CallMethod(ns_.Get(), "GetItemFromID", {Variant(entryId)}, gone), MAPI_E_NOT_FOUND);
}

TEST_F(MailItemTest, OneItemHasOneObjectWhoeverFetchesIt) {
  // Items.Add with no arguments makes an item of the folder's default type, which is a task in
  // Tasks.
  ComPtr<IDispatch> task = Call(Obj(Folder(13), "Items"), "Add", {});
  Put(task, "Subject", Variant("shared"));
  Do(task, "Save");
  ComPtr<IDispatch> viaId = Call(ns_, "GetItemFromID", {Variant(Text(task, "EntryID"))});
  // Item(1) finds this task only because the folder holds nothing else in a fresh profile.
  ComPtr<IDispatch> viaItems = Call(Obj(Folder(13), "Items"), "Item", {Variant(1)});
  // All three routes return the same pointer, so one live object stands for each stored item.
  EXPECT_EQ(viaId.Get(), task.Get());
  EXPECT_EQ(viaItems.Get(), task.Get());
  // An unsaved change is seen by every holder of the item.
  Put(viaId, "Subject", Variant("changed"));
  EXPECT_EQ(Text(task, "Subject"), "changed");
}

TEST_F(MailItemTest, TaskStatusCompleteAndPercentMoveTogether) {
  ComPtr<IDispatch> task = Call(app_, "CreateItem", {Variant(3)});
  // A new task starts at Status 0 with DueDate set to kNoDate, not to a real date.
  EXPECT_EQ(Int(task, "Status"), 0);
  EXPECT_DOUBLE_EQ(Get(task, "DueDate").AsDate(), outlook::kNoDate);
  // Complete, Status and PercentComplete are kept in step: setting Complete forces Status 2 and
  // 100 percent.
  Put(task, "Complete", Variant(true));
  EXPECT_EQ(Int(task, "Status"), 2);
  EXPECT_EQ(Int(task, "PercentComplete"), 100);
  Put(task, "Status", Variant(4));
  EXPECT_FALSE(Get(task, "Complete").AsBool());
  // 50 percent leaves Status 4 alone, but reaching 100 switches to 2 and sets Complete again.
  Put(task, "PercentComplete", Variant(50));
  EXPECT_EQ(Int(task, "Status"), 4);
  Put(task, "PercentComplete", Variant(100));
  EXPECT_EQ(Int(task, "Status"), 2);
  EXPECT_TRUE(Get(task, "Complete").AsBool());
  // PercentComplete accepts 0 to 100 and Status accepts only known values; 101 and 9 both give
  // E_INVALIDARG and change nothing.
  EXPECT_EQ(CDispatcher::PutProp(task.Get(), "PercentComplete", Variant(101)), E_INVALIDARG);
  EXPECT_EQ(CDispatcher::PutProp(task.Get(), "Status", Variant(9)), E_INVALIDARG);
}

TEST_F(MailItemTest, ContactNamesSplitAndSubjectIsTheFullName) {
  ComPtr<IDispatch> contact = Call(app_, "CreateItem", {Variant(2)});
  // A "Last, First" full name is split at the comma, and Subject takes the full name as typed.
  Put(contact, "FullName", Variant("Doe, Jane"));
  EXPECT_EQ(Text(contact, "FirstName"), "Jane");
  EXPECT_EQ(Text(contact, "LastName"), "Doe");
  EXPECT_EQ(Text(contact, "Subject"), "Doe, Jane");
  Put(contact, "Email1Address", Variant("jane@doe.net"));
  // Setting Email1Address also fills Email1AddressType; an address of this form gives SMTP.
  EXPECT_EQ(Text(contact, "Email1AddressType"), "SMTP");
  for (const char* phone : {"BusinessTelephoneNumber", "HomeTelephoneNumber", "MobileTelephoneNumber",
                            "OtherTelephoneNumber"}) {
    // Each phone property gets the first four letters of its own name, so the values differ and
    // two properties sharing one field would fail the read-back.
    Put(contact, phone, Variant(std::string(phone).substr(0, 4)));
    EXPECT_EQ(Text(contact, phone), std::string(phone).substr(0, 4));
  }
}

TEST_F(MailItemTest, HtmlBodySetsTheFormatAndAPlainBody) {
  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  // A new mail starts with BodyFormat 1.
  EXPECT_EQ(Int(mail, "BodyFormat"), 1);
  // Assigning HTMLBody switches BodyFormat to 2 and rebuilds Body as plain text: the head and its
  // style are dropped, &amp; becomes &, and the paragraph end and <br> each become a newline,
  // giving "Hi & bye\nx\ny".
  Put(mail, "HTMLBody", Variant("<html><head><style>p{}</style></head><body><p>Hi &amp; bye</p>x<br>y</body></html>"));
  EXPECT_EQ(Int(mail, "BodyFormat"), 2);
  EXPECT_EQ(Text(mail, "Body"), "Hi & bye\nx\ny");
}

TEST_F(MailItemTest, UserPropertiesFindAddAndConvertValues) {
  ComPtr<IDispatch> task = Call(app_, "CreateItem", {Variant(3)});
  ComPtr<IDispatch> props = Obj(task, "UserProperties");
  // Find on a missing name returns Nothing, an object variant holding a null pointer, not an
  // error.
  Variant none = CallValue(props, "Find", {Variant("x"), Variant(true)});
  EXPECT_TRUE(none.IsObject());
  EXPECT_EQ(none.Dispatch(), nullptr);
  // Type 6 makes a yes/no property, which starts as false.
  ComPtr<IDispatch> flag = Call(props, "Add", {Variant("Flag"), Variant(6)});
  EXPECT_FALSE(Get(flag, "Value").AsBool());
  // The text "True" is converted on assignment, so the stored value has Bool type rather than
  // text.
  Put(flag, "Value", Variant("True"));
  EXPECT_EQ(Get(flag, "Value").Type(), com::VarType::Bool);
  EXPECT_TRUE(Get(flag, "Value").AsBool());
  ComPtr<IDispatch> text = Call(props, "Add", {Variant("Note"), Variant(1), Variant(false)});
  // The number 12 put into a text property (type 1) is kept as the text "12".
  Put(text, "Value", Variant(12));
  EXPECT_EQ(Get(text, "Value").AsText(), "12");
  // Find matches names without regard to case and returns the name as it was added.
  ComPtr<IDispatch> found = Call(props, "Find", {Variant("note")});
  EXPECT_EQ(Text(found, "Name"), "Note");
  ComPtr<IDispatch> dup;
  // A name already in use is refused with MAPI_E_COLLISION even when the type asked for differs;
  // type 99 is unknown and gives E_INVALIDARG.
  EXPECT_EQ(CDispatcher::CallMethod(props.Get(), "Add", {Variant("Flag"), Variant(1)}, dup), MAPI_E_COLLISION);
  EXPECT_EQ(CDispatcher::CallMethod(props.Get(), "Add", {Variant("Odd"), Variant(99)}, dup), E_INVALIDARG);
  // Type 5 is a date property: the Add succeeds but the text "soon" cannot be converted, so
  // PutProp gives DISP_E_TYPEMISMATCH.
  EXPECT_EQ(CDispatcher::PutProp(Call(props, "Add", {Variant("When"), Variant(5)}).Get(), "Value", Variant("soon")),
            DISP_E_TYPEMISMATCH);
  // Three properties remain (Flag, Note and When): the two refused Adds left nothing behind, while
  // When stays even though its value was refused.
  EXPECT_EQ(Int(props, "Count"), 3);
}

}  // namespace
