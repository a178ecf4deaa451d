// Command buttons and the sink machinery against the mail-client stand-in: the table checks of
// a sink, connecting and letting the source go, a click reaching only its own window's button
// (own bars, and Word's bar that two compose windows share), the offline refusal said once, the
// item saved and resolved before the command, tagging, and dressing a control through Picture
// and Mask or through the clipboard, which the user gets back unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/host/buttonpicture.h"
#include "addin/host/cmdbtn.h"
#include "foundation/guard.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/events.h"
#include "platform/win/clipboard.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using com::ComPtr;
using com::Variant;
using outlooktest::OutlookTest;
using namespace std::string_literals;

// A command that notes each run and the item it ran on.
class CRecordingBtn : public CCmdBtn {
 public:
  CRecordingBtn(ComPtr<IDispatch> app, bool inspector, bool offlineCheck = false)
      : CCmdBtn(std::move(app), {9012, bitmaps::kSendFace, bitmaps::kSendMask}, inspector), offlineCheck_(offlineCheck) {}
  std::vector<std::string> runs;  // the subject of each run's item ("" for none)
  int errors = 0;
  bool raise = false;

 protected:
  bool CanInvoke() override { return !offlineCheck_ || !IsOffline(true); }
  void OnClick() override {
    if (raise) Raise(E_ACCESSDENIED);  // the failure pattern's own exception
    std::string subject;
    if (CurrentItem()) GetProp(CurrentItem(), "Subject", subject);
    runs.push_back(subject);
  }
  void ShowError(const std::string&) override { ++errors; }

 private:
  bool offlineCheck_;
};

const CEventEntry kFolderSwitchTable[] = {{outlook::DISPID_FolderSwitch, 0, "FolderSwitch"}, {0, 0, nullptr}};

// Counts the explorer's folder switches.
class CExplorerSink : public CEventHandler {
 public:
  CExplorerSink() : CEventHandler(kFolderSwitchTable) {}
  const IID& SourceIID() const override { return outlook::IID_ExplorerEvents; }
  int switches = 0;

 protected:
  void OnInvoke(DISPID id, com::DispParams&) override { switches += id == outlook::DISPID_FolderSwitch; }
};

class CmdBtnTest : public OutlookTest {
 protected:
  // A mail shown in a compose window: the window.
  ComPtr<IDispatch> Compose(const std::string& subject) {
    ComPtr<IDispatch> mail = Call(app_, "CreateItem", {Variant(0)});
    Put(mail, "Subject", Variant(subject));
    Put(mail, "To", Variant("bob@example.com"));
    Do(mail, "Display");
    return Obj(app_, "ActiveInspector");
  }
  // The window's bar "Attestra" with a button for `btn`: a new control, or the one already
  // there re-used and tagged.
  ComPtr<IDispatch> AddButton(const ComPtr<IDispatch>& window, CRecordingBtn& btn, const std::string& tag) {
    ComPtr<IDispatch> bars = Obj(window, "CommandBars");
    ComPtr<IDispatch> bar;
    Variant found;
    if (SUCCEEDED(CDispatcher::CallMethod(bars.Get(), "Item", {Variant("Attestra")}, &found)) && found.IsObject())
      bar = found.AsDispatch();
    else
      bar = Call(bars, "Add", {Variant("Attestra"), Variant(1), Variant(false), Variant(true)});
    btn.SetTag(tag);
    btn.SetHostWindow(window);
    ComPtr<IDispatch> controls = Obj(bar, "Controls");
    ComPtr<IDispatch> control;
    if (Int(controls, "Count") > 0) {
      control = Call(controls, "Item", {Variant(1)});
      EXPECT_EQ(btn.TagIt(control.Get()), S_OK);
    } else {
      control = Call(controls, "Add", {Variant(1)});
      EXPECT_EQ(btn.DressControl(control.Get(), false), S_OK);
    }
    EXPECT_EQ(btn.Connect(control.Get()), S_OK);
    return control;
  }
};

TEST_F(CmdBtnTest, TheSinkTableIsChecked) {
  auto btn = com::Make<CRecordingBtn>(app_, false);
  const char* two[] = {"Click", "Other"};
  const char* unknown[] = {"Clack"};
  const char* click[] = {"Click"};
  DISPID ids[2] = {};
  EXPECT_EQ(btn->GetIDsOfNames(IID_NULL, two, 2, ids), E_INVALIDARG);
  EXPECT_EQ(btn->GetIDsOfNames(IID_NULL, unknown, 1, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(btn->GetIDsOfNames(IID_IDispatch, click, 1, ids), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(btn->GetIDsOfNames(IID_NULL, nullptr, 1, ids), E_POINTER);
  ASSERT_EQ(btn->GetIDsOfNames(IID_NULL, click, 1, ids), S_OK);
  EXPECT_EQ(ids[0], outlook::DISPID_Click);
  com::DispParams one{Variant(1)};
  EXPECT_EQ(btn->Invoke(outlook::DISPID_Click, IID_NULL, 1, &one, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(btn->Invoke(77, IID_NULL, 1, &one, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(btn->Invoke(outlook::DISPID_Click, IID_NULL, 1, nullptr, nullptr), E_POINTER);
  com::DispParams args{Variant(static_cast<IDispatch*>(nullptr)), Variant(false)};
  EXPECT_EQ(btn->Invoke(outlook::DISPID_Click, IID_NULL, 1, &args, nullptr), S_OK);
  EXPECT_TRUE(btn->runs.empty());  // not connected: nothing runs
  unsigned count = 9;
  EXPECT_EQ(btn->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

// The explorer's sink keeps the explorer while connected and lets it go on disconnect.
TEST_F(CmdBtnTest, ConnectingKeepsTheSourceAndDisconnectingLetsItGo) {
  ComPtr<IDispatch> explorer = Obj(app_, "ActiveExplorer");
  auto refs = [&] {
    explorer->AddRef();
    return explorer->Release();
  };
  const ULONG before = refs();
  auto sink = com::Make<CExplorerSink>();
  ASSERT_EQ(sink->Connect(explorer.Get()), S_OK);
  EXPECT_GT(refs(), before);
  Put(explorer, "CurrentFolder", Variant(Call(ns_, "GetDefaultFolder", {Variant(13)})));
  EXPECT_EQ(sink->switches, 1);
  ASSERT_EQ(sink->Disconnect(), S_OK);
  EXPECT_EQ(refs(), before);
  Put(explorer, "CurrentFolder", Variant(Call(ns_, "GetDefaultFolder", {Variant(6)})));
  EXPECT_EQ(sink->switches, 1);
  // A source without events of that kind refuses the connection.
  auto other = com::Make<CExplorerSink>();
  EXPECT_NE(other->Connect(Call(ns_, "GetDefaultFolder", {Variant(6)}).Get()), S_OK);
}

TEST_F(CmdBtnTest, EachComposeWindowsButtonRunsForItsOwnItem) {
  ComPtr<IDispatch> first = Compose("First"), second = Compose("Second");
  auto a = com::Make<CRecordingBtn>(app_, true), b = com::Make<CRecordingBtn>(app_, true);
  ComPtr<IDispatch> ca = AddButton(first, *a, "at0l;"), cb = AddButton(second, *b, "at1l;");
  Do(ca, "Execute");  // brings the first window to the front, then clicks
  EXPECT_EQ(a->runs, std::vector<std::string>{"First"});
  EXPECT_TRUE(b->runs.empty());
  Do(cb, "Execute");
  EXPECT_EQ(b->runs, std::vector<std::string>{"Second"});
  EXPECT_EQ(a->runs.size(), 1u);
  EXPECT_TRUE(a->AllResolved());
  a->Disconnect();
  b->Disconnect();
}

// With Word as the editor both windows show Word's one bar: the control is re-used and tagged
// for both, and a click runs the command once, for the window in front.
TEST_F(CmdBtnTest, ASharedBarRunsOnlyTheButtonOfTheWindowInFront) {
  ASSERT_EQ(outlook::SetWordMailEditor(app_.Get(), true), S_OK);
  ComPtr<IDispatch> first = Compose("First"), second = Compose("Second");
  auto a = com::Make<CRecordingBtn>(app_, true, true), b = com::Make<CRecordingBtn>(app_, true, true);
  ComPtr<IDispatch> ca = AddButton(first, *a, "at0l;"), cb = AddButton(second, *b, "at1l;");
  ASSERT_EQ(ca.Get(), cb.Get());
  EXPECT_EQ(Text(ca, "Tag"), "at1l;at0l;");
  Do(Obj(second, "CurrentItem"), "Display");
  Do(ca, "Execute");
  EXPECT_EQ(b->runs, std::vector<std::string>{"Second"});
  EXPECT_TRUE(a->runs.empty());
  Do(Obj(first, "CurrentItem"), "Display");
  Do(ca, "Execute");
  EXPECT_EQ(a->runs, std::vector<std::string>{"First"});
  EXPECT_EQ(b->runs.size(), 1u);
  // Offline: refused, and said once, not once per window.
  Put(ns_, "Offline", Variant(true));
  Do(ca, "Execute");
  EXPECT_EQ(a->errors + b->errors, 1);
  EXPECT_EQ(a->runs.size() + b->runs.size(), 2u);
  a->Disconnect();
  b->Disconnect();
}

// The explorer's button runs without fetching any item.
TEST_F(CmdBtnTest, AnExplorerButtonRunsWithoutAnItem) {
  auto sync = com::Make<CRecordingBtn>(app_, false);
  ComPtr<IDispatch> bar = Call(Obj(Obj(app_, "ActiveExplorer"), "CommandBars"), "Add",
                               {Variant("Attestra"), Variant(1), Variant(false), Variant(true)});
  ComPtr<IDispatch> control = Call(Obj(bar, "Controls"), "Add", {Variant(1)});
  ASSERT_EQ(sync->DressControl(control.Get(), false), S_OK);
  EXPECT_EQ(Text(control, "Caption"), "Attestra");
  EXPECT_EQ(Int(control, "Style"), 3);
  EXPECT_TRUE(Get(control, "Picture").IsObject());
  EXPECT_TRUE(Get(control, "Mask").IsObject());
  ASSERT_EQ(sync->Connect(control.Get()), S_OK);
  Do(control, "Execute");
  EXPECT_EQ(sync->runs, std::vector<std::string>{""});
  EXPECT_EQ(sync->CurrentItem(), nullptr);
  sync->Disconnect();
}

// A command or a sink that fails in any way lets nothing reach the host: the click returns, the
// next click runs.
TEST_F(CmdBtnTest, AFailureInsideACommandStaysInside) {
  auto btn = com::Make<CRecordingBtn>(app_, false);
  ComPtr<IDispatch> bar = Call(Obj(Obj(app_, "ActiveExplorer"), "CommandBars"), "Add",
                               {Variant("Attestra"), Variant(1), Variant(false), Variant(true)});
  ComPtr<IDispatch> control = Call(Obj(bar, "Controls"), "Add", {Variant(1)});
  ASSERT_EQ(btn->Connect(control.Get()), S_OK);
  btn->raise = true;
  com::DispParams args{Variant(control), Variant(false)};
  EXPECT_NO_THROW(EXPECT_EQ(btn->Invoke(outlook::DISPID_Click, IID_NULL, 1, &args, nullptr), S_OK));
  btn->raise = false;
  Do(control, "Execute");
  EXPECT_EQ(btn->runs, std::vector<std::string>{""});
  btn->Disconnect();
}

// The face goes through the clipboard; what the user had there is there again, in order,
// also when the paste fails.
TEST_F(CmdBtnTest, DressingThroughTheClipboardGivesTheUserTheirClipboardBack) {
  const win::UINT mine = win::RegisterClipboardFormat("Vellora Test Format");
  ASSERT_TRUE(win::OpenClipboard());
  win::EmptyClipboard();
  win::SetClipboardData(win::CF_UNICODETEXT, "h\0i\0"s);
  win::SetClipboardData(mine, "private bytes");
  win::SetClipboardData(win::CF_BITMAP, "a handle");  // cannot be kept
  win::CloseClipboard();
  auto clipboard = [] {
    std::vector<std::pair<win::UINT, std::string>> all;
    win::OpenClipboard();
    for (win::UINT f = win::EnumClipboardFormats(0); f; f = win::EnumClipboardFormats(f)) {
      std::string data;
      win::GetClipboardData(f, data);
      all.emplace_back(f, data);
    }
    win::CloseClipboard();
    return all;
  };
  const auto before = clipboard();

  auto btn = com::Make<CRecordingBtn>(app_, false);
  ComPtr<IDispatch> bar = Call(Obj(Obj(app_, "ActiveExplorer"), "CommandBars"), "Add",
                               {Variant("Attestra"), Variant(1), Variant(false), Variant(true)});
  ComPtr<IDispatch> control = Call(Obj(bar, "Controls"), "Add", {Variant(1)});
  ASSERT_EQ(btn->DressControl(control.Get(), true), S_OK);
  auto* button = dynamic_cast<outlook::CommandBarButtonObject*>(control.Get());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->PastedFace(), LoadButtonBitmap(bitmaps::kSendFace).substr(14));
  auto after = clipboard();
  std::erase_if(after, [](const auto& e) { return e.first == win::CF_BITMAP; });
  auto expected = before;
  std::erase_if(expected, [](const auto& e) { return e.first == win::CF_BITMAP; });
  EXPECT_EQ(after, expected);

  // The clipboard is busy elsewhere: the dressing fails, and the clipboard is as it was.
  ASSERT_TRUE(win::OpenClipboard());
  EXPECT_NE(btn->DressControl(control.Get(), true), S_OK);
  win::CloseClipboard();
  after = clipboard();
  std::erase_if(after, [](const auto& e) { return e.first == win::CF_BITMAP; });
  EXPECT_EQ(after, expected);
}

TEST_F(CmdBtnTest, TaggingPutsTheButtonsTagInFront) {
  auto btn = com::Make<CRecordingBtn>(app_, true);
  btn->SetTag("at2l;");
  ComPtr<IDispatch> bar = Call(Obj(Obj(app_, "ActiveExplorer"), "CommandBars"), "Add",
                               {Variant("Attestra"), Variant(1), Variant(false), Variant(true)});
  ComPtr<IDispatch> control = Call(Obj(bar, "Controls"), "Add", {Variant(1)});
  Put(control, "Tag", Variant("at0l;"));
  ASSERT_EQ(btn->TagIt(control.Get()), S_OK);
  EXPECT_EQ(Text(control, "Tag"), "at2l;at0l;");
}

}  // namespace
