// Events reach advised sinks through connection points with the dispatch ids and argument
// counts the add-in's sink tables expect, when the model changes the way a user would change it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/connection.h"
#include "platform/outlook/events.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/store.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using namespace outlooktest;

// One heard event: its dispatch id and the arguments it arrived with.
struct Heard {
  DISPID id;
  std::vector<Variant> args;
};

// A sink that records what it hears.
class Recorder {
 public:
  // The sink's callback captures `this`, so the Recorder must not outlive its connection without
  // disconnecting; the destructor takes care of that.
  explicit Recorder(const IID& events)
      : sink_(com::Make<com::FunctionSink>(events, [this](DISPID id, const com::DispParams& a) {
          heard_.push_back({id, a.args});
        })) {}
  ~Recorder() { sink_->Disconnect(); }
  HRESULT Connect(const ComPtr<IDispatch>& source) { return sink_->Connect(source.Get()); }
  void Disconnect() { sink_->Disconnect(); }
  // The trailing underscore is needed: a member function named Heard would hide the struct, and
  // `std::vector<Heard>` below would no longer name the type.
  const std::vector<Heard>& Heard_() const { return heard_; }
  // Returns the ids alone, in arrival order, for comparison against an expected sequence.
  std::vector<DISPID> Ids() const {
    std::vector<DISPID> ids;
    for (const auto& h : heard_) ids.push_back(h.id);
    return ids;
  }
  void Clear() { heard_.clear(); }

 private:
  ComPtr<com::FunctionSink> sink_;
  std::vector<Heard> heard_;
};

using EventsTest = OutlookTest;

TEST_F(EventsTest, InboxItemAddCarriesTheNewItem) {
  ComPtr<IDispatch> inbox = Obj(Folder(6), "Items");
  Recorder rec(outlook::IID_ItemsEvents);
  ASSERT_EQ(rec.Connect(inbox), S_OK);

  // A mail saved elsewhere is no news for the Inbox.
  ComPtr<IDispatch> draft = Call(app_, "CreateItem", {Variant(0)});
  Do(draft, "Save");
  EXPECT_TRUE(rec.Heard_().empty());

  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  Put(mail, "Subject", Variant("Vellora Blueprint"));
  // Delivery marks the mail as sent and sets its sender, and it fires exactly one event whose
  // single argument is the very mail object, not a copy.
  ASSERT_EQ(outlook::DeliverToInbox(mail.Get(), "Bob Baker", "bob@example.com"), S_OK);
  ASSERT_EQ(rec.Heard_().size(), 1u);
  EXPECT_EQ(rec.Heard_()[0].id, 0xF001);
  ASSERT_EQ(rec.Heard_()[0].args.size(), 1u);
  EXPECT_EQ(rec.Heard_()[0].args[0].Dispatch(), mail.Get());
  EXPECT_TRUE(Get(mail, "Sent").AsBool());
  EXPECT_EQ(Text(mail, "SenderEmailAddress"), "bob@example.com");

  // Moving the draft in is an arrival too; its later saves are changes, not arrivals.
  rec.Clear();
  // Moving the draft into the Inbox counts as an arrival (0xF001); the save after it counts as a
  // change (0xF002), in that order.
  Call(draft, "Move", {Variant(Folder(6))});
  Do(draft, "Save");
  EXPECT_EQ(rec.Ids(), (std::vector<DISPID>{0xF001, 0xF002}));

  rec.Disconnect();
  // After disconnection a new Inbox item must leave the count at the two events heard before.
  Do(Call(Obj(Folder(6), "Items"), "Add", {}), "Save");
  EXPECT_EQ(rec.Heard_().size(), 2u) << "nothing after Unadvise";
}

TEST_F(EventsTest, DisplayFiresNewInspectorOnceAndCloseEndsIt) {
  ComPtr<IDispatch> inspectors = Obj(app_, "Inspectors");
  Recorder rec(outlook::IID_InspectorsEvents);
  ASSERT_EQ(rec.Connect(inspectors), S_OK);

  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  Put(mail, "Subject", Variant("Compose"));
  // Displaying the item fires one event on the Inspectors sink, and its only argument is the new
  // inspector.
  Do(mail, "Display");
  ASSERT_EQ(rec.Heard_().size(), 1u);
  EXPECT_EQ(rec.Heard_()[0].id, 0xF001);
  ASSERT_EQ(rec.Heard_()[0].args.size(), 1u);
  ComPtr<IDispatch> inspector = rec.Heard_()[0].args[0].AsDispatch();
  EXPECT_EQ(Obj(inspector, "CurrentItem").Get(), mail.Get());
  EXPECT_EQ(Obj(app_, "ActiveInspector").Get(), inspector.Get());
  // The caption is the item's subject followed by " - Message".
  EXPECT_EQ(Text(inspector, "Caption"), "Compose - Message");
  EXPECT_FALSE(Get(inspector, "IsWordMail").AsBool());
  EXPECT_EQ(Int(inspectors, "Count"), 1);

  // Displaying the item a second time reuses its inspector and fires nothing.
  Do(mail, "Display");
  EXPECT_EQ(rec.Heard_().size(), 1u) << "an open item keeps its inspector";

  Recorder itemRec(outlook::IID_ItemEvents);
  ASSERT_EQ(itemRec.Connect(mail), S_OK);
  // Closing fires one item event whose single by-reference argument arrives false;
  // ASinkCanCancelAFolderSwitchAndAClose shows that a sink setting it keeps the item open.
  Do(inspector, "Close", {Variant(0)});
  ASSERT_EQ(itemRec.Heard_().size(), 1u);
  EXPECT_EQ(itemRec.Heard_()[0].id, 0xF004);
  ASSERT_EQ(itemRec.Heard_()[0].args.size(), 1u);
  EXPECT_FALSE(itemRec.Heard_()[0].args[0].AsBool());
  EXPECT_EQ(Int(inspectors, "Count"), 0);
  ComPtr<IDispatch> none;
  // With no inspector open, reading ActiveInspector fails with E_NOINTERFACE rather than returning
  // a null object.
  EXPECT_EQ(CDispatcher::GetProp(app_.Get(), "ActiveInspector", none), E_NOINTERFACE) << "Nothing";
  EXPECT_EQ(Text(mail, "EntryID").size(), 48u) << "Close(0) saved the item";
}

TEST_F(EventsTest, OptionsPagesAddHandsOverAPropertyPagesCollection) {
  Recorder rec(outlook::IID_ApplicationEvents);
  ASSERT_EQ(rec.Connect(app_), S_OK);
  // A handler in the add-in's manner: ask for PropertyPages, then Add.
  auto sink = com::Make<com::FunctionSink>(outlook::IID_ApplicationEvents, [](DISPID id, const com::DispParams& a) {
    // The sink ignores every other event and any other argument count, the way a sink table would.
    if (id != 0xF005 || a.Count() != 1) return;
    ComPtr<IUnknown> pages;
    // The handler first checks that the argument answers for PropertyPages, and adds a page only
    // if it does.
    if (FAILED(a[0].AsDispatch()->QueryInterface(outlook::IID_PropertyPages, pages.PutVoid()))) return;
    CDispatcher::CallMethod(a[0].AsDispatch().Get(), "Add", {Variant("vlrOpts.PropPage"), Variant("Attestra")});
  });
  ASSERT_EQ(sink->Connect(app_.Get()), S_OK);

  std::vector<outlook::OptionsPage> pages;
  // ShowOptionsDialog raises the event once and hands back what the sinks added, here one page
  // with the ProgID and title given in Add.
  ASSERT_EQ(outlook::ShowOptionsDialog(app_.Get(), pages), S_OK);
  ASSERT_EQ(rec.Heard_().size(), 1u);
  EXPECT_EQ(rec.Heard_()[0].id, 0xF005);
  EXPECT_EQ(rec.Heard_()[0].args.size(), 1u);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].page.AsText(), "vlrOpts.PropPage");
  EXPECT_EQ(pages[0].title, "Attestra");
  sink->Disconnect();
}

TEST_F(EventsTest, FolderSwitchAndSelectionReachTheExplorerSink) {
  ComPtr<IDispatch> explorer = Obj(app_, "ActiveExplorer");
  ASSERT_TRUE(explorer);
  EXPECT_EQ(Text(Obj(explorer, "CurrentFolder"), "Name"), "Inbox");
  Recorder rec(outlook::IID_ExplorerEvents);
  ASSERT_EQ(rec.Connect(explorer), S_OK);

  ComPtr<IDispatch> tasks = Folder(13);
  // Setting CurrentFolder fires a two-argument event first (with the new folder as argument 0) and
  // an event with no arguments last.
  Put(explorer, "CurrentFolder", Variant(tasks));
  ASSERT_GE(rec.Heard_().size(), 2u);
  EXPECT_EQ(rec.Heard_().front().id, 0xF003);
  ASSERT_EQ(rec.Heard_().front().args.size(), 2u);
  // The argument is the new folder itself, so it reports the Tasks folder's default item type.
  EXPECT_EQ(Int(rec.Heard_().front().args[0].AsDispatch(), "DefaultItemType"), 3);
  EXPECT_EQ(rec.Heard_().back().id, 0xF007);
  EXPECT_TRUE(rec.Heard_().back().args.empty());
  EXPECT_EQ(Text(explorer, "Caption"), "Tasks - Microsoft Outlook");

  ComPtr<IDispatch> task = Call(Obj(tasks, "Items"), "Add", {});
  Do(task, "Save");
  rec.Clear();
  // Adding to the selection fires only the argument-less event, not the folder event.
  Do(explorer, "AddToSelection", {Variant(task)});
  EXPECT_EQ(rec.Ids(), std::vector<DISPID>{0xF007});
  ComPtr<IDispatch> selection = Obj(explorer, "Selection");
  EXPECT_EQ(Int(selection, "Count"), 1);
  EXPECT_EQ(Call(selection, "Item", {Variant(1)}).Get(), task.Get());
  Do(explorer, "ClearSelection");
  EXPECT_EQ(Int(Obj(explorer, "Selection"), "Count"), 0);
  // The Selection object read before ClearSelection keeps its one item.
  EXPECT_EQ(Int(selection, "Count"), 1) << "a selection read earlier is a snapshot";
}

TEST_F(EventsTest, ExecuteClicksTheButtonAndEveryButtonWithItsTag) {
  ComPtr<IDispatch> bars = Obj(Obj(app_, "ActiveExplorer"), "CommandBars");
  ComPtr<IDispatch> bar = Call(bars, "Add", {Variant("Attestra"), Variant(1), Variant(false), Variant(true)});
  ComPtr<IDispatch> controls = Obj(bar, "Controls");
  // Two buttons of the same kind; they differ only in caption and tag.
  ComPtr<IDispatch> a = Call(controls, "Add", {Variant(1)});
  ComPtr<IDispatch> b = Call(controls, "Add", {Variant(1)});
  Put(a, "Caption", Variant("Attestra-It"));
  Put(a, "Tag", Variant("at0l;"));
  Put(b, "Caption", Variant("AttestraSync-It"));
  Put(b, "Tag", Variant("at1l;"));
  Recorder ra(outlook::IID_CommandBarButtonEvents), rb(outlook::IID_CommandBarButtonEvents);
  ASSERT_EQ(ra.Connect(a), S_OK);
  ASSERT_EQ(rb.Connect(b), S_OK);

  // Execute fires only on the clicked button's sink while the tags differ; the event has id 1, its
  // arguments are the control and a false by-reference value.
  Do(a, "Execute");
  ASSERT_EQ(ra.Heard_().size(), 1u);
  EXPECT_TRUE(rb.Heard_().empty());
  EXPECT_EQ(ra.Heard_()[0].id, 1);
  ASSERT_EQ(ra.Heard_()[0].args.size(), 2u);
  EXPECT_EQ(ra.Heard_()[0].args[0].Dispatch(), a.Get());
  EXPECT_FALSE(ra.Heard_()[0].args[1].AsBool());

  // Office delivers a click to every control that carries the clicked one's tag.
  Put(b, "Tag", Variant("at0l;"));
  // Now both buttons carry the same tag, so one click reaches both sinks, and each sink is told
  // the clicked control, a.
  Do(a, "Execute");
  EXPECT_EQ(ra.Heard_().size(), 2u);
  ASSERT_EQ(rb.Heard_().size(), 1u);
  EXPECT_EQ(rb.Heard_()[0].args[0].Dispatch(), a.Get()) << "Ctrl is the clicked control";

  Put(a, "Enabled", Variant(false));
  // A disabled button fails Execute with E_FAIL and fires nothing.
  EXPECT_EQ(CDispatcher::CallMethod(a.Get(), "Execute"), E_FAIL) << "a disabled button cannot be clicked";
  // Controls.Item finds the button by caption regardless of letter case.
  EXPECT_EQ(Text(Call(controls, "Item", {Variant("attestra-it")}), "Tag"), "at0l;");
}

TEST_F(EventsTest, WordWindowActivateCarriesDocumentAndWindow) {
  ComPtr<IDispatch> word;
  ASSERT_EQ(com::CreateInstance("Word.Application", word), S_OK);
  // The Word object is a separate application from the Outlook one.
  EXPECT_NE(Text(word, "Name"), "Outlook");
  ComPtr<IDispatch> doc = Call(Obj(word, "Documents"), "Add", {});
  Recorder rec(outlook::IID_WordApplicationEvents2);
  ASSERT_EQ(rec.Connect(word), S_OK);
  ComPtr<IDispatch> window = Obj(doc, "ActiveWindow");
  // Activating the window fires event 10 with the document and the window, in that order.
  Do(window, "Activate");
  ASSERT_EQ(rec.Heard_().size(), 1u);
  EXPECT_EQ(rec.Heard_()[0].id, 10);
  ASSERT_EQ(rec.Heard_()[0].args.size(), 2u);
  EXPECT_EQ(rec.Heard_()[0].args[0].Dispatch(), doc.Get());
  EXPECT_EQ(rec.Heard_()[0].args[1].Dispatch(), window.Get());
  // EnvelopeVisible starts true and can be set.
  EXPECT_TRUE(Get(rec.Heard_()[0].args[0].AsDispatch(), "EnvelopeVisible").AsBool());
  Put(doc, "EnvelopeVisible", Variant(false));
  EXPECT_FALSE(Get(doc, "EnvelopeVisible").AsBool());

  ComPtr<IDispatch> bars = Obj(word, "CommandBars");
  ComPtr<IDispatch> bar = Call(bars, "Add", {Variant("Attestra"), Variant(1), Variant(false), Variant(true)});
  // The bar fetched by name is the same one Add returned, so setting Visible through it shows on
  // `bar`.
  Put(Call(bars, "Item", {Variant("Attestra")}), "Visible", Variant(true));
  EXPECT_TRUE(Get(bar, "Visible").AsBool());
}

// Cancel travels by reference: a sink that sets it stops the folder switch, or the closing.
TEST_F(EventsTest, ASinkCanCancelAFolderSwitchAndAClose) {
  ComPtr<IDispatch> explorer = Obj(app_, "ActiveExplorer");
  const std::string before = Text(Obj(explorer, "CurrentFolder"), "Name");
  // The lambda captures `cancel` by reference, so changing it between the two switches changes
  // what the sink answers.
  bool cancel = true;
  auto sink = com::Make<com::FunctionSink>(outlook::IID_ExplorerEvents, [&](DISPID id, com::DispParams& a) {
    if (id == outlook::DISPID_BeforeFolderSwitch) {
      // Argument 1 of the folder-switch event is by reference, so Set succeeds and its value
      // decides whether the switch goes ahead.
      EXPECT_TRUE(a.Set(1, Variant(cancel)));
    }
    // This check runs for every event the sink hears; Set on argument 0 must fail each time.
    EXPECT_FALSE(a.Set(0, Variant(1)));  // the folder is no by-reference argument
  });
  ASSERT_EQ(sink->Connect(explorer.Get()), S_OK);
  // With cancel true the switch is refused and the explorer stays on its folder.
  Put(explorer, "CurrentFolder", Variant(Call(ns_, "GetDefaultFolder", {Variant(13)})));
  EXPECT_EQ(Text(Obj(explorer, "CurrentFolder"), "Name"), before);
  cancel = false;
  Put(explorer, "CurrentFolder", Variant(Call(ns_, "GetDefaultFolder", {Variant(13)})));
  EXPECT_EQ(Text(Obj(explorer, "CurrentFolder"), "Name"), "Tasks");
  sink->Disconnect();

  ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
  Do(mail, "Display");
  auto keeper = com::Make<com::FunctionSink>(outlook::IID_ItemEvents, [](DISPID id, com::DispParams& a) {
    // Setting the close event's by-reference argument to true keeps the item open.
    if (id == outlook::DISPID_ItemClose) a.Set(0, Variant(true));
  });
  ASSERT_EQ(keeper->Connect(mail.Get()), S_OK);
  Do(mail, "Close", {Variant(1)});
  EXPECT_EQ(Int(Obj(app_, "Inspectors"), "Count"), 1);  // still open
  keeper->Disconnect();
  // Once the keeper is disconnected, nothing cancels the close, and the inspector goes.
  Do(mail, "Close", {Variant(1)});
  EXPECT_EQ(Int(Obj(app_, "Inspectors"), "Count"), 0);
}

// An item that another process saves into a folder is announced by the next look at the
// store, once, and only to the folder it went to.
TEST_F(EventsTest, AnItemAnotherProcessAddsIsAnnouncedOnce) {
  ComPtr<IDispatch> tasks = Call(ns_, "GetDefaultFolder", {Variant(13)});
  ComPtr<IDispatch> items = Obj(tasks, "Items"), inbox = Obj(Call(ns_, "GetDefaultFolder", {Variant(6)}), "Items");
  Recorder heard(outlook::IID_ItemsEvents), inboxHeard(outlook::IID_ItemsEvents);
  ASSERT_EQ(heard.Connect(items), S_OK);
  ASSERT_EQ(inboxHeard.Connect(inbox), S_OK);
  // Before the child writes anything, a look at the store finds nothing to announce.
  EXPECT_EQ(outlook::DeliverStoreChanges(app_.Get()), 0);
  // The child opens the profile store on its own and saves a task, so the change reaches this
  // process only through the store.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<outlook::ProfileStore> store;
    // _exit ends the child without running atexit handlers or static destructors, which belong to
    // the parent's test run.
    if (outlook::OpenProfileStore("", store) != S_OK) _exit(1);
    outlook::ItemRecord record;
    record.folderId = store->DefaultFolder(13)->id;
    record.objectClass = 48;
    record.messageClass = "IPM.Task";
    record.props["Subject"] = Variant("Made elsewhere");
    store->SaveItem(record);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  // The look announces the one new item, to the Tasks sink only and with the item as the argument.
  EXPECT_EQ(outlook::DeliverStoreChanges(app_.Get()), 1);
  ASSERT_EQ(heard.Ids(), std::vector<DISPID>{outlook::DISPID_ItemAdd});
  EXPECT_EQ(Text(heard.Heard_()[0].args[0].AsDispatch(), "Subject"), "Made elsewhere");
  EXPECT_TRUE(inboxHeard.Ids().empty());
  // A second look finds nothing, because the item has already been announced.
  EXPECT_EQ(outlook::DeliverStoreChanges(app_.Get()), 0);  // once
  // An item this process saves is announced at once, and not again by the look.
  ComPtr<IDispatch> task = Call(app_, "CreateItem", {Variant(3)});
  Do(task, "Save");
  EXPECT_EQ(heard.Ids().size(), 2u);
  EXPECT_EQ(outlook::DeliverStoreChanges(app_.Get()), 0);
}

}  // namespace
