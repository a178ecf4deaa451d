// The broadcast directive: what it names comes back as it went in, whatever the texts and paths.
#include "operations/directive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "foundation/config.h"
#include "foundation/tempfile.h"
#include "platform/win/folders.h"
#include "tests/support/testenv.h"

namespace {

using DirectiveTest = vlrtest::HomeTest;

// Paths with blanks, an ampersand and angle brackets, a subject with markup and non-ASCII letters,
// and an empty category must all come back unchanged after Write and then Read.
TEST_F(DirectiveTest, EveryValueRoundTrips) {
  CBroadcastDirective written;
  const std::string folder = home_.Root() + "/with blanks & <odd> names";
  written.Head = folder + "/head.xml";
  written.Recips = folder + "/recips.xml";
  written.Tail = folder + "/tail.xml";
  written.Options = folder + "/options.xml";
  written.Templates = {{folder + "/t1 head", folder + "/t1 tail"}, {folder + "/t2 head", folder + "/t2 tail"}};
  written.MakeReceipt = 0;
  written.EntryID = "00000000ABCD";
  written.ReceiptCategory = "";
  written.ReceiptSubject = "Q&A <v2> für Zoë [Signer]";
  written.Endpoint = "CreateAndSendEnvelope";
  written.Credentials = folder + "/cred";
  const std::string path = home_.Root() + "/directive.xml";
  ASSERT_EQ(written.Write(path), S_OK);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The written directive has mode 0600: read and write for its owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An empty ReceiptCategory is still written, as an empty element followed by a newline.
  EXPECT_NE(vlrtest::ReadFile(path).find("<ReceiptCategory></ReceiptCategory>\n"), std::string::npos);

  CBroadcastDirective read;
  std::string problem;
  ASSERT_EQ(read.Read(path, problem), S_OK) << problem;
  EXPECT_EQ(read.Head, written.Head);
  EXPECT_EQ(read.Recips, written.Recips);
  EXPECT_EQ(read.Tail, written.Tail);
  EXPECT_EQ(read.Options, written.Options);
  ASSERT_EQ(read.Templates.size(), 2u);
  EXPECT_EQ(read.Templates[1].Tail, folder + "/t2 tail");
  EXPECT_EQ(read.MakeReceipt, 0);
  EXPECT_EQ(read.EntryID, written.EntryID);
  EXPECT_EQ(read.ReceiptCategory, "");
  EXPECT_EQ(read.ReceiptSubject, written.ReceiptSubject);
  EXPECT_EQ(read.Credentials, written.Credentials);
  // Files lists every path the directive names: the four pieces, then each template's head and
  // tail in order, then the credentials file.
  EXPECT_EQ(read.Files(), (std::vector<std::string>{written.Head, written.Recips, written.Tail, written.Options,
                                                     folder + "/t1 head", folder + "/t1 tail", folder + "/t2 head",
                                                     folder + "/t2 tail", written.Credentials}));
}

// Each case writes a broken file and expects Read to fail with a problem text containing the given
// words; values the writer would never produce are refused too.
TEST_F(DirectiveTest, WhatIsMissingOrWrongIsSaid) {
  struct Case {
    const char* text;
    const char* said;
  };
  const Case cases[] = {
      {"", "cannot be read"},
      {"<other/>", "is no broadcast directive"},
      {"<vlrBroadcast><Head>h</Head><Recips>r</Recips><Tail>t</Tail></vlrBroadcast>", "no Options piece"},
      {"<vlrBroadcast><Head>h</Head><Recips></Recips><Tail>t</Tail><Options>o</Options></vlrBroadcast>",
       "no Recips piece"},
      {"<vlrBroadcast><Head>h</Head><Recips>r</Recips><Tail>t</Tail><Options>o</Options>"
       "<Template><Head>x</Head></Template></vlrBroadcast>",
       "lacks its Head or Tail"},
      // Values the writer never writes: the file is not its own.
      {"<vlrBroadcast><Head>h</Head><Recips>r</Recips><Tail>t</Tail><Options>o</Options>"
       "<MakeReceipt>abc</MakeReceipt></vlrBroadcast>",
       "MakeReceipt is \"abc\", not 0 or 1"},
      {"<vlrBroadcast><Head>h</Head><Recips>r</Recips><Tail>t</Tail><Options>o</Options>"
       "<Endpoint>VoidEnvelope</Endpoint></vlrBroadcast>",
       "which a broadcast does not make"},
  };
  for (const Case& c : cases) {
    const std::string path = home_.Root() + "/bad.xml";
    vlrtest::WriteFile(path, c.text);
    CBroadcastDirective d;
    std::string problem;
    EXPECT_TRUE(FAILED(d.Read(path, problem))) << c.text;
    EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
  }
}

// Killed runs leave answers, saved documents and pieces; a directive still waiting for its agent
// keeps everything it names, and nothing else in the folder is touched.
TEST_F(DirectiveTest, TheSweepTakesOnlyOldLeftoversNoDirectiveNames) {
  namespace fs = std::filesystem;
  // Makes a temp file from the pattern and marks it kept, so only the sweep decides whether it
  // goes.
  const auto made = [](std::string_view pattern) {
    std::string path;
    EXPECT_EQ(MakeTempFile(pattern, path), ERROR_SUCCESS);
    KeepTempFile(path);
    return path;
  };
  // answer and strayPiece will be old files no directive names, while fresh keeps its current
  // time, so its age alone protects it.
  const std::string answer = made({}), strayPiece = made(".xml"), fresh = made({});
  CBroadcastDirective waiting;
  waiting.Head = made(".xml");
  waiting.Recips = made(".xml");
  waiting.Tail = made(".xml");
  waiting.Options = made(".xml");
  waiting.Credentials = made({});
  // The directive is itself a temp .xml, and its journal sits next to it with ".journal" appended
  // to the name.
  const std::string directive = made(".xml");
  ASSERT_EQ(waiting.Write(directive), S_OK);
  const std::string journal = directive + ".journal";
  vlrtest::WriteFile(journal, "sending 0\n");
  const std::string folder = win::TempFolder();
  // notOurs lies in the temp folder but was not made by MakeTempFile; outside lives elsewhere and
  // is reachable from the temp folder only through the symlink.
  const std::string notOurs = folder + "/receipt-env1.xml";
  vlrtest::WriteFile(notOurs, "<vlrReceipt/>");
  const std::string outside = home_.Root() + "/mine.pdf";
  vlrtest::WriteFile(outside, "%PDF-1.4");
  const std::string link = folder + "/ATgLINK.tmp";
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);

  // Back-dating by 48 hours makes each listed file old enough for the sweep; fresh and outside
  // keep their current times.
  const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const std::string& old : {answer, strayPiece, waiting.Head, waiting.Recips, waiting.Tail, waiting.Options,
                                 waiting.Credentials, directive, journal, notOurs})
    fs::last_write_time(old, twoDaysAgo);

  // Only the two unnamed old files go; the pieces survive because the directive naming them still
  // exists, the journal with them, and the link itself stays a link.
  SweepTempLeftovers();
  for (const std::string& gone : {answer, strayPiece}) EXPECT_FALSE(fs::exists(gone)) << gone;
  for (const std::string& kept : {fresh, waiting.Head, waiting.Recips, waiting.Tail, waiting.Options,
                                  waiting.Credentials, directive, journal, notOurs, outside})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(link));

  // Once the directive is gone, so are its pieces.
  fs::remove(directive);
  // With the directive gone, its old pieces and journal now count as leftovers; the check samples
  // Head, Credentials and the journal.
  SweepTempLeftovers();
  for (const std::string& gone : {waiting.Head, waiting.Credentials, journal}) EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_TRUE(fs::exists(fresh));
  // Removes the symlink, which both sweeps left in the temp folder.
  fs::remove(link);
}

}  // namespace
