/*
 * Tests a registry kept as one text file per hive in the export format, with a lock file beside
 * each hive file, written with mode 0600. Each key or value call opens the current file, so
 * several handles and processes see one another's changes and hand edits at once. Key and value
 * names match without regard to ASCII case, keep their first spelling and keep the order in which
 * they were made. A file damaged or edited by hand is read as far as possible; the first change
 * saves it aside before writing a clean one. Writing is refused with Win32 error codes when the
 * lock or the file cannot be used, and concurrent writers lose nothing.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/win/folders.h"
#include "platform/win/text.h"
#include "tests/support/expectedfile.h"
#include "tests/support/testenv.h"

using namespace win;

namespace {

constexpr char kSettingsKey[] = "Software\\Attestra\\Attestra for Outlook";
constexpr char kGlobalClass[] = "Application Global Data";
// An empty hive exports as this header and a blank line, and a hive emptied by RegDeleteTree is
// written as exactly this.
constexpr char kEmptyExport[] = "Windows Registry Editor Version 5.00\n\n";

std::string DataPath(const std::string& name) { return std::string(VLR_TEST_DATA_DIR) + "/" + name; }

// A failed create is recorded with EXPECT rather than ASSERT, so the test goes on and the returned
// key is simply not open.
RegKey MustCreate(Hive hive, std::string_view path, std::string_view keyClass = {}) {
  RegKey key;
  EXPECT_EQ(RegKey::Create(hive, path, keyClass, key), ERROR_SUCCESS) << path;
  return key;
}

// Returns the permission bits including setuid, setgid and sticky, or 0 when the path cannot be
// stat'ed.
unsigned FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The inode shows whether a write left the hive file in place or put a new file in its stead.
ino_t FileInode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// Names are returned in the order EnumValues gives, so tests can check the order of creation.
std::vector<std::string> ValueNames(const RegKey& key) {
  std::vector<std::pair<std::string, RegValue>> values;
  EXPECT_EQ(key.EnumValues(values), ERROR_SUCCESS);
  std::vector<std::string> names;
  for (auto& [name, value] : values) names.push_back(name);
  return names;
}

std::vector<std::string> Subkeys(const RegKey& key) {
  std::vector<std::string> names;
  EXPECT_EQ(key.EnumSubkeys(names), ERROR_SUCCESS);
  return names;
}

}  // namespace

// ---- names ----

TEST(RegistryNames, ParseKeyNameSplitsHiveAndPath) {
  struct Case {
    const char* full;
    bool valid;
    Hive hive;
    const char* path;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\Attestra", true, Hive::CurrentUser, "Software\\Attestra"},
      {"HKCU\\Software\\Attestra", true, Hive::CurrentUser, "Software\\Attestra"},
      {"hkey_classes_root\\.htm", true, Hive::ClassesRoot, ".htm"},
      {"HKCR\\htmlfile\\shell\\open\\command", true, Hive::ClassesRoot, "htmlfile\\shell\\open\\command"},
      {"HKLM/Software/Attestra", true, Hive::LocalMachine, "Software\\Attestra"},
      {"HKEY_LOCAL_MACHINE", true, Hive::LocalMachine, ""},
      {"HKCU\\", true, Hive::CurrentUser, ""},
      {"\\HKCU\\\\Software\\\\Attestra\\", true, Hive::CurrentUser, "Software\\Attestra"},
      {"HKCU\\Software\\A b\\Grüße", true, Hive::CurrentUser, "Software\\A b\\Grüße"},
      {"HKEY_USERS\\S-1-5", false, Hive::CurrentUser, ""},
      {"HKCUX\\Software", false, Hive::CurrentUser, ""},
      {"Software\\Attestra", false, Hive::CurrentUser, ""},
      {"", false, Hive::CurrentUser, ""},
      {"\\", false, Hive::CurrentUser, ""},
  };
  // Validity is asserted first so that parsed is never dereferenced when it holds no value.
  for (const Case& c : cases) {
    // Forward slashes are read as backslashes, and empty parts from leading, doubled or trailing
    // separators are dropped; the table maps "\\HKCU\\\\Software\\\\Attestra\\" to the path
    // Software\\Attestra.
    auto parsed = ParseKeyName(c.full);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.full;
    if (!c.valid) continue;
    EXPECT_EQ(parsed->first, c.hive) << c.full;
    // A hive prefix must be a whole first component: HKCUX is refused, and HKEY_USERS is not among
    // the supported hives.
    EXPECT_EQ(parsed->second, c.path) << c.full;
  }
}

TEST(RegistryNames, HiveNames) {
  EXPECT_STREQ(HiveName(Hive::CurrentUser), "HKEY_CURRENT_USER");
  EXPECT_STREQ(HiveName(Hive::ClassesRoot), "HKEY_CLASSES_ROOT");
  EXPECT_STREQ(HiveName(Hive::LocalMachine), "HKEY_LOCAL_MACHINE");
}

// ---- the file ----

class RegistryFile : public vlrtest::HomeTest {};

TEST_F(RegistryFile, OneFilePerHiveInTheConfigFolder) {
  // Each hive has its own file, named after the hive's long name, in the configuration folder.
  EXPECT_EQ(HiveFilePath(Hive::CurrentUser), home_.Home() + "/config/HKEY_CURRENT_USER.reg");
  EXPECT_EQ(HiveFilePath(Hive::ClassesRoot), home_.Home() + "/config/HKEY_CLASSES_ROOT.reg");
  EXPECT_EQ(HiveFilePath(Hive::LocalMachine), home_.Home() + "/config/HKEY_LOCAL_MACHINE.reg");

  MustCreate(Hive::CurrentUser, "Software\\A").SetDword("n", 1);
  MustCreate(Hive::ClassesRoot, ".htm").SetString("", "htmlfile");
  // Only the two hives that were written have files; HKEY_LOCAL_MACHINE has none, and each hive
  // file has a .lock file beside it.
  EXPECT_EQ(vlrtest::FilesIn(home_.Home() + "/config"),
            (std::vector<std::string>{"HKEY_CLASSES_ROOT.reg", "HKEY_CLASSES_ROOT.reg.lock",
                                      "HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
  // The lock files are made private just like the hive files.
  for (const std::string& name : vlrtest::FilesIn(home_.Home() + "/config"))
    EXPECT_EQ(FileMode(home_.Home() + "/config/" + name), 0600u) << name;
}

TEST_F(RegistryFile, WritesTheExportFormat) {
  // The class is given to the settings key and to any parent made on the way.
  RegKey settings = MustCreate(Hive::CurrentUser, kSettingsKey, kGlobalClass);
  EXPECT_EQ(settings.SetString("Host", "127.0.0.1:8443"), ERROR_SUCCESS);
  EXPECT_EQ(settings.SetDword("SSL", 0), ERROR_SUCCESS);
  EXPECT_EQ(settings.SetDword("ReceiptType", 42), ERROR_SUCCESS);
  const std::uint8_t credentials[] = {0x01, 0xab, 0xff, 0x00};
  EXPECT_EQ(settings.SetBinary("Credentials", credentials, sizeof credentials), ERROR_SUCCESS);
  EXPECT_EQ(settings.SetString("BlueprintFolder", "C:\\Users\\ann \"work\"\\Blueprints"), ERROR_SUCCESS);
  EXPECT_EQ(settings.SetString("Gateways", "first line\nsecond\r\nthird"), ERROR_SUCCESS);
  EXPECT_EQ(settings.SetString("Identity", "jürgen@exämple.org ✓"), ERROR_SUCCESS);
  EXPECT_EQ(settings.SetString("", "default text"), ERROR_SUCCESS);
  EXPECT_EQ(settings.SetBinary("Empty", nullptr, 0), ERROR_SUCCESS);
  RegKey advanced = MustCreate(Hive::CurrentUser, std::string(kSettingsKey) + "\\Advanced", kGlobalClass);
  EXPECT_EQ(advanced.SetDword("LogXML", 0xffffffff), ERROR_SUCCESS);
  MustCreate(Hive::CurrentUser, "Software\\Other");

  // The whole file is compared with a stored expected export, so this covers escaping, hex lists,
  // dword format and key order.
  EXPECT_TRUE(vlrtest::MatchesExpectedFile(vlrtest::ReadFile(HiveFilePath(Hive::CurrentUser)),
                                           VLR_TEST_DATA_DIR, "registry_written.reg"));
}

TEST_F(RegistryFile, ValuesRoundTripExactly) {
  RegKey key = MustCreate(Hive::CurrentUser, "Software\\RoundTrip");
  // The texts cover quotes, backslashes, a NUL byte inside, bytes that are not UTF-8 and
  // characters with a meaning in the file format, and each must come back byte for byte.
  const std::string texts[] = {
      "",
      "plain",
      "quote \" and backslash \\ and both \\\"",
      "trailing backslash \\",
      "\\n is two characters here",
      "line feed\nand carriage return\r\n",
      std::string("nul\0inside", 10),
      "Grüße — 日本語 🙂",
      std::string("\xff\xfe not UTF-8 \xc3", 15),
      "tab\tand ; and = and [brackets] and ,",
  };
  for (std::size_t i = 0; i < std::size(texts); ++i)
    ASSERT_EQ(key.SetString("s" + std::to_string(i), texts[i]), ERROR_SUCCESS);
  // The numbers include the edges of the signed and unsigned 32-bit ranges, to catch a sign or
  // width slip in the hex form.
  const DWORD numbers[] = {0, 1, 42, 0x7fffffff, 0x80000000, 0xffffffff};
  for (std::size_t i = 0; i < std::size(numbers); ++i)
    ASSERT_EQ(key.SetDword("d" + std::to_string(i), numbers[i]), ERROR_SUCCESS);
  std::vector<std::vector<std::uint8_t>> blobs = {{}, {0}, {0x01, 0xab, 0xff}, {}};
  // The last blob is filled with every byte value from 0 to 255.
  for (int b = 0; b < 256; ++b) blobs.back().push_back(static_cast<std::uint8_t>(b));
  for (std::size_t i = 0; i < blobs.size(); ++i)
    ASSERT_EQ(key.SetBinary("b" + std::to_string(i), blobs[i].data(), blobs[i].size()), ERROR_SUCCESS);
  // Names are escaped like data.
  ASSERT_EQ(key.SetDword("odd \"name\" \\ with\nbreak", 7), ERROR_SUCCESS);

  // A fresh handle is opened so that the values are read from the file rather than from the
  // writing handle.
  RegKey reopened;
  ASSERT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\RoundTrip", reopened), ERROR_SUCCESS);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    std::string text;
    EXPECT_EQ(reopened.QueryString("s" + std::to_string(i), text), ERROR_SUCCESS);
    EXPECT_EQ(text, texts[i]) << "s" << i;
  }
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    // A value set beforehand shows whether a successful query really wrote its output.
    DWORD number = 12345;
    EXPECT_EQ(reopened.QueryDword("d" + std::to_string(i), number), ERROR_SUCCESS);
    EXPECT_EQ(number, numbers[i]) << "d" << i;
  }
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    // The vector starts with two bytes, so a query must replace its content, not append; for the
    // empty blobs it must end empty.
    std::vector<std::uint8_t> bytes = {9, 9};
    EXPECT_EQ(reopened.QueryBinary("b" + std::to_string(i), bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, blobs[i]) << "b" << i;
  }
  DWORD odd = 0;
  EXPECT_EQ(reopened.QueryDword("odd \"name\" \\ with\nbreak", odd), ERROR_SUCCESS);
  EXPECT_EQ(odd, 7u);

  // QueryValue returns the type together with the data, here a dword holding 42.
  RegValue any;
  EXPECT_EQ(reopened.QueryValue("d2", any), ERROR_SUCCESS);
  EXPECT_EQ(any.type, RegType::Dword);
  EXPECT_EQ(any.number, 42u);
}

// ---- keys, values and their names ----

class Registry : public vlrtest::HomeTest {};

TEST_F(Registry, NamesIgnoreAsciiCaseAndKeepTheFirstSpelling) {
  RegKey key = MustCreate(Hive::CurrentUser, "Software\\Attestra");
  ASSERT_EQ(key.SetString("Host", "a.example"), ERROR_SUCCESS);

  RegKey other;
  // The key is opened with other letter case, and the value is read with other letter case too.
  ASSERT_EQ(RegKey::Open(Hive::CurrentUser, "SOFTWARE\\attestra", other), ERROR_SUCCESS);
  std::string host;
  EXPECT_EQ(other.QueryString("HOST", host), ERROR_SUCCESS);
  EXPECT_EQ(host, "a.example");
  // Writing under another spelling changes the data of the existing value and keeps the name Host
  // as first written.
  ASSERT_EQ(other.SetString("hOsT", "b.example"), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"Host"}));
  EXPECT_EQ(key.QueryString("host", host), ERROR_SUCCESS);
  EXPECT_EQ(host, "b.example");

  // A path that matches existing keys apart from case reuses them, so the file shows only the
  // first spellings.
  MustCreate(Hive::CurrentUser, "software\\ATTESTRA\\Sub");
  std::string file = vlrtest::ReadFile(HiveFilePath(Hive::CurrentUser));
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Attestra\\Sub]\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("ATTESTRA"), std::string::npos) << file;

  // Folding is ASCII only: these are two keys.
  MustCreate(Hive::CurrentUser, "Software\\Ä");
  MustCreate(Hive::CurrentUser, "Software\\ä");
  RegKey software;
  ASSERT_EQ(RegKey::Open(Hive::CurrentUser, "Software", software), ERROR_SUCCESS);
  // Attestra comes first because it was made first; Ä and ä differ beyond ASCII, so each counts as
  // a name of its own.
  EXPECT_EQ(Subkeys(software), (std::vector<std::string>{"Attestra", "Ä", "ä"}));
}

TEST_F(Registry, KeepsTheOrderOfCreation) {
  RegKey key = MustCreate(Hive::CurrentUser, "Software\\Order");
  for (const char* name : {"zeta", "alpha", "mid"}) ASSERT_EQ(key.SetDword(name, 1), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("ALPHA", 2), ERROR_SUCCESS);  // a new value keeps its place
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"zeta", "alpha", "mid"}));

  // The subkeys are made in the order Zulu, Alpha, Mike and must be listed that way, not sorted.
  for (const char* name : {"Zulu", "Alpha", "Mike"}) MustCreate(Hive::CurrentUser, std::string("Software\\Order\\") + name);
  MustCreate(Hive::CurrentUser, "Software\\Order\\Alpha\\Deep");
  EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"Zulu", "Alpha", "Mike"}));

  // Parents come before their children in the file, children in the order made.
  std::string file = vlrtest::ReadFile(HiveFilePath(Hive::CurrentUser));
  std::vector<std::size_t> at;
  for (const char* header : {"[HKEY_CURRENT_USER\\Software]", "[HKEY_CURRENT_USER\\Software\\Order]",
                             "[HKEY_CURRENT_USER\\Software\\Order\\Zulu]", "[HKEY_CURRENT_USER\\Software\\Order\\Alpha]",
                             "[HKEY_CURRENT_USER\\Software\\Order\\Alpha\\Deep]",
                             "[HKEY_CURRENT_USER\\Software\\Order\\Mike]"}) {
    at.push_back(file.find(header));
    ASSERT_NE(at.back(), std::string::npos) << header;
  }
  // The header positions must rise in the listed order, which places Alpha\\Deep before Mike in
  // the file although Deep was made after Mike.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << file;
}

TEST_F(Registry, NewKeysGetTheClassAndExistingKeysKeepTheirs) {
  MustCreate(Hive::CurrentUser, "Software");
  // Creating the settings key with a class also makes the missing Software\\Attestra, which
  // receives the same class.
  MustCreate(Hive::CurrentUser, kSettingsKey, kGlobalClass);
  MustCreate(Hive::CurrentUser, std::string(kSettingsKey) + "\\Advanced", "Diagnostics");
  // Creating an existing key again with another class leaves its class as it was.
  MustCreate(Hive::CurrentUser, kSettingsKey, "Something Else");

  struct Case {
    std::string path, keyClass;
  } cases[] = {
      {"Software", ""},  // existed before
      {"Software\\Attestra", kGlobalClass},  // a missing parent, made on the way
      {kSettingsKey, kGlobalClass},
      {std::string(kSettingsKey) + "\\Advanced", "Diagnostics"},
  };
  for (const Case& c : cases) {
    RegKey key;
    ASSERT_EQ(RegKey::Open(Hive::CurrentUser, c.path, key), ERROR_SUCCESS) << c.path;
    // The string starts out non-empty so that the empty class of Software shows that GetClass
    // really wrote it.
    std::string keyClass = "unset";
    EXPECT_EQ(key.GetClass(keyClass), ERROR_SUCCESS);
    EXPECT_EQ(keyClass, c.keyClass) << c.path;
  }
}

TEST_F(Registry, ReportsWin32Errors) {
  RegKey missing;
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Nowhere", missing), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(missing.IsOpen());

  RegKey key = MustCreate(Hive::CurrentUser, "Software\\Typed");
  ASSERT_EQ(key.SetString("text", "x"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("number", 1), ERROR_SUCCESS);
  ASSERT_EQ(key.SetBinary("bytes", "\x01", 1), ERROR_SUCCESS);
  std::string text = "kept";
  DWORD number = 77;
  std::vector<std::uint8_t> bytes = {7};
  RegValue value;
  EXPECT_EQ(key.QueryString("absent", text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.QueryValue("absent", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.QueryString("", text), ERROR_FILE_NOT_FOUND);  // no default value set
  // Asking for the wrong type fails with ERROR_INVALID_DATA and never converts, whichever of the
  // three types is stored.
  EXPECT_EQ(key.QueryString("number", text), ERROR_INVALID_DATA);
  EXPECT_EQ(key.QueryString("bytes", text), ERROR_INVALID_DATA);
  EXPECT_EQ(key.QueryDword("text", number), ERROR_INVALID_DATA);
  EXPECT_EQ(key.QueryDword("bytes", number), ERROR_INVALID_DATA);
  EXPECT_EQ(key.QueryBinary("text", bytes), ERROR_INVALID_DATA);
  EXPECT_EQ(key.QueryBinary("number", bytes), ERROR_INVALID_DATA);
  // A failed read leaves the caller's default alone.
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(number, 77u);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});

  // Read without a key: a missing key and a missing value are told apart.
  EXPECT_EQ(RegGetValue(Hive::CurrentUser, "Software\\Nowhere", "text", value), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RegGetValue(Hive::CurrentUser, "Software\\Typed", "absent", value), ERROR_FILE_NOT_FOUND);
  // The one-call read folds case for both path and value name, like the handle-based calls.
  ASSERT_EQ(RegGetValue(Hive::CurrentUser, "software\\TYPED", "NUMBER", value), ERROR_SUCCESS);
  EXPECT_EQ(value.type, RegType::Dword);
  EXPECT_EQ(value.number, 1u);

  EXPECT_EQ(key.DeleteValue("absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTree(Hive::CurrentUser, "Software\\Nowhere"), ERROR_FILE_NOT_FOUND);
  std::string exported;
  EXPECT_EQ(RegExport(Hive::CurrentUser, "Software\\Nowhere", exported), ERROR_FILE_NOT_FOUND);

  RegKey bad;
  // A line break in a key name is refused, since a header line in the file could not hold it.
  EXPECT_EQ(RegKey::Create(Hive::CurrentUser, "Software\\two\nlines", "", bad), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(bad.IsOpen());
  std::string deep;
  // 513 levels of "k\\": the trailing separator is dropped, leaving a path of 513 components,
  // which is one too many.
  for (int level = 0; level < 513; ++level) deep += "k\\";
  EXPECT_EQ(RegKey::Create(Hive::CurrentUser, deep, "", bad), ERROR_INVALID_PARAMETER);
  // substr(2) removes the first "k\\", leaving 512 levels, which is accepted.
  EXPECT_EQ(RegKey::Create(Hive::CurrentUser, deep.substr(2), "", bad), ERROR_SUCCESS);  // 512 levels
  // A single key name of 256 characters is too long, while 255 is accepted on the next line.
  EXPECT_EQ(RegKey::Create(Hive::CurrentUser, "Software\\" + std::string(256, 'n'), "", bad), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegKey::Create(Hive::CurrentUser, "Software\\" + std::string(255, 'n'), "", bad), ERROR_SUCCESS);

  key.Close();
  // After Close, reads and writes on the handle fail with ERROR_INVALID_HANDLE rather than
  // reopening the key.
  EXPECT_EQ(key.QueryString("text", text), ERROR_INVALID_HANDLE);
  EXPECT_EQ(key.SetDword("n", 1), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, AKeyDeletedByAnotherHandleIsReportedAndNotRevived) {
  RegKey key = MustCreate(Hive::CurrentUser, "Software\\Gone\\Child");
  ASSERT_EQ(key.SetDword("n", 1), ERROR_SUCCESS);
  // The tree is deleted through its parent, spelled in other letter case, while a handle to the
  // child is still open.
  ASSERT_EQ(RegDeleteTree(Hive::CurrentUser, "software\\gone"), ERROR_SUCCESS);

  DWORD n = 0;
  std::string text;
  std::vector<std::string> names;
  std::vector<std::pair<std::string, RegValue>> values;
  EXPECT_EQ(key.QueryDword("n", n), ERROR_KEY_DELETED);
  // Writes to the deleted key fail instead of recreating it, which the failed Open at the end
  // confirms.
  EXPECT_EQ(key.SetDword("n", 2), ERROR_KEY_DELETED);
  EXPECT_EQ(key.SetString("s", "x"), ERROR_KEY_DELETED);
  EXPECT_EQ(key.DeleteValue("n"), ERROR_KEY_DELETED);
  EXPECT_EQ(key.GetClass(text), ERROR_KEY_DELETED);
  EXPECT_EQ(key.EnumSubkeys(names), ERROR_KEY_DELETED);
  EXPECT_EQ(key.EnumValues(values), ERROR_KEY_DELETED);
  RegKey again;
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Gone", again), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, DeleteTreeTakesTheSubtreeOnly) {
  RegKey software = MustCreate(Hive::CurrentUser, "Software");
  ASSERT_EQ(software.SetDword("kept", 1), ERROR_SUCCESS);
  MustCreate(Hive::CurrentUser, "Software\\Attestra\\Attestra for Outlook\\Advanced").SetDword("LogXML", 1);
  MustCreate(Hive::CurrentUser, "Software\\AttestraOther").SetDword("n", 1);
  MustCreate(Hive::CurrentUser, "Software\\Zed");

  // Deletion matches whole path components without regard to case, so AttestraOther survives while
  // Attestra goes.
  ASSERT_EQ(RegDeleteTree(Hive::CurrentUser, "SOFTWARE\\attestra"), ERROR_SUCCESS);
  EXPECT_EQ(Subkeys(software), (std::vector<std::string>{"AttestraOther", "Zed"}));
  // Values of the parent key are left alone; only the subtree below the named key is removed.
  EXPECT_EQ(ValueNames(software), (std::vector<std::string>{"kept"}));
  std::string file = vlrtest::ReadFile(HiveFilePath(Hive::CurrentUser));
  EXPECT_EQ(file.find("Advanced"), std::string::npos) << file;
  EXPECT_EQ(file.find("LogXML"), std::string::npos) << file;

  // The empty path empties the hive; the root itself stays.
  ASSERT_EQ(RegDeleteTree(Hive::CurrentUser, ""), ERROR_SUCCESS);
  // The file is rewritten as just the header and blank line.
  EXPECT_EQ(vlrtest::ReadFile(HiveFilePath(Hive::CurrentUser)), kEmptyExport);
  RegKey root;
  // The hive root itself can still be opened after the hive was emptied.
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "", root), ERROR_SUCCESS);
}

TEST_F(Registry, DeleteValueKeepsTheOthersInOrder) {
  RegKey key = MustCreate(Hive::CurrentUser, "Software\\Values");
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(key.SetString(name, name), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("", "default"), ERROR_SUCCESS);
  // DeleteValue matches the name without regard to case, so "B" removes the value b.
  ASSERT_EQ(key.DeleteValue("B"), ERROR_SUCCESS);
  // The default value, named by the empty string, can be deleted like any other.
  ASSERT_EQ(key.DeleteValue(""), ERROR_SUCCESS);
  // The remaining values keep their order of creation.
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"a", "c"}));
}

TEST_F(Registry, TheDefaultValueIsNotAValueNamedAt) {
  RegKey key = MustCreate(Hive::ClassesRoot, ".htm");
  ASSERT_EQ(key.SetString("", "htmlfile"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("@", "at sign"), ERROR_SUCCESS);
  std::string text;
  EXPECT_EQ(key.QueryString("", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "htmlfile");
  EXPECT_EQ(key.QueryString("@", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "at sign");
  std::string exported;
  ASSERT_EQ(RegExport(Hive::ClassesRoot, ".htm", exported), ERROR_SUCCESS);
  // The default value is written as a bare @, while a value really named @ is quoted, so the two
  // never collide.
  EXPECT_EQ(exported, std::string(kEmptyExport) +
                          "[HKEY_CLASSES_ROOT\\.htm]\n@=\"htmlfile\"\n\"@\"=\"at sign\"\n\n");
}

TEST_F(Registry, ExportsAKeyWithItsSubtreeOrTheWholeHive) {
  std::string exported;
  ASSERT_EQ(RegExport(Hive::CurrentUser, "", exported), ERROR_SUCCESS);
  // Exporting a hive that has no file yet succeeds with the empty header.
  EXPECT_EQ(exported, kEmptyExport);  // no file yet

  MustCreate(Hive::CurrentUser, "Software\\Attestra", kGlobalClass).SetDword("n", 42);
  MustCreate(Hive::CurrentUser, "Software\\Attestra\\Sub").SetString("s", "x");
  MustCreate(Hive::CurrentUser, "Software\\Other").SetString("o", "y");
  MustCreate(Hive::ClassesRoot, "CLSID\\{0A1B2C3D-0000-4000-8000-00000000ABCD}\\InprocServer32")
      .SetString("", "/opt/vellora/libvlrAddin.so");

  ASSERT_EQ(RegExport(Hive::CurrentUser, "software\\attestra", exported), ERROR_SUCCESS);
  // The key's class appears as a ;Class= comment line after its header, and a dword is written as
  // eight lowercase hex digits: 42 becomes 0000002a.
  EXPECT_EQ(exported, std::string(kEmptyExport) +
                          "[HKEY_CURRENT_USER\\Software\\Attestra]\n"
                          ";Class=\"Application Global Data\"\n"
                          "\"n\"=dword:0000002a\n\n"
                          "[HKEY_CURRENT_USER\\Software\\Attestra\\Sub]\n"
                          "\"s\"=\"x\"\n\n");

  ASSERT_EQ(RegExport(Hive::CurrentUser, "", exported), ERROR_SUCCESS);
  // Exporting the whole hive yields exactly the bytes of its file.
  EXPECT_EQ(exported, vlrtest::ReadFile(HiveFilePath(Hive::CurrentUser)));

  ASSERT_EQ(RegExport(Hive::ClassesRoot, "", exported), ERROR_SUCCESS);
  // Parents made only on the way to a key get a header of their own with no values.
  EXPECT_EQ(exported, std::string(kEmptyExport) +
                          "[HKEY_CLASSES_ROOT\\CLSID]\n\n"
                          "[HKEY_CLASSES_ROOT\\CLSID\\{0A1B2C3D-0000-4000-8000-00000000ABCD}]\n\n"
                          "[HKEY_CLASSES_ROOT\\CLSID\\{0A1B2C3D-0000-4000-8000-00000000ABCD}\\InprocServer32]\n"
                          "@=\"/opt/vellora/libvlrAddin.so\"\n\n");

  // Values on the hive root itself get a header of their own.
  RegKey root;
  ASSERT_EQ(RegKey::Open(Hive::LocalMachine, "", root), ERROR_SUCCESS);
  ASSERT_EQ(root.SetDword("top", 1), ERROR_SUCCESS);
  ASSERT_EQ(RegExport(Hive::LocalMachine, "", exported), ERROR_SUCCESS);
  // A value on the root is written under a header naming only the hive.
  EXPECT_EQ(exported, std::string(kEmptyExport) + "[HKEY_LOCAL_MACHINE]\n\"top\"=dword:00000001\n\n");
}

TEST_F(Registry, EveryCallSeesTheFileAsItIsNow) {
  RegKey first = MustCreate(Hive::CurrentUser, "Software\\Shared");
  RegKey second;
  ASSERT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Shared", second), ERROR_SUCCESS);
  ASSERT_EQ(first.SetDword("n", 1), ERROR_SUCCESS);
  DWORD n = 0;
  // A second handle to the same key sees a value set through the first at once, since each call
  // reads the current file.
  EXPECT_EQ(second.QueryDword("n", n), ERROR_SUCCESS);
  EXPECT_EQ(n, 1u);

  // A person edits the file by hand.
  vlrtest::WriteFile(HiveFilePath(Hive::CurrentUser),
                     "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Shared]\n"
                     "\"n\"=dword:00000005\n");
  // The already open handle sees the edited data on its next call; the edit ends without the final
  // blank line, and it is still read.
  EXPECT_EQ(second.QueryDword("n", n), ERROR_SUCCESS);
  EXPECT_EQ(n, 5u);
}

// What the desktop's registry editor exports: UTF-16 with a byte order mark and CR LF line ends.
// It is read as it is, and written back as UTF-8 at the next change, with nothing lost.
TEST_F(Registry, ReadsAUtf16ExportAndRewritesItAsUtf8) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Attestra\\Attestra for Outlook]\r\n"
      "\"Host\"=\"127.0.0.1:8443\"\r\n\"Identity\"=\"Jos\u00e9 <jose@example.com>\"\r\n\"SSL\"=dword:00000000\r\n";
  // The same text is written once in each byte order so that both are read.
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "UTF-16LE" : "UTF-16BE");
    // The byte order mark tells the two encodings apart.
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t c : Utf8ToUtf16(text)) {
      const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
      // Each UTF-16 code unit becomes two bytes, low first for little-endian and high first for
      // big-endian.
      bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    vlrtest::WriteFile(HiveFilePath(Hive::CurrentUser), bytes);
    RegKey key;
    ASSERT_EQ(RegKey::Open(Hive::CurrentUser, kSettingsKey, key), ERROR_SUCCESS);
    std::string host, identity;
    DWORD ssl = 1;
    EXPECT_EQ(key.QueryString("Host", host), ERROR_SUCCESS);
    EXPECT_EQ(host, "127.0.0.1:8443");
    EXPECT_EQ(key.QueryString("Identity", identity), ERROR_SUCCESS);
    // The é is returned as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(identity, "Jos\xC3\xA9 <jose@example.com>");
    EXPECT_EQ(key.QueryDword("SSL", ssl), ERROR_SUCCESS);
    EXPECT_EQ(ssl, 0u);

    // This change makes the file get rewritten.
    ASSERT_EQ(key.SetString("MailboxName", "Ann"), ERROR_SUCCESS);
    const std::string after = vlrtest::ReadFile(HiveFilePath(Hive::CurrentUser));
    // The rewritten file starts with the header followed by a bare LF, so it is UTF-8 with Unix
    // line ends.
    EXPECT_EQ(after.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(after.find("\"Identity\"=\"Jos\xC3\xA9 <jose@example.com>\""), std::string::npos) << after;
    // A UTF-16 export is not counted as damaged, so no copy is kept aside.
    EXPECT_FALSE(std::filesystem::exists(HiveFilePath(Hive::CurrentUser) + ".bad"));
    EXPECT_EQ(key.QueryString("Host", host), ERROR_SUCCESS);
  }
}

TEST_F(Registry, ANameRepeatedInTheFileKeepsItsFirstPlaceAndLastData) {
  std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Repeat]\n";
  // 200 distinct values come first, so the repeated names below start at index 200.
  for (int i = 0; i < 200; ++i) text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
  // The repeats are a, B, A, b, c, a and v7: each first spelling keeps the place where it first
  // appeared, and the data of its last line wins.
  text += "\"a\"=\"1\"\n\"B\"=\"2\"\n\"A\"=\"3\"\n\"b\"=dword:00000004\n\"c\"=\"5\"\n\"a\"=\"6\"\n"
          "\"v7\"=dword:00000007\n";
  vlrtest::WriteFile(HiveFilePath(Hive::CurrentUser), text);
  RegKey key;
  ASSERT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Repeat", key), ERROR_SUCCESS);
  std::vector<std::pair<std::string, RegValue>> values;
  ASSERT_EQ(key.EnumValues(values), ERROR_SUCCESS);
  // 200 plus the three distinct names a, B and c gives 203.
  ASSERT_EQ(values.size(), 203u);
  EXPECT_EQ(values[7].first, "v7");
  // v7 stays at index 7 but takes the data 7 from its last line.
  EXPECT_EQ(values[7].second.number, 7u);
  struct Expected {
    const char* name;
    RegType type;
    const char* text;
    DWORD number;
  } expected[] = {{"a", RegType::String, "6", 0}, {"B", RegType::Dword, "", 4}, {"c", RegType::String, "5", 0}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& [name, value] = values[200 + i];
    EXPECT_EQ(name, expected[i].name);
    EXPECT_EQ(value.type, expected[i].type) << name;
    if (value.type == RegType::String) {
      EXPECT_EQ(value.text, expected[i].text) << name;
    } else {
      EXPECT_EQ(value.number, expected[i].number) << name;
    }
  }
}

TEST_F(Registry, UnchangedDataIsNotRewritten) {
  RegKey key = MustCreate(Hive::CurrentUser, kSettingsKey, kGlobalClass);
  ASSERT_EQ(key.SetDword("SSL", 1), ERROR_SUCCESS);
  const std::string hive = HiveFilePath(Hive::CurrentUser);
  // The inode taken after the first write is the reference.
  ino_t before = FileInode(hive);
  MustCreate(Hive::CurrentUser, kSettingsKey, kGlobalClass);
  ASSERT_EQ(key.SetDword("SSL", 1), ERROR_SUCCESS);
  // Creating the existing key with its class again and setting the same data leave the file
  // untouched.
  EXPECT_EQ(FileInode(hive), before);
  ASSERT_EQ(key.SetDword("SSL", 0), ERROR_SUCCESS);
  // Real changed data puts a new file in place of the old one, so the inode differs.
  EXPECT_NE(FileInode(hive), before);
}

// ---- hand-edited and damaged files ----

TEST_F(Registry, ReadsAHandEditedFileAndKeepsItsUnreadableLines) {
  // The hand-edited sample holds both readable lines and lines that cannot be read.
  const std::string edited = vlrtest::ReadFile(DataPath("registry_handedited.reg"));
  ASSERT_FALSE(edited.empty());
  const std::string hive = HiveFilePath(Hive::CurrentUser);
  vlrtest::WriteFile(hive, edited);

  RegKey key;
  ASSERT_EQ(RegKey::Open(Hive::CurrentUser, kSettingsKey, key), ERROR_SUCCESS);
  std::string text;
  DWORD number = 0;
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(key.QueryString("Host", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "hand.example");
  EXPECT_EQ(key.QueryDword("SSL", number), ERROR_SUCCESS);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(key.QueryDword("ReceiptType", number), ERROR_SUCCESS);  // "DWORD:3"
  EXPECT_EQ(number, 3u);
  EXPECT_EQ(key.QueryBinary("Credentials", bytes), ERROR_SUCCESS);  // continued over lines
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04, 0xab, 0xcd}));
  EXPECT_EQ(key.QueryString("Path", text), ERROR_SUCCESS);  // unknown escapes keep the backslash
  EXPECT_EQ(text, "C:\\Program Files\\Vellora");
  EXPECT_EQ(key.QueryString("Later", text), ERROR_SUCCESS);  // a repeated header adds to its key
  EXPECT_EQ(text, "second section");
  EXPECT_EQ(key.QueryString("Twice", text), ERROR_SUCCESS);  // the last one wins
  EXPECT_EQ(text, "new");
  // None of these names can be read from the sample, so each must report ERROR_FILE_NOT_FOUND.
  for (const char* skipped : {"Torn", "BadNumber", "LongNumber", "BadHex", "Expand", "Deleted", "Trailing", "Unquoted",
                              "InBroken", "AfterDelete", "OtherHive", "Orphan"})
    EXPECT_EQ(key.QueryString(skipped, text), ERROR_FILE_NOT_FOUND) << skipped;
  // The readable values appear in file order; Twice keeps its first place and Later follows, since
  // it came from the repeated header.
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"Host", "SSL", "ReceiptType", "Credentials", "Path", "Twice",
                                                       "Later"}));
  std::string keyClass;
  EXPECT_EQ(key.GetClass(keyClass), ERROR_SUCCESS);
  // The class comes from the sample file's class line.
  EXPECT_EQ(keyClass, kGlobalClass);

  // A header whose parents were never listed makes them.
  RegKey deep;
  // Only the deepest key has a header in the sample, yet it opens, and so does its parent.
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Implied\\Parents\\Deep", deep), ERROR_SUCCESS);
  RegKey implied;
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Implied", implied), ERROR_SUCCESS);

  // The first change rewrites the file cleanly and keeps the old one aside.
  ASSERT_EQ(key.SetDword("SSL", 1), ERROR_SUCCESS);
  // The original bytes are kept unchanged in the .bad copy, which is private like the hive.
  EXPECT_EQ(vlrtest::ReadFile(hive + ".bad"), edited);
  EXPECT_EQ(FileMode(hive + ".bad"), 0600u);
  // The rewritten file must match the stored expected export, so the unreadable lines are gone
  // from the hive itself.
  EXPECT_TRUE(vlrtest::MatchesExpectedFile(vlrtest::ReadFile(hive), VLR_TEST_DATA_DIR,
                                           "registry_handedited_rewritten.reg"));
  // A clean file needs no copy.
  std::remove((hive + ".bad").c_str());
  ASSERT_EQ(key.SetDword("SSL", 0), ERROR_SUCCESS);
  // The hive is clean now, so this change leaves no .bad copy.
  EXPECT_FALSE(FileExists(hive + ".bad"));
}

TEST_F(Registry, EveryCutOfAFileKeepsTheLinesBeforeTheCut) {
  const std::string full = vlrtest::ReadFile(DataPath("registry_written.reg"));
  ASSERT_FALSE(full.empty());
  const std::string hive = HiveFilePath(Hive::CurrentUser);
  // Every length from empty to the full file is tried, so a cut falls inside each line and each
  // escape.
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    std::string prefix = full.substr(0, cut);
    std::remove(hive.c_str());  // a fresh file each time: overwriting in place makes ext4 flush
    vlrtest::WriteFile(hive, prefix);
    std::string exported;
    // Even a cut file exports successfully.
    ASSERT_EQ(RegExport(Hive::CurrentUser, "", exported), ERROR_SUCCESS) << cut;
    // Every whole value line of the cut file, with its key header, is read as written.
    std::string header;
    std::size_t pos = 0;
    while (true) {
      // A line with no newline is the one cut off, and it is not checked.
      std::size_t end = prefix.find('\n', pos);
      if (end == std::string::npos) break;
      std::string line = prefix.substr(pos, end + 1 - pos);
      pos = end + 1;
      // header keeps its newline, so it is found only as a whole header line and not as the start
      // of a longer one.
      if (line[0] == '[') header = line;
      if (line[0] != '"' && line[0] != '@') continue;
      // Each whole value line must appear in the export after the header of its own key.
      std::size_t keyAt = exported.find(header);
      ASSERT_NE(keyAt, std::string::npos) << "cut " << cut << ": " << header;
      EXPECT_NE(exported.find(line, keyAt), std::string::npos) << "cut " << cut << ": " << line;
    }
  }
}

TEST_F(Registry, GarbageNeverBreaksReadingOrWriting) {
  const std::string hive = HiveFilePath(Hive::CurrentUser);
  // A fixed seed makes the random files the same on every run.
  std::mt19937 random(20261211);
  const std::string alphabet = "[]\"\\@=;:,\n\r\t abcdefx0123456789HKEY_CURRENT_USER\\Software\x00\xff\xc3"
                               "dword:hex:";
  std::vector<std::string> files = {
      std::string("\xff\xfeW\0i\0n\0d\0o\0w\0s\0", 16),  // a UTF-16 export
      "[",
      "]",
      "\"",
      "\"a\"=\"\\",
      "[HKEY_CURRENT_USER\\A]\n\"h\"=hex:01,\\",
      "[HKEY_CURRENT_USER\\A]\n\"h\"=hex:01,\\\n\\\n\\",
      "[HKEY_CURRENT_USER\\\\\\]\n@=dword:",
      std::string(100000, '['),
      std::string(100000, '\\'),
  };
  // A header nested far beyond any real key.
  std::string deep = "[HKEY_CURRENT_USER";
  // 200000 levels lie far beyond the limit of 512 that Create enforces.
  for (int level = 0; level < 200000; ++level) deep += "\\a";
  files.push_back(deep + "]\n\"v\"=\"x\"\n");
  // A key name of 300000 characters lies far beyond the 255 allowed.
  files.push_back("[HKEY_CURRENT_USER\\" + std::string(300000, 'n') + "]\n\"v\"=\"x\"\n");
  for (int i = 0; i < 60; ++i) {
    // Each random file holds up to 399 characters from the alphabet above.
    std::string text(random() % 400, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    files.push_back(text);
  }
  for (const std::string& text : files) {
    std::remove(hive.c_str());
    vlrtest::WriteFile(hive, text);
    std::string exported;
    // Whatever the file holds, exporting succeeds, and creating a key and writing a value still
    // work afterwards.
    ASSERT_EQ(RegExport(Hive::CurrentUser, "", exported), ERROR_SUCCESS);
    RegKey key;
    ASSERT_EQ(RegKey::Create(Hive::CurrentUser, "Software\\After", "", key), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("v", "ok"), ERROR_SUCCESS);
    std::string value;
    EXPECT_EQ(key.QueryString("v", value), ERROR_SUCCESS);
    EXPECT_EQ(value, "ok");
    // What was written reads back to itself.
    std::string written = vlrtest::ReadFile(hive);
    ASSERT_EQ(RegExport(Hive::CurrentUser, "", exported), ERROR_SUCCESS);
    // After a write, exporting the hive reproduces the file byte for byte, so what was written
    // parses back to itself.
    EXPECT_EQ(exported, written);
  }
}

// ---- several processes ----

namespace {

// Checks one snapshot of the racing hive line by line; returns the number of values or -1.
long CheckRaceSnapshot(const std::string& text) {
  const std::string start = std::string(kEmptyExport);
  // The compare fails first for text shorter than the header, so back() is never called on an
  // empty string.
  if (text.compare(0, start.size(), start) != 0 || text.back() != '\n') return -1;
  long values = 0;
  std::size_t pos = start.size();
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Blank lines and the two headers are the only other lines allowed.
    if (line.empty() || line == "[HKEY_CURRENT_USER\\Software]" || line == "[HKEY_CURRENT_USER\\Software\\Race]")
      continue;
    std::size_t eq = line.find("\"=");
    // Every other line must be a writer's value, a name starting with w followed by "=.
    if (line.compare(0, 2, "\"w") != 0 || eq == std::string::npos) return -1;
    std::string data = line.substr(eq + 2);
    // A dword is dword: followed by eight hex digits, 14 characters in all; writer 1, value 3
    // gives dword:000186a3 for 100003.
    bool number = data.size() == 14 && data.compare(0, 6, "dword:") == 0 &&
                  data.find_first_not_of("0123456789abcdef", 6) == std::string::npos;
    // A text must start with "text, end with a quote and contain no quote in between, so a line
    // cut midway is refused.
    bool text = data.size() > 7 && data.compare(0, 6, "\"text ") == 0 && data.back() == '"' &&
                data.find('"', 1) == data.size() - 1;
    if (!number && !text) return -1;
    ++values;
  }
  return values;
}

// Two writers give 1000 values in all.
constexpr int kValuesPerWriter = 500;

int RunRaceWriter(int writer) {
  RegKey key;
  // The child's exit codes tell a failed create (1) from a failed write (2).
  if (RegKey::Create(Hive::CurrentUser, "Software\\Race", "", key)) return 1;
  for (int i = 0; i < kValuesPerWriter; ++i) {
    std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
    // Even indices write strings and odd ones dwords: writer 0, index 4 writes "text 0/4", writer
    // 1, index 3 writes 100003.
    LONG err = i % 2 ? key.SetDword(name, static_cast<DWORD>(writer * 100000 + i))
                     : key.SetString(name, "text " + std::to_string(writer) + "/" + std::to_string(i));
    if (err) return 2;
  }
  return 0;
}

// Reads the hive until `stopFile` appears; on a bad snapshot leaves it in `badFile`.
int RunRaceReader(const std::string& stopFile, const std::string& badFile) {
  const std::string hive = HiveFilePath(Hive::CurrentUser);
  long seen = 0;
  while (true) {
    // The stop flag is read before the hive, so one full read always follows the writers' end
    // before the reader quits.
    bool last = FileExists(stopFile);
    if (FileExists(hive)) {
      std::string text = vlrtest::ReadFile(hive);
      long values = CheckRaceSnapshot(text);
      // seen starts at 0, so a torn snapshot (-1) always fails; a count of 40 after one of 41
      // would show a lost value.
      if (values < seen) {  // torn (-1) or lost values
        vlrtest::WriteFile(badFile, text);
        return 1;
      }
      seen = values;
    }
    if (last) return 0;
  }
}

pid_t Spawn(const std::function<int()>& body) {
  pid_t pid = ::fork();
  // _exit ends the child with the body's result without running the parent's exit handlers or test
  // teardown a second time.
  if (pid == 0) ::_exit(body());
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by a signal is reported as 128 plus the signal number, so it can never look
  // like success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST_F(Registry, ConcurrentWritersLoseNothingAndReadersNeverSeeAPart) {
  const std::string stopFile = home_.Root() + "/stop";
  const std::string badFile = home_.Root() + "/bad.reg";
  // Buffered output is flushed before forking so the children do not write it out a second time.
  fflush(nullptr);
  // The reader starts first so that it watches the file during the writes.
  pid_t reader = Spawn([&] { return RunRaceReader(stopFile, badFile); });
  pid_t writer0 = Spawn([] { return RunRaceWriter(0); });
  pid_t writer1 = Spawn([] { return RunRaceWriter(1); });
  ASSERT_GT(reader, 0);
  ASSERT_GT(writer0, 0);
  ASSERT_GT(writer1, 0);
  EXPECT_EQ(WaitFor(writer0), 0);
  EXPECT_EQ(WaitFor(writer1), 0);
  // The stop file is made only after both writers have exited.
  vlrtest::WriteFile(stopFile, "");
  EXPECT_EQ(WaitFor(reader), 0) << "bad snapshot:\n" << vlrtest::ReadFile(badFile);

  RegKey key;
  ASSERT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Race", key), ERROR_SUCCESS);
  std::vector<std::pair<std::string, RegValue>> values;
  ASSERT_EQ(key.EnumValues(values), ERROR_SUCCESS);
  // Both writers' 500 values are all present, so no write replaced the file with a state that
  // lacked the other writer's values.
  EXPECT_EQ(values.size(), 2u * kValuesPerWriter);
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kValuesPerWriter; ++i) {
      std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
      RegValue value;
      ASSERT_EQ(key.QueryValue(name, value), ERROR_SUCCESS) << name;
      if (i % 2) {
        EXPECT_EQ(value.type, RegType::Dword) << name;
        EXPECT_EQ(value.number, static_cast<DWORD>(writer * 100000 + i)) << name;
      } else {
        EXPECT_EQ(value.type, RegType::String) << name;
        EXPECT_EQ(value.text, "text " + std::to_string(writer) + "/" + std::to_string(i)) << name;
      }
    }
  }
  // The final file passes the same line check and holds all 1000 values.
  EXPECT_EQ(CheckRaceSnapshot(vlrtest::ReadFile(HiveFilePath(Hive::CurrentUser))), 2 * kValuesPerWriter);
  // No temporary file is left behind.
  EXPECT_EQ(vlrtest::FilesIn(home_.Home() + "/config"),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// ---- failures of the file system ----

TEST_F(Registry, AHiveThatCannotBeWrittenIsAccessDenied) {
  RegKey key = MustCreate(Hive::CurrentUser, "Software\\Locked");
  ASSERT_EQ(key.SetDword("n", 1), ERROR_SUCCESS);
  const std::string config = home_.Home() + "/config";
  const std::string hive = HiveFilePath(Hive::CurrentUser);

  // The lock cannot be taken: its place is held by a folder.
  ::unlink((hive + ".lock").c_str());
  // A folder at the lock's path makes taking the lock fail.
  ASSERT_TRUE(CreateDirectories(hive + ".lock"));
  // Writing, creating and deleting all need the lock, and each fails with ERROR_ACCESS_DENIED.
  EXPECT_EQ(key.SetDword("n", 2), ERROR_ACCESS_DENIED);
  RegKey created;
  EXPECT_EQ(RegKey::Create(Hive::CurrentUser, "Software\\New", "", created), ERROR_ACCESS_DENIED);
  // A failed create leaves the handle closed.
  EXPECT_FALSE(created.IsOpen());
  EXPECT_EQ(RegDeleteTree(Hive::CurrentUser, "Software\\Locked"), ERROR_ACCESS_DENIED);
  DWORD n = 0;
  EXPECT_EQ(key.QueryDword("n", n), ERROR_SUCCESS);  // reading needs no lock
  EXPECT_EQ(n, 1u);
  std::filesystem::remove(hive + ".lock");

  // The configuration folder is not writable (root may write anywhere, so only as a user).
  if (::geteuid() != 0) {
    // With the configuration folder read-only, no new hive file can be put in place of the old
    // one.
    ASSERT_EQ(::chmod(config.c_str(), 0500), 0);
    EXPECT_EQ(key.SetDword("n", 3), ERROR_ACCESS_DENIED);
    ::chmod(config.c_str(), 0700);
  }

  // The hive's place is held by a folder: the file cannot be read, so it must not be replaced.
  std::filesystem::remove(hive);
  ASSERT_TRUE(CreateDirectories(hive));
  // With a folder where the hive file should be, reads fail as well as writes, and the folder is
  // left where it was.
  EXPECT_EQ(key.SetDword("n", 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key.QueryDword("n", n), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DirectoryExists(hive));
  std::filesystem::remove(hive);

  std::vector<std::string> left = vlrtest::FilesIn(config);
  // Only the lock file remains: the hive was removed above, and no failed write left a file
  // behind.
  EXPECT_EQ(left, (std::vector<std::string>{"HKEY_CURRENT_USER.reg.lock"}));
}
