/*
 * Settings are read from and written to a per-user registry key built from the company and product
 * names, with an XML defaults file in the add-in's folder as the fallback for reads. GetKey tries
 * the stored value of the expected type first, then GetDefaultValue, which rereads the defaults
 * file only when its path or stamp changes; it takes table settings from the cache or from one
 * parse, and other names from the parsed document. The host and service path are process-wide and
 * share one mutex, while the defaults-file state has its own lock. CConfig fills in the names,
 * builds the key path and resolves the host at construction. Its getters pass a built-in value
 * that survives when neither source has the setting.
 */
#include "foundation/config.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>

#include "foundation/blowfish.h"
#include "foundation/defaultscache.h"
#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "foundation/settingnames.h"
#include "foundation/xmldoc.h"
#include "platform/win/folders.h"
#include "platform/win/module.h"
#include "platform/win/registry.h"
#include "wire/servicenames.h"

namespace {

constexpr const char* kKeyClass = "Application Global Data";
constexpr const char* kDefaultsFile = "vlrDefaults.xml";

// Guards configuredHost and defaultServicePath only; applicationModule and warningSink are set and
// read without it.
std::mutex processLock;
std::string configuredHost;
std::string defaultServicePath;
const void* applicationModule = nullptr;
// Optional; when set, each warning reaches it after the diagnostic log.
void (*warningSink)(const std::string&) = nullptr;

// The defaults file as last read: read once, and again only when it has changed. A file that
// cannot be used is said once (per version of the file), not at every setting. What it gives
// the settings of the table comes from the cache when that holds this version of the file; the
// document itself is parsed only for a name outside the table.
struct DefaultsFile {
  // Held by GetDefaultValue for its whole lookup, including any ParseDefaults it triggers, so one
  // thread at a time reloads the file.
  std::mutex lock;
  std::string path;
  win::FileStamp stamp;
  // True when the file was present at the last check; a missing file leaves it false, so every
  // later read checks the disk again.
  bool known = false;
  // True when the table's values came from the cache or from a successful parse of this version.
  bool usable = false;
  defaultscache::Values values;  // the table's settings the file gives
  bool parsed = false;           // doc holds this version of the file
  CXMLDoc doc;
};
// One instance for the process, shared by every CCfgBase object.
DefaultsFile defaultsFile;

void Warn(const std::string& text) {
  DiagLog().Warning(text);
  if (warningSink) warningSink(text);
}

// Every access makes sure the company key and the settings key exist, then opens the
// settings key (or a subkey of it) afresh; keys are closed after every access.
LONG OpenKey(const std::string& company, const std::string& keyPath, const char* subkey, win::RegKey& key) {
  std::string path = keyPath;
  if (subkey) path += std::string("\\") + subkey;
  // A key that is there has its parents: one look at the hive then, not three.
  if (win::RegKey::Open(win::Hive::CurrentUser, path, key) == ERROR_SUCCESS) return ERROR_SUCCESS;
  win::RegKey parent;
  // The company key is created first so the settings key's parent exists; a nonzero error from
  // either Create is returned as is.
  if (LONG err = win::RegKey::Create(win::Hive::CurrentUser, company, kKeyClass, parent)) return err;
  return win::RegKey::Create(win::Hive::CurrentUser, path, kKeyClass, key);
}

// Signed decimal, leading white space and one sign allowed; the first other character ends it.
// Integer settings are 32-bit numbers, so a longer one is clamped to that range (it would
// otherwise overflow).
long ParseLong(const std::string& text) {
  // Example: "  -12ab" skips the spaces, takes the sign, reads 12 and stops at 'a', giving -12;
  // text with no digits gives 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // One past the int32 maximum, so "-2147483648" can still reach the minimum after negation.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), kLimit);
  if (negative) value = -value;
  return static_cast<long>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

CCfgBase::CCfgBase() = default;
CCfgBase::~CCfgBase() = default;

// Must run after companyKey_ and productKey_ are set and before any access; e.g.
// "Software\\Attestra\\Attestra for Outlook".
void CCfgBase::FormatKeyPath() { keyPath_ = "Software\\" + companyKey_ + "\\" + productKey_; }

std::string CCfgBase::ConfiguredHost() {
  std::lock_guard<std::mutex> lock(processLock);
  return configuredHost;
}

std::string CCfgBase::DefaultServicePath() {
  std::lock_guard<std::mutex> lock(processLock);
  // An empty path, as before any set, falls back to kApiPath.
  return defaultServicePath.empty() ? attestra::kApiPath : defaultServicePath;
}

void CCfgBase::SetConfiguredHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(processLock);
  configuredHost = host;
}

void CCfgBase::SetDefaultServicePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(processLock);
  defaultServicePath = path;
}

void CCfgBase::SetApplicationModule(const void* addressInModule) { applicationModule = addressInModule; }

void SetConfigWarningSink(void (*sink)(const std::string&)) { warningSink = sink; }

int CCfgBase::GetPort() {
  long ssl = 1;
  GetKey(setting::SSL, ssl);
  // A missing SSL setting keeps the 1 and gives 443; any nonzero value does too.
  return ssl != 0 ? 443 : 80;
}

// The setting's stored value, in one look at the hive. Every access makes sure the keys exist
// (a missing settings key is made here), as opening them would.
bool CCfgBase::ReadStored(std::string_view name, win::RegValue& stored, const char* subkey) {
  const std::string path = subkey ? keyPath_ + "\\" + subkey : keyPath_;
  const LONG err = win::RegGetValue(win::Hive::CurrentUser, path, name, stored);
  // Only a missing path makes the keys; OpenKey's result is ignored and this read still returns
  // false.
  if (err == ERROR_PATH_NOT_FOUND) {
    win::RegKey key;
    OpenKey("Software\\" + companyKey_, keyPath_, subkey, key);
  }
  return err == ERROR_SUCCESS;
}

HRESULT CCfgBase::GetKey(std::string_view name, std::string& value) {
  CDiagLog& log = DiagLog();
  const std::string n(name);
  log.CommentText("CCfgBase::GetKey: Name=%s", n.c_str());
  std::string found;
  HRESULT hr = E_FAIL;
  win::RegValue stored;
  // A value of the wrong type, such as a DWORD under a text setting, counts as absent and falls
  // through to the defaults file.
  if (ReadStored(n, stored) && stored.type == win::RegType::String) {
    found = stored.text;
    log.CommentText("CCfgBase::GetKey from registry \"%s\"", found.c_str());
    hr = S_OK;
  } else if ((hr = GetDefaultValue(name, found)) == S_OK) {
    log.CommentText("CCfgBase::GetKey from vlrDefaults \"%s\"", found.c_str());
  }
  if (hr == S_OK) {
    value = found;
    log.CommentText("CCfgBase::GetKey: Value=%s", found.c_str());
    return S_OK;
  }
  log.Comment("CCfgBase::GetKey Not Found");
  // A non-failing code other than S_OK becomes E_FAIL, so callers testing FAILED see the miss.
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CCfgBase::GetKey(std::string_view name, long& value) {
  CDiagLog& log = DiagLog();
  const std::string n(name);
  log.CommentText("CCfgBase::GetKey: Name=%s", n.c_str());
  long found = 0;
  HRESULT hr = E_FAIL;
  win::RegValue stored;
  if (ReadStored(n, stored) && stored.type == win::RegType::Dword) {
    // The DWORD is read as signed 32 bits, so 0xFFFFFFFF gives -1, matching the DWORD cast SetKey
    // applies to a negative long.
    found = static_cast<std::int32_t>(stored.number);
    log.CommentNumber("CCfgBase::GetKey from registry \"%d\"", found);
    hr = S_OK;
  } else if ((hr = GetDefaultValue(name, found)) == S_OK) {
    log.CommentNumber("CCfgBase::GetKey from vlrDefaults \"%d\"", found);
  }
  if (hr == S_OK) {
    value = found;
    log.CommentNumber("CCfgBase::GetKey: Value=%d", found);
    return S_OK;
  }
  log.Comment("CCfgBase::GetKey Not Found");
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CCfgBase::SetKey(std::string_view name, std::string_view value) {
  const std::string n(name), v(value);
  DiagLog().CommentText("CCfgBase::SetKey: Name=%s", n.c_str());
  DiagLog().CommentText("CCfgBase::SetKey: Value=%s", v.c_str());
  win::RegKey key;
  LONG err = OpenKey("Software\\" + companyKey_, keyPath_, nullptr, key);
  // Opening through OpenKey creates the company and settings keys first, so a write works on a
  // fresh profile.
  if (err == ERROR_SUCCESS) err = key.SetString(n, v);
  if (err != ERROR_SUCCESS) DiagLog().Error("CCfgBase::SetKey failed");
  return HRESULT_FROM_WIN32(err);
}

HRESULT CCfgBase::SetKey(std::string_view name, long value) {
  const std::string n(name);
  DiagLog().CommentText("CCfgBase::SetKey: Name=%s", n.c_str());
  DiagLog().CommentNumber("CCfgBase::SetKey: Value=%d", value);
  win::RegKey key;
  LONG err = OpenKey("Software\\" + companyKey_, keyPath_, nullptr, key);
  if (err == ERROR_SUCCESS) err = key.SetDword(n, static_cast<DWORD>(value));
  if (err != ERROR_SUCCESS) DiagLog().Error("CCfgBase::SetKey failed");
  return HRESULT_FROM_WIN32(err);
}

HRESULT CCfgBase::SetKey(std::string_view name, const void* bytes, std::size_t length) {
  const std::string n(name);
  DiagLog().CommentText("CCfgBase::SetKey: Name=%s", n.c_str());
  win::RegKey key;
  LONG err = OpenKey("Software\\" + companyKey_, keyPath_, nullptr, key);
  if (err == ERROR_SUCCESS) err = key.SetBinary(n, bytes, length);
  if (err != ERROR_SUCCESS) DiagLog().Error("CCfgBase::SetKey failed");
  return HRESULT_FROM_WIN32(err);
}

HRESULT CCfgBase::LoadDefaultValues(CXMLDoc& doc) {
  DiagLog().Comment("CCfgBase::LoadDefaultValues");
  std::string folder;
  if (HRESULT hr = FindAddin(folder); FAILED(hr)) return hr;
  const std::string path = folder + kDefaultsFile;
  DiagLog().CommentText("Loading %s", path.c_str());
  // The file is sought in the folder FindAddin reports, the same path GetDefaultValue stamps.
  return doc.LoadFile(path);
}

HRESULT CCfgBase::GetDefaultValue(std::string_view name, std::string& value) {
  const std::string n(name);
  DiagLog().CommentText("CCfgBase::GetDefaultValue for %s", n.c_str());
  std::string folder;
  if (HRESULT hr = FindAddin(folder); FAILED(hr)) return hr;
  const std::string path = folder + kDefaultsFile;
  std::lock_guard<std::mutex> guard(defaultsFile.lock);
  win::FileStamp stamp;
  const bool present = win::StampOf(path, stamp);
  // Reload when never checked, when the path moved, when the file is now absent, or when its stamp
  // differs; otherwise the state of the last read stands.
  if (!defaultsFile.known || defaultsFile.path != path || !present || !(defaultsFile.stamp == stamp)) {
    defaultsFile.path = path;
    defaultsFile.stamp = present ? stamp : win::FileStamp{};
    defaultsFile.known = present;
    defaultsFile.parsed = false;
    defaultsFile.values.clear();
    // The cache is tried before a parse; since this block runs only on a changed version,
    // ParseDefaults and its warning happen once per version. An absent file is never parsed and
    // gives no warning.
    defaultsFile.usable = present && (defaultscache::Read(path, stamp, defaultsFile.values) || ParseDefaults());
  }
  if (!defaultsFile.usable) return E_FAIL;
  std::string found;
  // A table name comes only from values, so a table setting absent from the file fails without
  // parsing; other names need the document, parsed lazily when the cache supplied the values.
  if (setting::Find(n.c_str())) {
    const auto given = defaultsFile.values.find(n);
    if (given == defaultsFile.values.end()) return E_FAIL;
    found = given->second;
  } else {
    if (!defaultsFile.parsed && !ParseDefaults()) return E_FAIL;
    // Returns to the root element before each lookup, as ParseDefaults does for every name.
    HRESULT hr = defaultsFile.doc.GotoNode("/vlrDefaults");
    if (hr == S_OK) hr = defaultsFile.doc.GetSingleNodeValue(n, found);
    // A non-failing miss such as S_FALSE becomes E_FAIL.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  }
  DiagLog().CommentText("CCfgBase::GetDefaultValue found %s", found.c_str());
  value = found;
  return S_OK;
}

// Reads the defaults file (defaultsFile.path, as of defaultsFile.stamp) into defaultsFile: the
// document, and what it gives each setting of the table, which is cached. False, said, when the
// file cannot be used.
bool CCfgBase::ParseDefaults() {
  DefaultsFile& file = defaultsFile;
  // Usable only when the file loads and has a vlrDefaults root element.
  file.parsed = LoadDefaultValues(file.doc) == S_OK && file.doc.GotoNode("/vlrDefaults") == S_OK;
  if (!file.parsed) {
    const std::string& why = file.doc.ParseErrorReason();
    // An empty parse reason is reported as a missing vlrDefaults element.
    Warn("The defaults file " + file.path + " cannot be used (" + (why.empty() ? "no vlrDefaults element" : why) +
         "); the built-in defaults apply.");
    return false;
  }
  // Rebuilt from the document; a table setting the file lacks is left out, so GetDefaultValue
  // fails for it.
  file.values.clear();
  for (const setting::Info& info : setting::All()) {
    std::string text;
    if (file.doc.GotoNode("/vlrDefaults") == S_OK && file.doc.GetSingleNodeValue(info.name, text) == S_OK)
      file.values[info.name] = text;
  }
  // Keyed by path and stamp, so a later reader of the same version can skip the parse; a failed
  // write is ignored.
  defaultscache::Write(file.path, file.stamp, file.values);
  return true;
}

HRESULT CCfgBase::GetDefaultValue(std::string_view name, long& value) {
  std::string text;
  HRESULT hr = GetDefaultValue(name, text);
  if (hr != S_OK) return hr;
  // ParseLong never fails: text without digits gives 0 with S_OK, and out-of-range numbers are
  // clamped to 32 bits.
  value = ParseLong(text);
  DiagLog().CommentNumber("CCfgBase::GetDefaultValue found %d", value);
  return S_OK;
}

HRESULT CCfgBase::FindAddin(std::string& folder) {
  DiagLog().Comment("CCfgBase::FindAddin");
  // Three sources in order: the module set by SetApplicationModule, the registered InprocServer32
  // path for classId_, then the module holding this code.
  if (applicationModule) {
    folder = win::GetModuleFolder(applicationModule);
    DiagLog().CommentText("Vellora lives here: %s", folder.c_str());
    return S_OK;
  }
  win::RegKey key;
  std::string server;
  if (win::RegKey::Open(win::Hive::ClassesRoot, "CLSID\\" + classId_ + "\\InprocServer32", key) == ERROR_SUCCESS &&
      key.QueryString("", server) == ERROR_SUCCESS && !server.empty()) {
    // Only '/' separates folders here; "/opt/x/vlrAddin.so" gives "/opt/x/", and a path without
    // '/' gives "./".
    auto slash = server.find_last_of('/');
    folder = slash == std::string::npos ? std::string("./") : server.substr(0, slash + 1);
    return S_OK;
  }
  // Not registered (a command-line tool, a test): the deliverables are installed together,
  // so the running module's folder is the add-in's.
  folder = win::GetModuleFolder(reinterpret_cast<const void*>(&ParseLong));
  if (folder.empty()) {
    DiagLog().Error("CCfgBase::FindAddin failed");
    return E_FAIL;
  }
  return S_OK;
}

void CCfgBase::GetHost(std::string& host) {
  DiagLog().Comment("CCfgBase::GetHost");
  win::RegValue stored;
  // An empty stored host counts as missing; the production host is written back so later reads
  // find it.
  if (ReadStored(setting::Host, stored) && stored.type == win::RegType::String && !stored.text.empty()) {
    host = stored.text;
    DiagLog().CommentText("CCfgBase::GetHost: %s", host.c_str());
    return;
  }
  host = attestra::kProductionHost;
  win::RegKey key;
  if (OpenKey("Software\\" + companyKey_, keyPath_, nullptr, key) == ERROR_SUCCESS) key.SetString(setting::Host, host);
  DiagLog().CommentText("CCfgBase::GetHost: Default=%s", host.c_str());
}

long CCfgBase::GetLogXML() {
  win::RegValue stored;
  // LogXML lives in the Advanced subkey; when absent, 0 is written there so the setting shows, and
  // 0 is returned either way.
  if (ReadStored(setting::LogXML, stored, setting::AdvancedKey) && stored.type == win::RegType::Dword)
    return static_cast<std::int32_t>(stored.number);
  win::RegKey key;
  if (OpenKey("Software\\" + companyKey_, keyPath_, setting::AdvancedKey, key) != ERROR_SUCCESS) {
    DiagLog().Comment("CCfgBase::GetLogXML Access denied");
    return 0;
  }
  key.SetDword(setting::LogXML, 0);
  return 0;
}

CConfig::CConfig() {
  companyKey_ = "Attestra";
  productKey_ = "Attestra for Outlook";
  displayName_ = "Vellora, Attestra Edition";
  addinFile_ = "vlrAddin.so";
  progId_ = addin::kProgId;
  description_ = addin::kDescription;
  classId_ = addin::kClassId;
  // FormatKeyPath must precede GetHost, which reads keyPath_.
  FormatKeyPath();
  std::string host;
  GetHost(host);
  // The host is resolved at each construction and published process-wide; the service path is
  // reset to kApiPath.
  SetConfiguredHost(host);
  SetDefaultServicePath(attestra::kApiPath);
}

CConfig::~CConfig() = default;

int CConfig::GetCustomUIResource(std::string_view ribbonId) {
  if (ribbonId == "Microsoft.Outlook.Mail.Compose") return 9116;
  if (ribbonId == "Microsoft.Outlook.Explorer") return 9108;
  // Any other ribbon id gives 0, meaning no custom UI resource.
  return 0;
}

HRESULT CConfig::GetServiceUrl(std::string& url, const char* pathOverride) {
  win::RegKey key;
  if (OpenKey("Software\\" + companyKey_, keyPath_, nullptr, key) != ERROR_SUCCESS) return E_FAIL;
  std::string host;
  // The host is read straight from the key, not through GetKey, so the defaults file never
  // supplies it; a missing or empty host is replaced and stored.
  if (key.QueryString(setting::Host, host) != ERROR_SUCCESS || host.empty()) {
    host = attestra::kProductionHost;
    key.SetString(setting::Host, host);
  }
  std::string path;
  if (pathOverride) {
    path = pathOverride;
  } else if (GetKey(setting::ServicePortPath, path) != S_OK) {
    path = DefaultServicePath();
    SetKey(setting::ServicePortPath, path);
  }
  url = (GetPort() == 443 ? "https://" : "http://") + host + "/" + path;
  return S_OK;
}

HRESULT CConfig::GetBlueprintFolder(std::string& folder) {
  folder.clear();
  std::string configured;
  // An empty configured folder counts as unset; the default is <AppData>/Attestra/Blueprints, with
  // the company folder made first.
  if (GetKey(setting::BlueprintFolder, configured) != S_OK || configured.empty()) {
    const std::string appData = win::AppDataFolder();
    if (appData.empty() || !win::DirectoryExists(appData)) return E_FAIL;
    const std::string company = appData + "/Attestra";
    if (!win::CreateDirectories(company)) return E_ACCESSDENIED;
    configured = company + "/Blueprints";
  }
  // The folder, configured or default, is created before it is returned; failure yields
  // E_ACCESSDENIED with folder left empty.
  if (!win::CreateDirectories(configured)) return E_ACCESSDENIED;
  folder = configured;
  return S_OK;
}

HRESULT CConfig::DeleteSettings() {
  LONG err = win::RegDeleteTree(win::Hive::CurrentUser, keyPath_);
  // A missing settings key already counts as deleted.
  return err == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(err);
}

std::string CConfig::Text(const char* name, const char* builtIn) {
  // GetKey writes only on success, so the built-in value (empty for null) survives a miss in both
  // sources.
  std::string value = builtIn ? builtIn : "";
  GetKey(name, value);
  return value;
}

long CConfig::Number(const char* name, long builtIn) {
  long value = builtIn;
  GetKey(name, value);
  return value;
}

// Any nonzero stored number reads as true.
bool CConfig::Switch(const char* name, bool builtIn) { return Number(name, builtIn ? 1 : 0) != 0; }

std::string CConfig::GetServicePortPath() { return Text(setting::ServicePortPath, attestra::kApiPath); }
bool CConfig::GetSSL() { return Number(setting::SSL, 1) != 0; }
std::string CConfig::GetMailboxName() { return Text(setting::MailboxName, nullptr); }
void CConfig::SetMailboxName(std::string_view mailbox) { SetKey(setting::MailboxName, mailbox); }
std::string CConfig::GetIdentity() { return Text(setting::Identity, nullptr); }
void CConfig::SetIdentity(std::string_view identity) { SetKey(setting::Identity, identity); }
std::string CConfig::GetCryptoKey() { return Text(setting::CryptoKey, ""); }
void CConfig::SetCryptoKey(std::string_view key) { SetKey(setting::CryptoKey, key); }

bool CConfig::GetCmdBarPlacement(long& top, long& left, long& pos, long& rowIndex, long& visible) {
  long v[5];
  const char* names[5] = {setting::CmdBarTop, setting::CmdBarLeft, setting::CmdBarPos, setting::CmdBarRowIndex,
                          setting::CmdBarVisible};
  // All five must be found; v is filled first, so a miss leaves every output untouched.
  for (int i = 0; i < 5; ++i)
    if (GetKey(names[i], v[i]) != S_OK) return false;
  top = v[0], left = v[1], pos = v[2], rowIndex = v[3], visible = v[4];
  return true;
}

// Each is written separately and failures are ignored, so a partial write is possible.
void CConfig::SetCmdBarPlacement(long top, long left, long pos, long rowIndex, long visible) {
  SetKey(setting::CmdBarTop, top);
  SetKey(setting::CmdBarLeft, left);
  SetKey(setting::CmdBarPos, pos);
  SetKey(setting::CmdBarRowIndex, rowIndex);
  SetKey(setting::CmdBarVisible, visible);
}

long CConfig::GetReceiptType() { return Number(setting::ReceiptType, 3); }
bool CConfig::GetMakeReceipt() { return Switch(setting::MakeReceipt, true); }
void CConfig::SetMakeReceipt(bool on) { SetKey(setting::MakeReceipt, on ? 1L : 0L); }
bool CConfig::GetShowReceipt() { return Switch(setting::ShowReceipt, true); }
void CConfig::SetShowReceipt(bool on) { SetKey(setting::ShowReceipt, on ? 1L : 0L); }
bool CConfig::GetGotoShortcuts() { return Switch(setting::GotoShortcuts, true); }
void CConfig::SetGotoShortcuts(bool on) { SetKey(setting::GotoShortcuts, on ? 1L : 0L); }
bool CConfig::GetAskTabs() { return Switch(setting::AskTabs, true); }
void CConfig::SetAskTabs(bool on) { SetKey(setting::AskTabs, on ? 1L : 0L); }
bool CConfig::GetAskSyncAll() { return Switch(setting::AskSyncAll, true); }
void CConfig::SetAskSyncAll(bool on) { SetKey(setting::AskSyncAll, on ? 1L : 0L); }
bool CConfig::GetShowWizIntro() { return Switch(setting::ShowWizIntro, true); }
void CConfig::SetShowWizIntro(bool on) { SetKey(setting::ShowWizIntro, on ? 1L : 0L); }
bool CConfig::GetShowAttachWarning() { return Switch(setting::ShowAttachWarning, true); }
void CConfig::SetShowAttachWarning(bool on) { SetKey(setting::ShowAttachWarning, on ? 1L : 0L); }
bool CConfig::GetShowCommonTip() { return Switch(setting::ShowCommonTip, true); }
void CConfig::SetShowCommonTip(bool on) { SetKey(setting::ShowCommonTip, on ? 1L : 0L); }

long CConfig::GetSyncDirection() {
  long v = Number(setting::SyncDirection, 2);
  // Values outside 0 to 2 fall back to 2, the built-in.
  return v >= 0 && v <= 2 ? v : 2;
}
void CConfig::SetSyncDirection(long direction) { SetKey(setting::SyncDirection, direction); }
bool CConfig::GetSyncSize() { return Switch(setting::SyncSize, true); }
void CConfig::SetSyncSize(bool small) { SetKey(setting::SyncSize, small ? 1L : 0L); }

long CConfig::GetDocSrc() {
  long v = Number(setting::DocSrc, 0);
  // Values outside 0 to 2 fall back to 0, the built-in.
  return v >= 0 && v <= 2 ? v : 0;
}
void CConfig::SetDocSrc(long source) { SetKey(setting::DocSrc, source); }
long CConfig::GetSigAttachSize() { return Number(setting::SigAttachSize, 32768); }
bool CConfig::GetShareContacts() { return Switch(setting::ShareContacts, false); }
void CConfig::SetShareContacts(bool on) { SetKey(setting::ShareContacts, on ? 1L : 0L); }
bool CConfig::GetAllowOverrides() { return Switch(setting::AllowOverrides, true); }
std::string CConfig::GetFileTypes() {
  return Text(setting::FileTypes, "pdf,doc,docx,xls,ppt,html,htm,txt,jpg,png,gif");
}
std::string CConfig::GetGateways() { return Text(setting::Gateways, ""); }
void CConfig::SetGateways(std::string_view gateways) { SetKey(setting::Gateways, gateways); }
std::string CConfig::GetSigAttachTypes() { return Text(setting::SigAttachTypes, "jpg,png,gif"); }
void CConfig::SetBlueprintFolder(std::string_view folder) { SetKey(setting::BlueprintFolder, folder); }
bool CConfig::GetLockBlueprints() { return Switch(setting::LockBlueprints, false); }
bool CConfig::GetExpedite() { return Switch(setting::Expedite, false); }
void CConfig::SetExpedite(bool on) { SetKey(setting::Expedite, on ? 1L : 0L); }
// A negative timeout becomes 0.
long CConfig::GetRequestTimeout() { return std::max(Number(setting::RequestTimeout, 120), 0L); }
