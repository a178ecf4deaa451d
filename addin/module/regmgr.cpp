/*
 * Writes and removes the registry entries that make the add-in a loadable in-process class and a
 * start-up add-in of the mail client. RegisterAddin writes each value through Write or WriteDword,
 * which create the key first. Its step lambda keeps only the first failure, and on failure
 * UnregisterAddin takes back what was written. UnregisterAddin removes each tree through Remove,
 * which also prunes parent keys left empty, and clears the add-in key from both hives because the
 * hive chosen at registration depends on the client version.
 */
#include "addin/module/regmgr.h"

#include <utility>
#include <vector>

#include "addin/module/outaddin.h"
#include "foundation/diaglog.h"
#include "platform/com/classregistry.h"
#include "platform/win/guid.h"
#include "platform/win/registry.h"

namespace addin {
namespace {

using win::Hive;

constexpr const char* kOutlookAddins = "Software\\Microsoft\\Office\\Outlook\\Addins\\";
constexpr const char* kWordAddins = "Software\\Microsoft\\Office\\Word\\Addins\\";

// ERROR_SUCCESS maps to S_OK; every other Win32 code is wrapped by HRESULT_FROM_WIN32, so FAILED()
// sees it as a failure.
HRESULT FromWin32(LONG code) { return code == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(code); }

// One value written, logged as it goes.
HRESULT Write(Hive hive, const std::string& path, const char* name, const std::string& text) {
  // The log shows the key path, then "\\name" only for a named value, since an empty name is the
  // key's default value: path P, name "AppID" and text T log "P\\AppID = T", and with an empty
  // name "P = T".
  DiagLog().CommentText("CRegMgr::RegisterAddin: %s", (path + (*name ? "\\" + std::string(name) : "") + " = " + text).c_str());
  win::RegKey key;
  // A key that cannot be created ends the write with its Win32 code, and no value is set.
  if (const LONG code = win::RegKey::Create(hive, path, "", key); code != ERROR_SUCCESS) return FromWin32(code);
  return FromWin32(key.SetString(name, text));
}

// Same as Write, for a DWORD value and without a log line.
HRESULT WriteDword(Hive hive, const std::string& path, const char* name, DWORD number) {
  win::RegKey key;
  if (const LONG code = win::RegKey::Create(hive, path, "", key); code != ERROR_SUCCESS) return FromWin32(code);
  return FromWin32(key.SetDword(name, number));
}

// A missing key is no failure. The keys above it that registration made and that hold nothing
// now ("CLSID", "...\\Addins") go too, so that nothing of the registration stays behind.
HRESULT Remove(Hive hive, const std::string& path) {
  const LONG code = win::RegDeleteTree(hive, path);
  // ERROR_FILE_NOT_FOUND means the tree is already gone. It counts as removed, so unregistering
  // twice succeeds and the pruning below still runs.
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return FromWin32(code);
  // Walks upward one component at a time: for "A\\B\\C" it checks "A\\B", then "A". It stops at
  // the first parent that cannot be opened or enumerated, or that still holds a subkey or a value,
  // so keys with other content are never deleted.
  for (std::string above = path; above.rfind('\\') != std::string::npos;) {
    above.erase(above.rfind('\\'));
    win::RegKey key;
    std::vector<std::string> subkeys;
    std::vector<std::pair<std::string, win::RegValue>> values;
    if (win::RegKey::Open(hive, above, key) != ERROR_SUCCESS || key.EnumSubkeys(subkeys) != ERROR_SUCCESS ||
        key.EnumValues(values) != ERROR_SUCCESS || !subkeys.empty() || !values.empty())
      break;
    key.Close();
    // The parent's delete result is not checked; pruning never changes the HRESULT returned.
    win::RegDeleteTree(hive, above);
  }
  return S_OK;
}

}  // namespace

// The result of CLSIDFromString is not checked; the value starts zeroed.
CLSID AddinClsid() {
  CLSID clsid{};
  CLSIDFromString(kClassId, &clsid);
  return clsid;
}

HRESULT RegisterAddin(const std::string& modulePath) {
  // An empty path would register a class with no server to load, so it is refused before anything
  // is written.
  if (modulePath.empty()) return E_FAIL;
  const std::string clsid = kClassId, appId = win::GuidToString(kAddinAppId);
  const std::string friendlyName = kDescription;
  const std::string classKey = std::string("CLSID\\") + clsid;
  const std::string version = COutAddIn::OutlookVersion();
  DiagLog().CommentText("CRegMgr::RegisterAddin: Outlook version %s", version.c_str());
  // From version 12 the mail client reads add-ins for every user of the machine.
  const Hive addinHive = version >= "12" ? Hive::LocalMachine : Hive::CurrentUser;
  const std::string addinKey = std::string(kOutlookAddins) + kProgId;
  HRESULT hr = S_OK;
  // Keeps the first failure: later steps still run, but their results are dropped once hr has
  // failed, so the code returned names the first refused write.
  auto step = [&hr](HRESULT result) {
    if (SUCCEEDED(hr)) hr = result;
  };
  // Class-registry entries always go to ClassesRoot; only the add-in key below uses addinHive.
  step(Write(Hive::ClassesRoot, "AppID\\" + appId, "", "vlrAddin"));
  step(Write(Hive::ClassesRoot, "AppID\\vlrAddin.DLL", "AppID", appId));
  step(Write(Hive::ClassesRoot, classKey, "", friendlyName));
  step(Write(Hive::ClassesRoot, classKey + "\\InprocServer32", "", modulePath));
  step(Write(Hive::ClassesRoot, classKey + "\\ProgID", "", kProgId));
  step(Write(Hive::ClassesRoot, kProgId, "", friendlyName));
  step(Write(Hive::ClassesRoot, std::string(kProgId) + "\\CLSID", "", clsid));
  step(WriteDword(addinHive, addinKey, "LoadBehavior", 3));  // load at start-up
  step(WriteDword(addinHive, addinKey, "CommandLineSafe", 0));
  step(Write(addinHive, addinKey, "FriendlyName", friendlyName));
  step(Write(addinHive, addinKey, "Description", friendlyName));
  if (FAILED(hr)) {
    DiagLog().CommentNumber("CRegMgr::RegisterAddin: refused (0x%lx); what was written goes", static_cast<long>(hr));
    // Rolls back with the full unregistration. Its own result is dropped, so the caller sees the
    // registration's first failure.
    UnregisterAddin();
  }
  return hr;
}

HRESULT UnregisterAddin() {
  const std::string appId = win::GuidToString(kAddinAppId);
  HRESULT hr = S_OK;
  auto step = [&hr](HRESULT result) {
    if (SUCCEEDED(hr)) hr = result;
  };
  step(Remove(Hive::ClassesRoot, "AppID\\" + appId));
  step(Remove(Hive::ClassesRoot, "AppID\\vlrAddin.DLL"));
  step(Remove(Hive::ClassesRoot, std::string("CLSID\\") + kClassId));
  step(Remove(Hive::ClassesRoot, kProgId));
  // Both hives are cleared because registration picks one by client version, which may differ now.
  // kWordAddins is cleared as well, though RegisterAddin never writes it.
  for (const Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
    step(Remove(hive, std::string(kWordAddins) + kProgId));
    step(Remove(hive, std::string(kOutlookAddins) + kProgId));
  }
  return hr;
}

}  // namespace addin
