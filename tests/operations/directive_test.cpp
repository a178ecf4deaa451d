// The broadcast directive: what it names comes back as it went in, whatever the texts and paths.
#include "operations/directive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/config.h"
#include "tests/support/testenv.h"

namespace {

using DirectiveTest = vlrtest::HomeTest;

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
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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
  EXPECT_EQ(read.Files(), (std::vector<std::string>{written.Head, written.Recips, written.Tail, written.Options,
                                                     folder + "/t1 head", folder + "/t1 tail", folder + "/t2 head",
                                                     folder + "/t2 tail", written.Credentials}));
}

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

}  // namespace
