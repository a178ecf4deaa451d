// The vlr program's settings verbs, run as a whole process in a fresh home.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <dirent.h>
#include <sys/stat.h>
#include <functional>
#include <sstream>

#include "foundation/config.h"
#include "tests/support/testenv.h"

namespace {

// Each test starts the built vlr program as a whole process; VLR_BIN_DIR must be a string literal
// for this concatenation to compile.
const std::string kVlr = VLR_BIN_DIR "/vlr";

// Each test runs in a fresh home, so anything found in the hive, the cache or the temporary folder
// was written by that test's own runs.
class VlrConfigTest : public vlrtest::HomeTest {
 protected:
  // The arguments are appended unquoted after one blank, so callers quote anything with blanks or
  // backslashes themselves; out and err default to null for runs whose output is not looked at.
  int Vlr(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    return vlrtest::RunCommand(kVlr + " " + args, out, err);
  }
  // The current user's registry file is read as plain text; tests search it for key headers and
  // value lines.
  std::string Hive() { return vlrtest::ReadFile(home_.Home() + "/config/HKEY_CURRENT_USER.reg"); }
  // A folder of its own, registered as the add-in's: its vlrDefaults.xml is the one vlr reads.
  std::string Install(const std::string& name = "install") {
    // The trailing slash lets callers append "vlrDefaults.xml" or "libvlrAddin.so" directly to the
    // folder.
    const std::string folder = home_.Root() + "/" + name + "/";
    ::mkdir(folder.c_str(), 0700);
    // Writing the default value (@) of the add-in's InprocServer32 key points vlr at this folder;
    // calling Install again with another name moves the registration, which the cache test uses as
    // "another install".
    EXPECT_EQ(Vlr("reg add 'HKCR\\CLSID\\" + std::string(addin::kClassId) + "\\InprocServer32' @ --sz '" + folder +
                  "libvlrAddin.so'"),
              0);
    return folder;
  }
};

// The line of `vlr config list` for a setting, split into its three columns.
std::vector<std::string> Row(const std::string& listing, const std::string& name) {
  // The first two columns are split on whitespace and the rest of the line is the value with its
  // leading blanks stripped, so "SSL   built-in   1" gives {"SSL", "built-in", "1"}; no matching
  // row gives an empty vector.
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::istringstream cols(line);
    std::string n, source, value;
    cols >> n >> source;
    std::getline(cols, value);
    if (n == name) return {n, source, value.empty() ? "" : value.substr(value.find_first_not_of(' '))};
  }
  return {};
}

// A defaults file that cannot be read is said once, on standard error, and the built-in values
// apply; the listing still works.
TEST_F(VlrConfigTest, ABrokenDefaultsFileIsSaidOnce) {
  const std::string folder = Install();
  vlrtest::WriteFile(folder + "vlrDefaults.xml", "<vlrDefaults><FileTypes>pdf</FileTypes>");
  const std::string warning = "vlr: warning: The defaults file " + folder + "vlrDefaults.xml cannot be used";
  for (int run = 0; run < 2; ++run) {  // the next run says it again: only a usable file is cached
    std::string out, err;
    ASSERT_EQ(Vlr("config list", &out, &err), 0) << err;
    // Searching again from just past the first hit checks that the warning appears exactly once in
    // a single run.
    const auto first = err.find(warning);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(warning, first + 1), std::string::npos) << err;
    EXPECT_EQ(Row(out, "FileTypes"), (std::vector<std::string>{"FileTypes", "built-in",
                                                               "pdf,doc,docx,xls,ppt,html,htm,txt,jpg,png,gif"}));
  }
}

// What the defaults file gives is cached beside the settings: a later run reads it without
// loading the XML library (the larger part of a start-up), and a file that changed, a cache of
// another install's file or a damaged cache send vlr back to the file.
TEST_F(VlrConfigTest, TheDefaultsAreCachedUntilTheirFileChanges) {
  // The second folder holds a defaults file but is not registered until the "another install"
  // step.
  const std::string first = Install("install"), second = home_.Root() + "/other/";
  ::mkdir(second.c_str(), 0700);
  vlrtest::WriteFile(first + "vlrDefaults.xml", "<vlrDefaults><FileTypes>pdf</FileTypes></vlrDefaults>\n");
  vlrtest::WriteFile(second + "vlrDefaults.xml", "<vlrDefaults><FileTypes>doc</FileTypes></vlrDefaults>\n");
  const std::string cache = home_.Home() + "/config/vlrDefaults.cache";
  // before changes the files ahead of a run; parsed says whether that run must have loaded the XML
  // library.
  struct Step {
    const char* what;
    std::function<void()> before;
    const char* fileTypes;
    bool parsed;
  };
  // The steps run in order and each relies on the cache the previous run left: the damaged cache
  // keeps a plausible header and the right path but a broken last line, and must still be
  // replaced.
  const std::vector<Step> steps = {
      {"the first run", [] {}, "pdf", true},
      {"the next run", [] {}, "pdf", false},
      {"the file edited",
       [&] { vlrtest::WriteFile(first + "vlrDefaults.xml", "<vlrDefaults><FileTypes>pdf,txt</FileTypes></vlrDefaults>\n"); },
       "pdf,txt", true},
      {"the next run", [] {}, "pdf,txt", false},
      {"another install", [&] { Install("other"); }, "doc", true},
      {"the next run", [] {}, "doc", false},
      {"a damaged cache", [&] { vlrtest::WriteFile(cache, "vlrDefaults cache 1\n" + second + "vlrDefaults.xml\n1 2"); },
       "doc", true},
      {"the next run", [] {}, "doc", false},
  };
  for (const Step& step : steps) {
    step.before();
    std::string out, err;
    // LD_DEBUG=files makes the dynamic loader report every library it opens on standard error, so
    // finding libxml2.so.2 there shows that vlr parsed the file instead of using the cache.
    ASSERT_EQ(vlrtest::RunCommand("LD_DEBUG=files " + kVlr + " config list", &out, &err), 0) << step.what << err;
    EXPECT_EQ(Row(out, "FileTypes"), (std::vector<std::string>{"FileTypes", "vlrDefaults", step.fileTypes})) << step.what;
    EXPECT_EQ(err.find("file=libxml2.so.2") != std::string::npos, step.parsed) << step.what;
  }
  struct stat st {};
  // The cache must be private to the user, mode 0600.
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The loader looks for the system's libraries in the system's folders only: a library planted in
// the folder vlr is started from is never loaded in place of one.
TEST_F(VlrConfigTest, ALibraryPlantedInTheWorkingFolderIsNotLoaded) {
  const std::string folder = home_.Root() + "/downloads";
  ::mkdir(folder.c_str(), 0700);
  // Copies of one test library take the names of libraries that vlr or its dependencies load,
  // inside the folder vlr is started from.
  for (const char* planted : {"libsqlite3.so.0", "libxml2.so.2", "libstdc++.so.6", "libc.so.6"})
    vlrtest::WriteFile(folder + "/" + planted, vlrtest::ReadFile(PLANTED_LIBRARY));
  // The planted library is given this path through VLR_PLANTED_MARK; the test treats a file
  // appearing there as proof that a planted copy was loaded.
  const std::string mark = home_.Root() + "/loaded";
  std::string out, err;
  EXPECT_EQ(vlrtest::RunCommand("cd '" + folder + "' && VLR_PLANTED_MARK='" + mark + "' " + kVlr + " config list", &out,
                                &err),
            0)
      << err;
  // A FileTypes row shows that vlr ran normally with its usual libraries.
  EXPECT_FALSE(Row(out, "FileTypes").empty());
  struct stat st {};
  EXPECT_NE(::stat(mark.c_str(), &st), 0) << "a planted library was loaded";
}

TEST_F(VlrConfigTest, ListOfAFreshHomeShowsBuiltInValues) {
  std::string out;
  ASSERT_EQ(Vlr("config list", &out), 0);
  const struct {
    const char* name;
    const char* source;
    const char* value;
  } expected[] = {
      {"FileTypes", "built-in", "pdf,doc,docx,xls,ppt,html,htm,txt,jpg,png,gif"},
      {"SSL", "built-in", "1"},
      {"ReceiptType", "built-in", "3"},
      {"SyncDirection", "built-in", "2"},
      {"SigAttachSize", "built-in", "32768"},
      {"Host", "registry", "api.attestra.net"},  // written by the first read
      {"Advanced\\LogXML", "built-in", "0"},
  };
  for (const auto& e : expected) {
    auto row = Row(out, e.name);
    ASSERT_EQ(row.size(), 3u) << e.name << "\n" << out;
    EXPECT_EQ(row[1], e.source) << e.name;
    EXPECT_EQ(row[2], e.value) << e.name;
  }
  // Unlike the fixed values above, the blueprint folder depends on the test's home.
  EXPECT_EQ(Row(out, "BlueprintFolder")[2], home_.Home() + "/data/Attestra/Blueprints");
  ASSERT_EQ(Vlr("config list --json", &out), 0);
  // JSON escapes the backslash in Advanced\LogXML, which takes four backslashes in this C++
  // literal.
  EXPECT_NE(out.find("{\"name\":\"Advanced\\\\LogXML\",\"source\":\"built-in\",\"value\":\"0\"}"), std::string::npos)
      << out;
  // The JSON listing must begin with the Host entry, with the exact opening bracket and
  // indentation.
  EXPECT_EQ(out.rfind("[\n  {\"name\":\"Host\",", 0), 0u) << out;
}

TEST_F(VlrConfigTest, SetLandsInTheCurrentUserHiveAndGetReadsIt) {
  ASSERT_EQ(Vlr("config set SSL 0"), 0);
  ASSERT_EQ(Vlr("config set Host 127.0.0.1:8443"), 0);
  ASSERT_EQ(Vlr("config set FileTypes 'pdf,txt'"), 0);
  // The lower-case name is accepted, and the hex value 0x1 is stored as 1, which the get below
  // prints as "1".
  ASSERT_EQ(Vlr("config set syncdirection 0x1"), 0);  // names in any letter case
  const std::string hive = Hive();
  const auto key = hive.find("[HKEY_CURRENT_USER\\Software\\Attestra\\Attestra for Outlook]");
  ASSERT_NE(key, std::string::npos) << hive;
  // Each search starts at the key header, so a value with the same name under another key cannot
  // satisfy it; SSL is stored as a dword and the strings are quoted.
  EXPECT_NE(hive.find("\"SSL\"=dword:00000000", key), std::string::npos) << hive;
  EXPECT_NE(hive.find("\"Host\"=\"127.0.0.1:8443\"", key), std::string::npos);
  EXPECT_NE(hive.find("\"FileTypes\"=\"pdf,txt\"", key), std::string::npos);
  std::string out;
  ASSERT_EQ(Vlr("config get SyncDirection", &out), 0);
  EXPECT_EQ(out, "1\n");
  ASSERT_EQ(Vlr("config list", &out), 0);
  EXPECT_EQ(Row(out, "FileTypes")[1], "registry");
}

TEST_F(VlrConfigTest, BadInputIsAUsageError) {
  // Rejected input exits with 2; CmdBarTop is a known setting that has no value, so it exits with
  // 1 instead.
  struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"config get NoSuchSetting", 2, "unknown setting 'NoSuchSetting'"},
      {"config set NoSuchSetting 1", 2, "unknown setting"},
      {"config set SSL yes", 2, "takes an integer"},
      {"config set SSL 99999999999", 2, "takes an integer"},
      {"config set Credentials x", 2, "cannot be set here"},
      {"config set SSL", 2, "usage"},
      {"config", 2, "usage"},
      {"frobnicate", 2, "unknown verb"},
      {"config get CmdBarTop", 1, "not set"},
      {"config set Host https://api.example.test", 2, "without a scheme"},
      {"config set Host api.example.test/api", 2, "without a path"},
      {"config set Host api.example.test:99999", 2, "a number from 1 to 65535"},
      {"config set Host api.example.test:", 2, "a number from 1 to 65535"},
      {"config set Host ''", 2, "needs a name"},
      {"config set RequestTimeout -5", 2, "0 or more"},
  };
  // A status or a message that does not match is reported with the arguments that produced it.
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(Vlr(c.args, &out, &err), c.status) << c.args;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
  }
  std::string out;
  // --help is not an error: it exits with 0 and prints the usage on standard output.
  EXPECT_EQ(Vlr("config --help", &out), 0);
  EXPECT_NE(out.find("vlr config list"), std::string::npos);
}

TEST_F(VlrConfigTest, DiagnoseLeavesAWellFormedLogForEveryRun) {
  ASSERT_EQ(Vlr("config set Diagnose 1"), 0);
  // Diagnose is written under the Advanced subkey rather than beside the other settings.
  EXPECT_NE(Hive().find("[HKEY_CURRENT_USER\\Software\\Attestra\\Attestra for Outlook\\Advanced]"), std::string::npos);
  std::string err;
  ASSERT_EQ(Vlr("config get FileTypes", nullptr, &err), 0);
  ASSERT_EQ(Vlr("config list", nullptr, &err), 0);
  // The failing run counts too: a run that ends with a usage error must also leave a complete log.
  ASSERT_EQ(Vlr("config get NoSuch", nullptr, &err), 2);
  int logs = 0;
  DIR* d = opendir(home_.Tmp().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind("vlrDebug (", 0) != 0) continue;
    ++logs;
    const std::string path = home_.Tmp() + "/" + name;
    // XML_PARSE_NONET and XML_PARSE_NOERROR keep parsing off the network and quiet, so a malformed
    // log shows up only as a null document.
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR);
    EXPECT_NE(doc, nullptr) << path;
    if (doc) xmlFreeDoc(doc);
  }
  closedir(d);
  // Three runs after the set, so three logs are expected.
  EXPECT_EQ(logs, 3);
}

}  // namespace
