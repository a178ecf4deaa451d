/*
 * Checks CConfig, which reads settings from the current user's registry key, then from
 * vlrDefaults.xml in the registered add-in's folder, then from built-in values. It covers how
 * numbers are parsed and clamped, how out-of-range values read, the cache of defaults-file values,
 * building the service URL, which values are written back on first read, the blueprint folder,
 * locating the add-in, and the setters. The fixture gives each test its own home folder and
 * registers the add-in there, so the defaults file and registry state belong to that test alone.
 */
#include "foundation/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/defaultscache.h"
#include "platform/win/folders.h"
#include "platform/win/registry.h"
#include "tests/support/testenv.h"

namespace {

// The per-user key that the tests below read and write, and that DeleteSettings removes.
constexpr const char* kSettingsKey = "Software\\Attestra\\Attestra for Outlook";

// Each test registers the add-in in its own folder, so the defaults file is the test's own.
class ConfigTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override {
    addinDir_ = home_.Root() + "/install/";
    // The trailing slash on addinDir_ matches the folder FindAddin reports.
    win::CreateDirectories(addinDir_);
    win::RegKey server;
    ASSERT_EQ(win::RegKey::Create(win::Hive::ClassesRoot,
                                  std::string("CLSID\\") + addin::kClassId + "\\InprocServer32", "", server),
              ERROR_SUCCESS);
    // The in-process server entry names a module inside addinDir_; CConfig finds its defaults file
    // through that folder.
    ASSERT_EQ(server.SetString("", addinDir_ + "libvlrAddin.so"), ERROR_SUCCESS);
  }

  void WriteDefaults(const std::string& body) {
    // Wraps the given elements in an XML declaration and the vlrDefaults root element.
    vlrtest::WriteFile(addinDir_ + "vlrDefaults.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vlrDefaults>\n" + body + "</vlrDefaults>\n");
  }

  // Uses Create so the key, and the optional subkey, exist before a test writes to them.
  win::RegKey Settings(const char* sub = nullptr) {
    win::RegKey key;
    std::string path = kSettingsKey;
    if (sub) path += std::string("\\") + sub;
    EXPECT_EQ(win::RegKey::Create(win::Hive::CurrentUser, path, "", key), ERROR_SUCCESS);
    return key;
  }

  std::string addinDir_;
};

TEST_F(ConfigTest, EmptyRegistryAndNoDefaultsFileGiveBuiltInValues) {
  CConfig config;
  EXPECT_EQ(config.GetFileTypes(), "pdf,doc,docx,xls,ppt,html,htm,txt,jpg,png,gif");
  EXPECT_EQ(config.GetSigAttachTypes(), "jpg,png,gif");
  EXPECT_EQ(config.GetReceiptType(), 3);
  EXPECT_EQ(config.GetSigAttachSize(), 32768);
  EXPECT_EQ(config.GetSyncDirection(), 2);
  EXPECT_EQ(config.GetDocSrc(), 0);
  EXPECT_TRUE(config.GetMakeReceipt());
  EXPECT_FALSE(config.GetShareContacts());
  EXPECT_EQ(config.GetCryptoKey(), "");
  EXPECT_EQ(config.GetPort(), 443);
}

TEST_F(ConfigTest, RegistryWinsOverDefaultsFileWhichWinsOverBuiltIn) {
  // ReceiptType takes the leading sign and digits and ignores the rest; SigAttachSize has no
  // digits and reads as 0. Gateways is set in both places so the registry must win.
  WriteDefaults("<FileTypes>pdf,txt</FileTypes>\n<ReceiptType>  -7xyz</ReceiptType>\n<SigAttachSize>abc</SigAttachSize>\n"
                "<Gateways>from-defaults</Gateways>\n");
  Settings().SetString("Gateways", "from-registry");
  CConfig config;
  EXPECT_EQ(config.GetGateways(), "from-registry");
  EXPECT_EQ(config.GetFileTypes(), "pdf,txt");
  EXPECT_EQ(config.GetReceiptType(), -7);   // leading sign and digits, the rest ignored
  EXPECT_EQ(config.GetSigAttachSize(), 0);  // no digits at all
  EXPECT_EQ(config.GetSigAttachTypes(), "jpg,png,gif");
}

// The settings of the table come from the cache when it holds this version of the file; a name
// outside the table is read from the document itself.
TEST_F(ConfigTest, TheTablesSettingsComeFromTheCacheOtherNamesFromTheDocument) {
  WriteDefaults("<FileTypes>pdf</FileTypes>\n<Custom>yes</Custom>\n");
  win::FileStamp stamp;
  ASSERT_TRUE(win::StampOf(addinDir_ + "vlrDefaults.xml", stamp));
  // The cache is stamped with the file's current stamp, so it counts as current; its value, with a
  // tab, a line feed and a backslash, must come back unchanged.
  defaultscache::Write(addinDir_ + "vlrDefaults.xml", stamp, {{"FileTypes", "from\tthe\ncache\\"}});
  CConfig config;
  std::string value;
  ASSERT_EQ(config.GetDefaultValue("FileTypes", value), S_OK);
  EXPECT_EQ(value, "from\tthe\ncache\\");
  // Gateways is neither in the cache nor in the document, so there is no default for it.
  EXPECT_EQ(config.GetDefaultValue("Gateways", value), E_FAIL);
  ASSERT_EQ(config.GetDefaultValue("Custom", value), S_OK);
  EXPECT_EQ(value, "yes");
}

TEST_F(ConfigTest, DefaultsFileNumbersBeyondThirtyTwoBitsAreClamped) {
  // Integer settings are 32-bit numbers; a longer digit string must neither overflow nor wrap.
  WriteDefaults("<SigAttachSize>99999999999999999999999999</SigAttachSize>\n"
                "<ReceiptType>-4294967296</ReceiptType>\n<SyncDirection>2147483648</SyncDirection>\n");
  CConfig config;
  EXPECT_EQ(config.GetSigAttachSize(), 2147483647L);
  EXPECT_EQ(config.GetReceiptType(), -2147483648L);
  EXPECT_EQ(config.GetSyncDirection(), 2);  // clamped to 2147483647, out of range, reads as 2
  long value = 0;
  // GetKey shows the raw clamped number that the getter then treats as out of range.
  ASSERT_EQ(config.GetKey("SyncDirection", value), S_OK);
  EXPECT_EQ(value, 2147483647L);
}

TEST_F(ConfigTest, OutOfRangeAndSwitchValuesReadAsTheGettersDefine) {
  win::RegKey key = Settings();
  key.SetDword("SyncDirection", 7);
  key.SetDword("DocSrc", 5);
  key.SetDword("ShareContacts", 42);
  key.SetDword("MakeReceipt", 0);
  CConfig config;
  // SyncDirection 7 is out of range and reads as 2; DocSrc 5 reads as 0; ShareContacts takes any
  // nonzero value as true.
  EXPECT_EQ(config.GetSyncDirection(), 2);
  EXPECT_EQ(config.GetDocSrc(), 0);
  EXPECT_TRUE(config.GetShareContacts());
  EXPECT_FALSE(config.GetMakeReceipt());
  key.SetDword("SyncDirection", 1);
  key.SetDword("DocSrc", 2);
  // Values written after construction are seen, so the getters read the registry on every call.
  EXPECT_EQ(config.GetSyncDirection(), 1);
  EXPECT_EQ(config.GetDocSrc(), 2);
}

TEST_F(ConfigTest, AValueOfTheWrongTypeFallsBackToTheDefault) {
  // ReceiptType is stored as a string instead of a number, so the built-in 3 is used.
  Settings().SetString("ReceiptType", "9");
  CConfig config;
  EXPECT_EQ(config.GetReceiptType(), 3);
}

TEST_F(ConfigTest, MissingHostIsWrittenByTheFirstRead) {
  {
    win::RegKey key;
    // Before construction the settings key does not exist at all.
    EXPECT_NE(win::RegKey::Open(win::Hive::CurrentUser, kSettingsKey, key), ERROR_SUCCESS);
  }
  CConfig config;
  std::string stored;
  ASSERT_EQ(Settings().QueryString("Host", stored), ERROR_SUCCESS);
  EXPECT_EQ(stored, "api.attestra.net");
  EXPECT_EQ(CCfgBase::ConfiguredHost(), "api.attestra.net");
  std::string keyClass;
  Settings().GetClass(keyClass);
  // The created key also carries this key class.
  EXPECT_EQ(keyClass, "Application Global Data");
}

TEST_F(ConfigTest, ServiceUrlFollowsHostPortAndSsl) {
  struct Case {
    const char* host;
    long ssl;
    const char* path;  // override, or none
    const char* url;
  } cases[] = {
      {"test.example", 0, nullptr, "http://test.example/api/3.0/api.asmx"},
      {"test.example", 1, nullptr, "https://test.example/api/3.0/api.asmx"},
      {"127.0.0.1:8443", 5, nullptr, "https://127.0.0.1:8443/api/3.0/api.asmx"},
      {"127.0.0.1:8080", 0, "API/3.0/Credential.asmx", "http://127.0.0.1:8080/API/3.0/Credential.asmx"},
  };
  for (const auto& c : cases) {
    win::RegKey key = Settings();
    key.SetString("Host", c.host);
    key.SetDword("SSL", static_cast<DWORD>(c.ssl));
    CConfig config;
    std::string url;
    ASSERT_EQ(config.GetServiceUrl(url, c.path), S_OK);
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(CCfgBase::ConfiguredHost(), c.host);
  }
  std::string path;
  // The first URL request stored the default service path because none existed.
  EXPECT_EQ(Settings().QueryString("ServicePortPath", path), ERROR_SUCCESS);  // written when missing
  EXPECT_EQ(path, "api/3.0/api.asmx");
}

TEST_F(ConfigTest, ConfiguredServicePathIsUsed) {
  WriteDefaults("<ServicePortPath>other/api.asmx</ServicePortPath>\n");
  Settings().SetString("Host", "h");
  CConfig config;
  std::string url;
  ASSERT_EQ(config.GetServiceUrl(url), S_OK);
  // No SSL value is stored, and the result is https.
  EXPECT_EQ(url, "https://h/other/api.asmx");
}

TEST_F(ConfigTest, BlueprintFolderDefaultsToApplicationDataAndIsCreated) {
  CConfig config;
  std::string folder;
  ASSERT_EQ(config.GetBlueprintFolder(folder), S_OK);
  EXPECT_EQ(folder, home_.Home() + "/data/Attestra/Blueprints");
  EXPECT_TRUE(win::DirectoryExists(folder));
  std::string stored;
  // The default folder is created on disk but never written to the registry.
  EXPECT_NE(Settings().QueryString("BlueprintFolder", stored), ERROR_SUCCESS);  // the default is not stored

  const std::string mine = home_.Root() + "/mine/deep/Blueprints";
  config.SetBlueprintFolder(mine);
  ASSERT_EQ(config.GetBlueprintFolder(folder), S_OK);
  EXPECT_EQ(folder, mine);
  EXPECT_TRUE(win::DirectoryExists(mine));
}

TEST_F(ConfigTest, UncreatableBlueprintFolderIsAccessDenied) {
  const std::string blocker = home_.Root() + "/file";
  vlrtest::WriteFile(blocker, "x");
  CConfig config;
  // A regular file stands where a parent folder would be, so the blueprint folder cannot be
  // created.
  config.SetBlueprintFolder(blocker + "/Blueprints");
  std::string folder = "unchanged";
  EXPECT_EQ(config.GetBlueprintFolder(folder), E_ACCESSDENIED);
  // On failure the output is cleared, not left as it was.
  EXPECT_EQ(folder, "");
}

TEST_F(ConfigTest, LogXmlIsWrittenAsZeroWhenMissing) {
  CConfig config;
  // Reading a missing LogXML stores 0 under the Advanced subkey; a later change is read live.
  EXPECT_EQ(config.GetLogXML(), 0);
  DWORD stored = 99;
  ASSERT_EQ(Settings("Advanced").QueryDword("LogXML", stored), ERROR_SUCCESS);
  EXPECT_EQ(stored, 0u);
  Settings("Advanced").SetDword("LogXML", 1);
  EXPECT_EQ(config.GetLogXML(), 1);
}

TEST_F(ConfigTest, FindAddinPrefersApplicationModuleThenRegistry) {
  CConfig config;
  std::string folder;
  ASSERT_EQ(config.FindAddin(folder), S_OK);
  EXPECT_EQ(folder, addinDir_);
  // Any address inside the test executable serves as the application module; FindAddin then
  // reports that module's folder instead of the registered one.
  CCfgBase::SetApplicationModule(reinterpret_cast<const void*>(&vlrtest::ReadFile));
  ASSERT_EQ(config.FindAddin(folder), S_OK);
  CCfgBase::SetApplicationModule(nullptr);
  EXPECT_NE(folder, addinDir_);
  EXPECT_EQ(folder.back(), '/');
}

TEST_F(ConfigTest, UnregisteredAddinUsesTheRunningModulesFolder) {
  // With the registration removed, FindAddin falls back to the folder of the running test binary.
  ASSERT_EQ(win::RegDeleteTree(win::Hive::ClassesRoot, "CLSID"), ERROR_SUCCESS);
  CConfig config;
  std::string folder;
  ASSERT_EQ(config.FindAddin(folder), S_OK);
  EXPECT_NE(folder.find("/tests/"), std::string::npos) << folder;
}

TEST_F(ConfigTest, SettersWriteTheRegistryAndDeleteSettingsRemovesAll) {
  {
    CConfig config;
    config.SetAskTabs(false);
    config.SetSyncDirection(1);
    config.SetCmdBarPlacement(1, 2, 3, 4, 5);
    // A value in the Advanced subkey makes DeleteSettings remove subkeys too.
    Settings("Advanced").SetDword("Diagnose", 0);
  }
  CConfig config;
  EXPECT_FALSE(config.GetAskTabs());
  EXPECT_EQ(config.GetSyncDirection(), 1);
  long t, l, p, r, v;
  ASSERT_TRUE(config.GetCmdBarPlacement(t, l, p, r, v));
  // r is the fourth of the five stored placement values.
  EXPECT_EQ(r, 4);
  ASSERT_EQ(config.DeleteSettings(), S_OK);
  win::RegKey key;
  EXPECT_EQ(win::RegKey::Open(win::Hive::CurrentUser, kSettingsKey, key), ERROR_FILE_NOT_FOUND);
  // With the key gone there is no stored placement, and AskTabs falls back to true.
  EXPECT_FALSE(config.GetCmdBarPlacement(t, l, p, r, v));
  EXPECT_TRUE(config.GetAskTabs());
}

TEST_F(ConfigTest, RibbonResources) {
  CConfig config;
  EXPECT_EQ(config.GetCustomUIResource("Microsoft.Outlook.Mail.Compose"), 9116);
  EXPECT_EQ(config.GetCustomUIResource("Microsoft.Outlook.Explorer"), 9108);
  // A ribbon identifier not in the table maps to 0.
  EXPECT_EQ(config.GetCustomUIResource("Microsoft.Outlook.Mail.Read"), 0);
  EXPECT_EQ(config.GetButtonImageResource(), 10001);
}

}  // namespace
