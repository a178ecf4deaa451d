// The add-in module as the mail client meets it: registered with `vlr regsvr`, found in the
// registry and loaded by the add-in host, asked for its ribbons and called back; registration
// that is refused leaves nothing behind, and unregistration leaves the user's settings.
#include <dlfcn.h>
#include <sys/stat.h>

#include "foundation/config.h"
#include "platform/com/classregistry.h"
#include "platform/outlook/addin.h"
#include "platform/outlook/application.h"
#include "platform/outlook/word.h"
#include "platform/win/registry.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using namespace outlooktest;

constexpr const char* kProgId = "Attestra.OutlookAddin";

int Regsvr(const std::string& flags, std::string* err = nullptr) {
  return vlrtest::RunCommand(std::string(VLR_PROGRAM) + " regsvr " + flags + " '" + VLR_ADDIN + "'", nullptr, err);
}


template <int V>
class AddinModuleTest : public OutlookTest {
 protected:
  int Version() const override { return V; }
};

using Outlook16 = AddinModuleTest<16>;
using Outlook12 = AddinModuleTest<12>;

TEST_F(Outlook16, RegisteredLoadedAskedForRibbonsAndUnregisteredLeavingTheSettings) {
  // The user's own settings and credentials, which unregistering must not touch.
  ASSERT_EQ(vlrtest::RunCommand(std::string(VLR_PROGRAM) + " config set Host api.example.test:8443"), 0);
  const std::string before = vlrtest::RegistryText();

  std::string err;
  ASSERT_EQ(Regsvr("", &err), 0) << err;
  win::RegValue path;
  ASSERT_EQ(win::RegGetValue(win::Hive::ClassesRoot, std::string(kProgId) + "\\CLSID", "", path), ERROR_SUCCESS);
  DWORD load = 0;
  win::RegKey key;
  ASSERT_EQ(win::RegKey::Open(win::Hive::LocalMachine, std::string("Software\\Microsoft\\Office\\Outlook\\Addins\\") + kProgId,
                              key),
            ERROR_SUCCESS)
      << "from version 12 the add-in is registered for the machine";
  EXPECT_EQ(key.QueryDword("LoadBehavior", load), ERROR_SUCCESS);
  EXPECT_EQ(load, 3u);
  EXPECT_EQ(outlook::AddinHost::RegisteredAddins(), std::vector<std::string>{kProgId});

  {
    outlook::AddinHost host(app_);
    ASSERT_EQ(host.Startup(), S_OK);
    EXPECT_TRUE(host.RibbonAsked(kProgId));
    struct {
      const char* ribbon;
      const char* holds;
    } ribbons[] = {{"Microsoft.Outlook.Mail.Compose", "onAction=\"vlrSendClicked\""},
                   {"Microsoft.Outlook.Explorer", "<tab idMso=\"TabContacts\">"},
                   {"Microsoft.Outlook.Mail.Read", ""}};
    for (const auto& r : ribbons) {
      std::string xml = "stale";
      ASSERT_EQ(host.CustomUI(kProgId, r.ribbon, xml), S_OK) << r.ribbon;
      if (*r.holds)
        EXPECT_NE(xml.find(r.holds), std::string::npos) << r.ribbon << ": " << xml;
      else
        EXPECT_EQ(xml, "") << "a ribbon the add-in does not decorate";
    }
    com::Variant image;
    ASSERT_EQ(host.InvokeRibbon(kProgId, "GetCustomImage", "vlrSend", app_, &image), S_OK);
    EXPECT_EQ(Int(ComPtr<IDispatch>(image.Dispatch()), "Width"), 32);
    EXPECT_EQ(Text(ComPtr<IDispatch>(image.Dispatch()), "Bitmap").substr(0, 2), "BM");
    EXPECT_EQ(host.InvokeRibbon(kProgId, "NoSuchCallback", "vlrSend", app_), DISP_E_UNKNOWNNAME);

    // The options dialog gets the add-in's page.
    com::ComPtr<outlook::PropertyPagesObject> pages =
        static_cast<outlook::ApplicationObject*>(app_.Get())->ShowOptions();
    ASSERT_EQ(pages->Pages().size(), 1u);
    EXPECT_EQ(pages->Pages()[0].page.AsText(), "vlrOpts.PropPage");
    EXPECT_EQ(pages->Pages()[0].title, "Attestra");
    EXPECT_EQ(host.Shutdown(), S_OK);
  }

  ASSERT_EQ(Regsvr("-u", &err), 0) << err;
  EXPECT_EQ(vlrtest::RegistryText(), before) << "unregistering removes what registering wrote, and only that";
}

// A user without the right to write the machine's hive: registration fails with the refusal and
// leaves no half registration behind.
TEST_F(Outlook16, ARefusedRegistrationLeavesNothingBehind) {
  const std::string before = vlrtest::RegistryText();
  const std::string machine = win::HiveFilePath(win::Hive::LocalMachine);
  std::remove(machine.c_str());
  ASSERT_EQ(::mkdir(machine.c_str(), 0700), 0) << "a hive that cannot be written";
  std::string err;
  EXPECT_NE(Regsvr("", &err), 0);
  ::rmdir(machine.c_str());
  EXPECT_EQ(vlrtest::RegistryText(), before) << err;
}

// Before the ribbon: the main window's bar with the sync button shows in task and contact
// folders only, and unless the user hid it; a missing place keeps Office's own.
TEST_F(Outlook12, TheSyncBarShowsInTasksAndContactsUnlessHidden) {
  std::string err;
  ASSERT_EQ(Regsvr("", &err), 0) << err;
  outlook::AddinHost host(app_);
  ASSERT_EQ(host.Startup(), S_OK);
  ComPtr<IDispatch> explorer = Get(app_, "ActiveExplorer").Dispatch();
  ComPtr<IDispatch> bar = Call(Get(explorer, "CommandBars").Dispatch(), "Item", {Variant("Attestra")});
  ComPtr<IDispatch> button = Call(Get(bar, "Controls").Dispatch(), "Item", {Variant("AttestraSync-It")});
  EXPECT_EQ(Int(button, "Style"), 3);
  struct {
    int folder;
    bool shown;
  } folders[] = {{outlook::olFolderTasks, true}, {outlook::olFolderInbox, false}, {outlook::olFolderContacts, true}};
  for (const auto& f : folders) {
    Put(explorer, "CurrentFolder", Variant(Folder(f.folder).Get()));
    EXPECT_EQ(Get(bar, "Visible").AsBool(), f.shown) << f.folder;
  }
  ASSERT_EQ(vlrtest::RunCommand(std::string(VLR_PROGRAM) + " config set CmdBarVisible 0"), 0);
  Put(explorer, "CurrentFolder", Variant(Folder(outlook::olFolderTasks).Get()));
  EXPECT_FALSE(Get(bar, "Visible").AsBool()) << "the user hid it";
  EXPECT_EQ(host.Shutdown(), S_OK);
  ComPtr<IDispatch> gone;
  EXPECT_NE(CDispatcher::CallMethod(Get(explorer, "CommandBars").Dispatch(), "Item", {Variant("Attestra")}, gone), S_OK)
      << "shut-down removes the bar";
  Regsvr("-u");
}

// The module may go only when no factory is locked and no add-in object lives.
TEST(AddinModule, CanUnloadOnlyWithoutLocksAndObjects) {
  void* module = ::dlopen(VLR_ADDIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(module, "DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(module, "DllCanUnloadNow"));
  ASSERT_TRUE(getClassObject && canUnloadNow);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromString(addin::kClassId, &clsid), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
  EXPECT_EQ(canUnloadNow(), S_OK);
  factory->LockServer(true);
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "a locked factory";
  factory->LockServer(false);
  EXPECT_EQ(canUnloadNow(), S_OK);
  {
    ComPtr<IDTExtensibility2> addin;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDTExtensibility2::kIid, addin.PutVoid()), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a live add-in object";
  }
  EXPECT_EQ(canUnloadNow(), S_OK);
  CLSID other{};
  EXPECT_EQ(getClassObject(other, IID_IClassFactory, factory.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
}

// The ribbon's calls come by name: one name at a time, known names only, with their arguments.
TEST(AddinModule, RibbonCallbacksAreCheckedByNameAndArguments) {
  void* module = ::dlopen(VLR_ADDIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(module, "DllGetClassObject"));
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromString(addin::kClassId, &clsid), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IDispatch> addin;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, addin.PutVoid()), S_OK);
  const char* two[] = {"GetCustomImage", "vlrSyncClicked"};
  DISPID ids[2] = {};
  EXPECT_EQ(addin->GetIDsOfNames(IID_NULL, two, 2, ids), E_INVALIDARG);
  const char* unknown[] = {"vlrPrintClicked"};
  EXPECT_EQ(addin->GetIDsOfNames(IID_NULL, unknown, 1, ids), DISP_E_UNKNOWNNAME);
  for (const char* name : {"GetCustomImage", "vlrSendClicked", "vlrSyncClicked"}) {
    ASSERT_EQ(addin->GetIDsOfNames(IID_NULL, &name, 1, ids), S_OK) << name;
    com::DispParams none;
    EXPECT_EQ(addin->Invoke(ids[0], IID_NULL, DISPATCH_METHOD, &none, nullptr), DISP_E_BADPARAMCOUNT) << name;
  }
  EXPECT_EQ(addin->Invoke(99, IID_NULL, DISPATCH_METHOD, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

// Loaded into Word (the mail editor), the add-in only follows Word's windows: its bar shows
// while the window in front shows a mail's header.
TEST_F(Outlook16, InWordTheBarFollowsTheMailHeader) {
  std::string err;
  ASSERT_EQ(Regsvr("", &err), 0) << err;
  ComPtr<IDispatch> word;
  ASSERT_EQ(com::CreateInstance("Word.Application", word), S_OK);
  auto* app = static_cast<outlook::WordApplicationObject*>(word.Get());
  ComPtr<IDispatch> bar = Call(ComPtr<IDispatch>(app->CommandBars().Get()), "Add",
                               {Variant("Attestra"), Variant(1), Variant(false), Variant(true)});
  outlook::AddinHost host(word);
  ASSERT_EQ(host.Startup(), S_OK);
  struct {
    bool envelope;
    bool shown;
  } windows[] = {{true, true}, {false, false}, {true, true}};
  for (const auto& w : windows) {
    app->Activate(app->AddDocument(w.envelope)->Window().Get());
    EXPECT_EQ(Get(bar, "Visible").AsBool(), w.shown) << "a window with" << (w.envelope ? "" : "out") << " a header";
    EXPECT_EQ(Get(bar, "Enabled").AsBool(), w.shown);
  }
  EXPECT_EQ(host.Shutdown(), S_OK);
  Regsvr("-u");
}

}  // namespace
