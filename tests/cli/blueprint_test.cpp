// The vlr program's blueprint verbs, run as a whole process in a fresh home.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

const std::string kVlr = VLR_BIN_DIR "/vlr";

// A blueprint file as Save writes it, with `documents` named documents and `signers` signers.
std::string BlueprintText(const std::string& name, int documents, int signers) {
  // Declared ISO-8859-1, so the &#233; in the subject reaches output as é in UTF-8.
  std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><vlrBlueprint><Name>" +
                     name + "</Name>\n<Documents>";
  for (int i = 1; i <= documents; ++i)
    text += "<Document><Key>doc" + std::to_string(i) + ".pdf</Key>\n<Name>doc" +
            std::to_string(i) + ".pdf</Name>\n<Fields></Fields></Document>";
  // Positioning 2, an expiry of 10 days and the Custom syntax feed the text that show prints.
  text += "</Documents><Options><SendMode>0</SendMode>\n<Positioning>2</Positioning>\n"
          "<ExpiresIn>10</ExpiresIn>\n<Syntax>Custom</Syntax>\n</Options><Email><Subject>"
          "Q&amp;A for Jos&#233;</Subject>\n</Email><Signers>";
  // Each signer N gets role RoleN, label R and one anchor [RoleNSignHere], so a file has as many
  // anchors as signers.
  for (int i = 1; i <= signers; ++i)
    text += "<Signer><Name>Signer " + std::to_string(i) + "</Name>\n<Email>s" +
            std::to_string(i) + "@example.com</Email>\n<ID>" + std::to_string(i) +
            "</ID>\n<Role>Role" + std::to_string(i) +
            "</Role>\n<Mode>Signer</Mode>\n<AnchorLabel>R</AnchorLabel>\n<Anchors><Anchor>"
            "<Index>0</Index>\n<Text>[Role" + std::to_string(i) +
            "SignHere]</Text>\n</Anchor></Anchors></Signer>";
  return text + "</Signers></vlrBlueprint>";
}

class VlrBlueprintTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override {
    folder_ = home_.Root() + "/library";
    fs::create_directories(folder_);
    // The folder is set through vlr itself, quoted in case the path has spaces.
    ASSERT_EQ(Vlr("config set BlueprintFolder '" + folder_ + "'"), 0);
  }
  int Vlr(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    // out and err may be null when a test does not read them.
    return vlrtest::RunCommand(kVlr + " " + args, out, err);
  }
  void Put(const std::string& file, const std::string& text) {
    vlrtest::WriteFile(folder_ + "/" + file, text);
  }

  std::string folder_;
};

TEST_F(VlrBlueprintTest, HelpAndWrongUsage) {
  std::string out, err;
  EXPECT_EQ(Vlr("blueprint --help", &out), 0);
  EXPECT_NE(out.find("usage: vlr blueprint list"), std::string::npos);
  EXPECT_NE(out.find("BlueprintFolder"), std::string::npos);
  // No verb, an unknown verb, a missing or extra argument: each exits with 2 and prints usage on
  // stderr.
  for (const char* args : {"blueprint", "blueprint frobnicate", "blueprint show",
                           "blueprint check", "blueprint check a b", "blueprint list extra"}) {
    err.clear();
    EXPECT_EQ(Vlr(args, &out, &err), 2) << args;
    EXPECT_NE(err.find("usage:"), std::string::npos) << args;
  }
  EXPECT_EQ(Vlr("--help", &out), 0);
  EXPECT_NE(out.find("blueprint"), std::string::npos);
}

TEST_F(VlrBlueprintTest, ListShowsEveryBlueprintOfTheFolder) {
  std::string out;
  EXPECT_EQ(Vlr("blueprint list", &out), 0);
  // An empty folder lists nothing and still succeeds.
  EXPECT_EQ(out, "");

  Put("b.xml", BlueprintText("Bravo", 2, 0));
  Put("a.xml", BlueprintText("Alpha", 1, 3));
  Put("readme.txt", "not a blueprint");
  EXPECT_EQ(Vlr("blueprint list", &out), 0);
  // One line per blueprint file, name, document count and signer count separated by tabs.
  // readme.txt is not listed.
  EXPECT_EQ(out, "Alpha\t1\t3\nBravo\t2\t0\n");
}

TEST_F(VlrBlueprintTest, ListStopsAtAFileThatCannotBeRead) {
  Put("a.xml", BlueprintText("Alpha", 1, 1));
  // Cut to 120 characters, so b.xml is not well-formed XML.
  Put("b.xml", BlueprintText("Bravo", 1, 1).substr(0, 120));
  Put("c.xml", BlueprintText("Charlie", 1, 1));
  std::string out, err;
  EXPECT_EQ(Vlr("blueprint list", &out, &err), 1);
  // Alpha is printed, then the unreadable b.xml ends the listing with exit 1, and Charlie never
  // appears.
  EXPECT_EQ(out, "Alpha\t1\t1\n");
  EXPECT_NE(err.find(folder_ + "/b.xml: cannot be read"), std::string::npos) << err;
}

TEST_F(VlrBlueprintTest, ShowFindsABlueprintByNameOrPath) {
  Put("Deal.xml", BlueprintText("Deal", 2, 2));
  Put("other-file.xml", BlueprintText("Named Inside", 1, 0));
  std::string out, err;
  // "Deal" matches both the file name and the name inside it.
  ASSERT_EQ(Vlr("blueprint show Deal", &out), 0);
  // Positioning 2 is shown as "use the anchor tags below", and the entity in the subject as a
  // decoded character.
  for (const char* expected :
       {"Name:                Deal", "Subject:             Q&A for Jos\xC3\xA9",
        "Positioning:         use the anchor tags below", "Expires:             after 10 days",
        "Documents (2):", "  2. doc2.pdf", "Signers (2):", "  1. Signer 1 <s1@example.com>",
        "role Role2, Signer", "anchors (label R): SignHere \"[Role2SignHere]\""})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;

  // Found by the name inside the file, whatever the file is called.
  ASSERT_EQ(Vlr("blueprint show 'Named Inside'", &out), 0);  // the name in the file
  EXPECT_NE(out.find("File:                " + folder_ + "/other-file.xml"), std::string::npos);
  ASSERT_EQ(Vlr("blueprint show '" + folder_ + "/Deal.xml'", &out), 0);
  EXPECT_NE(out.find("Name:                Deal"), std::string::npos);

  // An unknown name exits with 1 and says which name failed.
  EXPECT_EQ(Vlr("blueprint show Missing", &out, &err), 1);
  EXPECT_NE(err.find("no blueprint named 'Missing'"), std::string::npos);
}

// --json gives scripts the records whole: names as they are (quoted), every setting by name.
TEST_F(VlrBlueprintTest, ListAndShowGiveJsonOnRequest) {
  Put("a.xml", BlueprintText("Alpha \"A\"", 1, 2));
  std::string out, err;
  ASSERT_EQ(Vlr("blueprint list --json", &out, &err), 0) << err;
  // The embedded quotes come out as \", and each blueprint is one object of the array.
  EXPECT_EQ(out, "[\n  {\"name\":\"Alpha \\\"A\\\"\",\"file\":\"" + folder_ +
                     "/a.xml\",\"documents\":1,\"signers\":2}\n]\n");
  ASSERT_EQ(Vlr("blueprint show --json '" + folder_ + "/a.xml'", &out, &err), 0) << err;
  for (const char* expected :
       {"{\"name\":\"Alpha \\\"A\\\"\"", "\"subject\":\"Q&A for Jos\xC3\xA9\"", "\"expires_after_days\":10",
        "\"documents\":[{\"name\":\"doc1.pdf\",\"source\":\"attachment\",\"key\":\"doc1.pdf\",\"fields\":[]}]",
        "{\"name\":\"Signer 2\",\"email\":\"s2@example.com\",\"role\":\"Role2\",\"type\":\"Signer\"",
        "\"anchors\":[{\"type\":\"SignHere\",\"text\":\"[Role2SignHere]\"}]"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  EXPECT_EQ(out.back(), '\n');
  // show --json prints its whole object on a single line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one object, one line";
}

// A name holding a terminal's control sequence (XML allows the one-character CSI) is shown,
// not obeyed.
TEST_F(VlrBlueprintTest, NamesFromAFileCannotDriveTheTerminal) {
  // &#155; puts the single character U+009B into the name.
  Put("a.xml", BlueprintText("Evil&#155;2J", 1, 1));
  std::string out;
  ASSERT_EQ(Vlr("blueprint list", &out), 0);
  EXPECT_EQ(out, "Evil\\u009B2J\t1\t1\n");
  ASSERT_EQ(Vlr("blueprint show '" + folder_ + "/a.xml'", &out), 0);
  // The character's UTF-8 bytes, C2 9B, must not appear in show's output either.
  EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
  EXPECT_NE(out.find("Name:                Evil\\u009B2J"), std::string::npos) << out;
}

TEST_F(VlrBlueprintTest, CheckTellsWhatAFileHoldsOrWhyItCannotBeRead) {
  const std::string good = home_.Root() + "/good.xml";
  vlrtest::WriteFile(good, BlueprintText("Good", 3, 2));
  std::string out, err;
  ASSERT_EQ(Vlr("blueprint check '" + good + "'", &out), 0);
  // Three documents and two signers with one anchor each; none embedded and no form fields.
  EXPECT_EQ(out, good + ": blueprint \"Good\": 3 documents (0 embedded, 0 form fields), "
                        "2 signers, 2 anchors\n");

  // Each broken file must exit with 1 and give "<path>: cannot be read" followed by its own
  // reason.
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"truncated", BlueprintText("Cut", 2, 2).substr(0, 200), "cannot be read"},
      {"not XML", "hello", "cannot be read"},
      {"empty", "", "cannot be read"},
      {"another kind of file", "<vlrReceipt><Name>x</Name></vlrReceipt>", "no vlrBlueprint element"},
      {"with entities", "<!DOCTYPE vlrBlueprint [<!ENTITY e \"x\">]><vlrBlueprint/>",
       "cannot be read"},
  };
  const std::string broken = home_.Root() + "/broken.xml";
  for (const auto& c : cases) {
    vlrtest::WriteFile(broken, c.text);
    err.clear();
    EXPECT_EQ(Vlr("blueprint check '" + broken + "'", &out, &err), 1) << c.what;
    EXPECT_NE(err.find(broken + ": cannot be read"), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
  }
  // A file that does not exist also exits with 1.
  EXPECT_EQ(Vlr("blueprint check '" + home_.Root() + "/missing.xml'", &out, &err), 1);
}

}  // namespace
