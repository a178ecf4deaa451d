// What vlr says to a person who mistypes: one line for the mistake, the verb's usage line and
// where the rest is (never a page of help), "did you mean" for a near verb, and the forms people
// expect (--opt=value, vlr help VERB, --version).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testenv.h"

namespace {

// Each test runs the built vlr from VLR_BIN_DIR as a child process through Vlr, which returns the
// exit status, standard output and standard error together in a Ran, and no simulator is started.
// Mistakes are checked by comparing standard error whole, line by line, and by expecting empty
// standard output. Help and version are checked as prefixes of standard output. JSON output is
// checked by finding exact escaped fragments. The --status=declined check depends on there being
// no mailbox profile, so the error that comes back shows that the option itself was taken.
struct Ran {
  int status;
  std::string out, err;
};

// args is appended as text, so the quoting inside it is left to how RunCommand runs the line.
Ran Vlr(const std::string& args) {
  Ran r;
  r.status = vlrtest::RunCommand(std::string(VLR_BIN_DIR) + "/vlr " + args, &r.out, &r.err);
  return r;
}

using UsageTest = vlrtest::HomeTest;

TEST_F(UsageTest, AMistakeIsOneLineThenTheUsageAndWhereTheRestIs) {
  const struct {
    const char* args;
    int status;
    // Compared with vlrtest::Lines of the whole standard error, so an extra or missing line fails
    // just as a wrong word does.
    std::vector<std::string> lines;  // standard error, whole
  } cases[] = {
      {"sned", 2, {"vlr: unknown verb 'sned'; did you mean 'send'?", "Run 'vlr --help' for the verbs."}},
      {"frobnicate", 2, {"vlr: unknown verb 'frobnicate'", "Run 'vlr --help' for the verbs."}},
      {"status --jsn", 2,
       {"vlr status: unexpected argument '--jsn'; did you mean '--json'?",
        "usage: vlr status [--json] [--email EMAIL --password PASSWORD] ENVELOPEID",
        "Run 'vlr status --help' for more."}},
      {"envelopes --stauts declined", 2,
       {"vlr envelopes: unexpected argument '--stauts'; did you mean '--status'?",
        "usage: vlr envelopes [--refresh] [--status WORD] [--since YYYY-MM-DD] [--json]",
        "Run 'vlr envelopes --help' for more."}},
      {"envelopes --since=tomorrow", 2,
       {"vlr envelopes: --since takes a day as YYYY-MM-DD, not 'tomorrow'",
        "usage: vlr envelopes [--refresh] [--status WORD] [--since YYYY-MM-DD] [--json]",
        "Run 'vlr envelopes --help' for more."}},
      {"receipts sync --watch --interval 0", 2,
       {"vlr receipts: --interval takes whole seconds from 1 to 86400, not '0'",
        "usage: vlr receipts import",
        "       vlr receipts sync [FOLDER] [--all | --item ENTRYID...] [--watch [--interval S]]",
        "                         [--email EMAIL --password PASSWORD]",
        "Run 'vlr receipts --help' for more."}},
      {"receipts sync --interval=30", 2,
       {"vlr receipts: --interval goes with --watch",
        "usage: vlr receipts import",
        "       vlr receipts sync [FOLDER] [--all | --item ENTRYID...] [--watch [--interval S]]",
        "                         [--email EMAIL --password PASSWORD]",
        "Run 'vlr receipts --help' for more."}},
  };
  // SCOPED_TRACE tags every failure with the arguments; a mistake must leave standard output
  // empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran r = Vlr(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(vlrtest::Lines(r.err), c.lines);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(UsageTest, TheFormsPeopleExpect) {
  Ran r = Vlr("--version");
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 only matches at the start, so this is a prefix test.
  EXPECT_EQ(r.out.rfind("vlr 1.", 0), 0u) << r.out;
  r = Vlr("help envelopes");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: vlr envelopes", 0), 0u) << r.out;
  // --help anywhere on the line wins, whatever else the line holds.
  for (const char* line : {"send --to 'Bob <bob@x.test>' nosuch.pdf --help", "status --json --help",
                           "mail show 0001 --help", "envelopes --since=bad -h"}) {
    r = Vlr(line);
    EXPECT_EQ(r.status, 0) << line << ": " << r.err;
    // The expected usage is for the line's first word, e.g. "send --to ..." gives "usage: vlr
    // send"; the bad date and the missing file are not reported because help wins.
    EXPECT_EQ(r.out.rfind("usage: vlr " + std::string(line).substr(0, std::string(line).find(' ')), 0), 0u) << line;
  }
  // Help for "reg add" comes back for the two-word sub-command, even with its arguments present.
  r = Vlr("reg add HKCU\\X n --help");
  EXPECT_EQ(r.out.rfind("usage: vlr reg add", 0), 0u) << "a sub-command's own help: " << r.out;
  // The misspelt --emial draws no "did you mean" here, because --help takes the line first.
  r = Vlr("contacts sync --emial x --help");
  EXPECT_EQ(r.out.rfind("usage: vlr contacts sync", 0), 0u) << r.out;
  // -v: the diagnostic log of this run, said where it is.
  r = Vlr("config get Host -v");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("vlr: the log of this run: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Comment: "), std::string::npos) << "echoed as it is written: " << r.err;
  // --opt=value is --opt value.
  r = Vlr("envelopes --status=declined");
  EXPECT_NE(r.err.find("no such profile"), std::string::npos) << "the option was taken, the mailbox is what is missing: " << r.err;
}

TEST_F(UsageTest, VerbsThatPrintRecordsPrintThemAsJsonOnRequest) {
  // The double quotes in the name must come out escaped as \" in the JSON.
  ASSERT_EQ(Vlr("contacts add 'Bo \"B\" Berg' bo@x.test").status, 0);
  Ran r = Vlr("contacts list --json");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"name\":\"Bo \\\"B\\\" Berg\",\"email\":\"bo@x.test\""), std::string::npos) << r.out;
  // The contact also shows up in the Contacts mail folder with its name as the subject, escaped
  // the same way.
  r = Vlr("mail list Contacts --json");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"subject\":\"Bo \\\"B\\\" Berg\""), std::string::npos) << r.out;
  r = Vlr("mail list Drafts --json");
  // An empty folder prints an empty JSON array followed by a newline.
  EXPECT_EQ(r.out, "[]\n");
  // The order matters: the directory is enabled before the user is added, and the user exists
  // before the list that names eve.
  ASSERT_EQ(Vlr("directory enable Acme").status, 0);
  ASSERT_EQ(Vlr("directory add-user 'Eve Exchange' eve --smtp eve@acme.test").status, 0);
  ASSERT_EQ(Vlr("directory add-list Sales sales eve").status, 0);
  r = Vlr("directory list --json");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"alias\":\"eve\",\"name\":\"Eve Exchange\",\"kind\":\"user\",\"email\":\"eve@acme.test\","
                       "\"address\":\"/o=Acme/"),
            std::string::npos)
      << r.out;
  // A list is expected to have kind "list" and an empty email.
  EXPECT_NE(r.out.find("{\"alias\":\"sales\",\"name\":\"Sales\",\"kind\":\"list\",\"email\":\"\""), std::string::npos)
      << r.out;
}

}  // namespace
