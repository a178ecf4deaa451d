/*
 * Checks how text is turned into XML and where it is written. XmlEscape maps any byte string to
 * 7-bit text of references, and MarkupSafe keeps valid UTF-8 while making the text well-formed.
 * CXMLIO appends elements to an in-memory buffer, or to a private temporary file once OpenFile
 * succeeds. CXMLElem owns a temporary file that receives text and survives the element, and it can
 * also decode a Base64 file into a new temporary file. Results are compared with fixed strings
 * and, where it matters, with what CXMLDoc parses back. File tests run under HomeTest, so every
 * temporary file is expected under home_.Tmp().
 */
#include "foundation/xmlio.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/xmldoc.h"
#include "tests/support/testenv.h"

namespace {

// Returns everything after the last slash; for a path with no slash, npos + 1 wraps to 0 and the
// whole path comes back.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Returns only the permission bits, and 0 when stat fails, so a missing file shows up as a
// mismatch against 0600 rather than as a crash.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// ---- XmlEscape ---------------------------------------------------------------------------

struct EscapeCase {
  // Label streamed with each failed expectation, so a broken row names its own rule.
  const char* what;
  std::string in;
  std::string out;
};

TEST(XmlEscapeTest, Cases) {
  // Invalid UTF-8 costs one &#65533; per byte: a two-byte overlong form gives two, an encoded
  // surrogate gives three, a cut-off tail "\xE2\x82" gives two. A sequence broken by an ASCII byte
  // keeps that byte, so "\xC3" "A" gives "&#65533;A". A sequence that is no XML character yields
  // nothing, and bytes 145 and 146 on their own become &#39;.
  const EscapeCase cases[] = {
      {"ampersand between letters", "a&b", "a&amp;b"},
      {"less-than", "<", "&lt;"},
      {"markup", "\"x\" > 'y'", "&quot;x&quot; &gt; &#39;y&#39;"},
      {"hyphen", "-", "&#45;"},
      {"quote byte 146 of the Windows code page", "it\x92s", "it&#39;s"},
      {"quote byte 145", "\x91q", "&#39;q"},
      {"lone byte 233 is not UTF-8", "caf\xE9", "caf&#65533;"},
      {"kept as they are", "Hello World. 0123456789 AZaz", "Hello World. 0123456789 AZaz"},
      {"a carriage return is a reference", "a\r\nb\n", "a&#13;\nb\n"},
      {"tab", "a\tb", "a&#9;b"},
      {"control bytes dropped", std::string("a\x01\x08\x0B\x0C\x1F", 6) + std::string(1, '\0') + "b",
       "ab"},
      {"DEL", "\x7F", "&#127;"},
      {"semicolon", "a;b", "a&#59;b"},
      {"punctuation", "!#$%()*+,/:=?@[\\]^_`{|}~",
       "&#33;&#35;&#36;&#37;&#40;&#41;&#42;&#43;&#44;&#47;&#58;&#61;&#63;&#64;&#91;&#92;&#93;"
       "&#94;&#95;&#96;&#123;&#124;&#125;&#126;"},
      // Text above 127 is UTF-8 and becomes references of its code points.
      {"accented name", "Jos\xC3\xA9", "Jos&#233;"},
      {"euro sign", "\xE2\x82\xAC", "&#8364;"},
      {"typographic quotes", "\xE2\x80\x98hi\xE2\x80\x99", "&#39;hi&#39;"},
      {"outside the basic plane", "\xF0\x9F\x98\x80", "&#128512;"},
      {"C1 control as UTF-8", "\xC2\x92", "&#146;"},
      {"sequence cut off at the end", "ok\xE2\x82", "ok&#65533;&#65533;"},
      {"overlong form", "\xC0\xAF", "&#65533;&#65533;"},
      {"encoded surrogate", "\xED\xA0\x80", "&#65533;&#65533;&#65533;"},
      {"not an XML character", "\xEF\xBF\xBE", ""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "&#65533;&#65533;&#65533;&#65533;"},
      {"broken sequence keeps what follows", "\xC3" "A", "&#65533;A"},
      {"what the issue saw vanish", "bad\xff\xc3(", "bad&#65533;&#65533;&#40;"},
      {"empty", "", ""},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(XmlEscape(c.in), c.out) << c.what;
}

// The 7-bit part of the table, row by row.
TEST(XmlEscapeTest, SevenBitTable) {
  // Kept as they are: newline, space, period, digits and letters, 3 + 10 + 26 + 26 = 65 values.
  std::vector<int> kept = {10, 32, 46};
  for (int c = 48; c <= 57; ++c) kept.push_back(c);
  for (int c = 65; c <= 90; ++c) kept.push_back(c);
  for (int c = 97; c <= 122; ++c) kept.push_back(c);
  // Written as &#N;: tab, the listed punctuation, 39 to 45, 91 to 96 and 123 to 127, 11 + 7 + 6 +
  // 5 = 29 values.
  std::vector<int> numeric = {9, 33, 35, 36, 37, 47, 58, 59, 61, 63, 64};
  for (int c = 39; c <= 45; ++c) numeric.push_back(c);
  for (int c = 91; c <= 96; ++c) numeric.push_back(c);
  for (int c = 123; c <= 127; ++c) numeric.push_back(c);
  // Dropped: 0 to 8, vertical tab, form feed and 14 to 31, 2 + 9 + 18 = 29 values; carriage return
  // is absent here because it is written as a reference.
  std::vector<int> dropped = {11, 12};
  for (int c = 0; c <= 8; ++c) dropped.push_back(c);
  for (int c = 14; c <= 31; ++c) dropped.push_back(c);
  const std::pair<int, const char*> named[] = {
      {13, "&#13;"}, {34, "&quot;"}, {38, "&amp;"}, {60, "&lt;"}, {62, "&gt;"}};

  std::set<int> covered;
  for (int c : kept) {
    EXPECT_EQ(XmlEscape(std::string(1, static_cast<char>(c))), std::string(1, static_cast<char>(c)))
        << c;
    covered.insert(c);
  }
  for (int c : numeric) {
    EXPECT_EQ(XmlEscape(std::string(1, static_cast<char>(c))), "&#" + std::to_string(c) + ";") << c;
    covered.insert(c);
  }
  for (int c : dropped) {
    EXPECT_EQ(XmlEscape(std::string(1, static_cast<char>(c))), "") << c;
    covered.insert(c);
  }
  for (auto [c, entity] : named) {
    EXPECT_EQ(XmlEscape(std::string(1, static_cast<char>(c))), entity) << c;
    covered.insert(c);
  }
  // 65 + 29 + 29 + 5 named = 128 entries, so a set of size 128 proves the four lists overlap
  // nowhere and together cover every 7-bit value.
  EXPECT_EQ(covered.size(), 128u);
}

// Each byte is escaped alone and then all 256 are escaped as one string, where adjacent high bytes
// could form sequences; both outputs must stay below 128.
TEST(XmlEscapeTest, OutputIsSevenBitForEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) {
    const std::string one = XmlEscape(std::string(1, static_cast<char>(c)));
    for (char ch : one) {
      EXPECT_LT(static_cast<unsigned char>(ch), 128) << c;
    }
    if (c >= 128 && c != 145 && c != 146) {
      EXPECT_EQ(one, "&#65533;") << c;  // a lone high byte is no UTF-8: a replacement character
    }
    all += static_cast<char>(c);
  }
  for (char ch : XmlEscape(all)) {
    EXPECT_LT(static_cast<unsigned char>(ch), 128);
  }
}

// What the escaping writes, a parser reads back as the original text.
TEST(XmlEscapeTest, ParserReadsTheTextBack) {
  // A literal "]]>", a literal "&amp;", a tab and a CRLF must all survive a parse. A raw carriage
  // return would be normalised away by the parser's line-end handling, which is why it is written
  // as &#13;.
  const std::string texts[] = {
      "P@ss&w0rd<>\"';:!",
      "Ren\xC3\xA9\x65 M\xC3\xBCller \xE2\x82\xAC 100 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
      "tab\there\r\nnew line",
      "a]]>b &amp; c",
  };
  for (const std::string& text : texts) {
    CXMLDoc doc;
    ASSERT_EQ(doc.LoadString("<v>" + XmlEscape(text) + "</v>"), S_OK) << text;
    std::string back;
    ASSERT_EQ(doc.GetSingleNodeValue("/v", back), S_OK);
    EXPECT_EQ(back, text);
  }
}

// The text kept as it is: well-formed whatever the bytes, and read back as written (invalid
// bytes as U+FFFD, forbidden control bytes gone).
TEST(MarkupSafeTest, KeepsTheTextAndMakesItWellFormed) {
  // Markup gets named entities and valid UTF-8 passes through unchanged. Invalid bytes become the
  // replacement character in UTF-8 form, one per byte, while byte 146 is mapped to a UTF-8
  // sequence rather than replaced.
  const EscapeCase cases[] = {
      {"plain", "Contract 2024-05.pdf", "Contract 2024-05.pdf"},
      {"markup", "Terms & Conditions <v2>.pdf", "Terms &amp; Conditions &lt;v2&gt;.pdf"},
      {"UTF-8 stays UTF-8", "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a Latin-1 byte", "sign\xe9.pdf", "sign\xEF\xBF\xBD.pdf"},
      {"what the issue saw vanish", "bad\xff\xc3(", "bad\xEF\xBF\xBD\xEF\xBF\xBD("},
      {"quote byte 146", "it\x92s", "it\xE2\x80\x99s"},
      {"control bytes", std::string("a\x01\x1F", 3) + std::string(1, '\0') + "b\tc", "ab\tc"},
      {"carriage return", "a\r\nb", "a&#13;\nb"},
      {"not an XML character", "x\xEF\xBF\xBEy", "xy"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(MarkupSafe(c.in), c.out) << c.what;
    CXMLDoc doc;
    // Beyond the exact text, every result must also load as the content of an element.
    ASSERT_EQ(doc.LoadString("<v>" + MarkupSafe(c.in) + "</v>"), S_OK) << c.what;
  }
}

// ---- CXMLIO ------------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  const char* value;
  // When true, an empty value writes nothing at all instead of an empty element.
  bool omitWhenEmpty;
  // When true, the value goes through escaping; when false, it is copied verbatim, markup
  // included.
  bool escape;
  HRESULT hr;
  const char* written;
};

TEST(XmlIoTest, WriteElementRules) {
  // A named element is written as <name>value</name> plus a newline. An empty name writes the bare
  // value with no newline. An empty name and an empty value together give E_INVALIDARG and write
  // nothing, whichever flags are set.
  const WriteCase cases[] = {
      {"Subject", "Hello", false, false, S_OK, "<Subject>Hello</Subject>\n"},
      {"Subject", "a&b", false, true, S_OK, "<Subject>a&amp;b</Subject>\n"},
      {"Subject", "a&b", false, false, S_OK, "<Subject>a&b</Subject>\n"},
      {"Subject", "", false, false, S_OK, "<Subject></Subject>\n"},
      {"Subject", "", false, true, S_OK, "<Subject></Subject>\n"},
      {"Subject", "", true, false, S_OK, ""},
      {"", "<Tabs>", false, false, S_OK, "<Tabs>"},
      {"", "a&b", true, true, S_OK, "a&amp;b"},
      {"", "", false, false, E_INVALIDARG, ""},
      {"", "", true, true, E_INVALIDARG, ""},
  };
  for (const WriteCase& c : cases) {
    CXMLIO io;
    // The "[" already buffered shows that writes append to the buffer, and that an omitted or
    // refused write leaves it untouched.
    io.WriteRaw("[");
    EXPECT_EQ(io.WriteElement(c.name, c.value, c.omitWhenEmpty, c.escape), c.hr) << c.name << c.value;
    EXPECT_EQ(io.Text(), std::string("[") + c.written) << c.name << "|" << c.value;
  }
}

class XmlIoFileTest : public vlrtest::HomeTest {};

TEST_F(XmlIoFileTest, WritesToTheOpenFileInsteadOfTheBuffer) {
  CXMLIO io;
  // An extension-only pattern gives an ATg-prefixed name ending in ".xml", created with mode 0600.
  ASSERT_EQ(io.OpenFile(".xml"), S_OK);
  ASSERT_TRUE(io.IsFileOpen());
  const std::string path = io.FilePath();
  EXPECT_EQ(path.rfind(home_.Tmp() + "/ATg", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".xml");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(io.WriteElement("Name", "R&D", false, true), S_OK);
  EXPECT_EQ(io.WriteElement("Empty", "", true, false), S_OK);
  EXPECT_EQ(io.WriteElement("", "<Raw/>", false, false), S_OK);
  // While a file is open, writes go to it and the buffer stays empty.
  EXPECT_EQ(io.Text(), "");
  ASSERT_EQ(io.CloseFile(), S_OK);
  // The omitted empty element leaves no trace, and the raw value carries no trailing newline.
  EXPECT_EQ(vlrtest::ReadFile(path), "<Name>R&amp;D</Name>\n<Raw/>");
  EXPECT_EQ(io.FilePath(), path);  // closing keeps the path

  // Reset forgets the file without deleting it, and empties the buffer.
  io.WriteRaw("buffered");
  EXPECT_EQ(io.Text(), "buffered");
  io.Reset();
  EXPECT_EQ(io.Text(), "");
  EXPECT_EQ(io.FilePath(), "");
  EXPECT_TRUE(vlrtest::ReadFile(path).size() > 0);
}

TEST_F(XmlIoFileTest, PatternsNameTheFile) {
  CXMLIO plain, formatted;
  ASSERT_EQ(plain.OpenFile(""), S_OK);
  EXPECT_EQ(plain.FilePath().substr(plain.FilePath().size() - 4), ".tmp");
  // The "%s" in the pattern is replaced by the generated ATg name, so the result reads "Request
  // ATg….xml" with no ".tmp".
  ASSERT_EQ(formatted.OpenFile("Request %s.xml"), S_OK);
  const std::string name = BaseName(formatted.FilePath());
  EXPECT_EQ(name.rfind("Request ATg", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".xml");
  // Reset closes the file: what was written is on disk afterwards.
  formatted.WriteElement("A", "1", false, false);
  const std::string path = formatted.FilePath();
  // Reset closes the file, so the element written just before is flushed to disk.
  formatted.Reset();
  EXPECT_EQ(vlrtest::ReadFile(path), "<A>1</A>\n");
}

TEST_F(XmlIoFileTest, OpenFailsWithoutATemporaryFolder) {
  // Pointing TMPDIR at a folder that does not exist makes both CXMLIO and CXMLElem fail to create
  // a file, and both then report having none.
  setenv("TMPDIR", (home_.Root() + "/no/such/folder").c_str(), 1);
  CXMLIO io;
  EXPECT_TRUE(FAILED(io.OpenFile(".xml")));
  EXPECT_FALSE(io.IsFileOpen());
  CXMLElem elem;
  EXPECT_EQ(elem.OpenTempFile(), E_FAIL);
  EXPECT_FALSE(elem.HasTempFile());
}

// A write the disk refuses is reported, not lost silently.
TEST_F(XmlIoFileTest, FailedWriteIsReported) {
  CXMLIO io;
  ASSERT_EQ(io.OpenFile(".xml"), S_OK);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, writing past the lowered 1024-byte size limit fails with an error
  // instead of killing the test process.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(256 * 1024, 'x');
  const HRESULT write = io.WriteElement("Big", big, false, false);
  const HRESULT close = io.CloseFile();
  // The limit and the handler are restored before any check runs, so the rest of the run writes
  // normally.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(write, E_FAIL);
  EXPECT_EQ(close, E_FAIL);  // the file stays marked as incomplete
}

// ---- CXMLElem ----------------------------------------------------------------------------

TEST(XmlElemTest, StartsEmpty) {
  // A default-constructed element has no tag, no text target, a value of 0 and no temporary file,
  // so writing to its file is refused with E_FAIL.
  CXMLElem elem;
  EXPECT_EQ(elem.TagName(), "");
  EXPECT_EQ(elem.TextTarget(), nullptr);
  EXPECT_FALSE(elem.CollectsText());
  EXPECT_EQ(elem.Value(), 0);
  EXPECT_FALSE(elem.HasTempFile());
  EXPECT_EQ(elem.TempFilePath(), "");
  EXPECT_EQ(elem.WriteTempFile("x"), E_FAIL);
}

TEST_F(XmlIoFileTest, TempFileOutlivesTheElement) {
  std::string path;
  {
    CXMLElem elem("PDFBytes");
    ASSERT_EQ(elem.OpenTempFile(), S_OK);
    path = elem.TempFilePath();
    EXPECT_EQ(BaseName(path).rfind("ATg", 0), 0u) << path;
    EXPECT_EQ(path.rfind(home_.Tmp() + "/", 0), 0u) << path;
    EXPECT_EQ(ModeOf(path), 0600u);
    // Successive writes are appended in order, and the file ends up holding exactly the
    // concatenation of both.
    EXPECT_EQ(elem.WriteTempFile("SGVs"), S_OK);
    EXPECT_EQ(elem.WriteTempFile("bG8="), S_OK);
  }  // destroyed: closed, not deleted
  EXPECT_EQ(vlrtest::ReadFile(path), "SGVsbG8=");
}

TEST_F(XmlIoFileTest, DecodeToTempFile) {
  // OpenSSL is the oracle for the Base64 text.
  std::string raw;
  // Builds 5000 bytes that cycle through many byte values, so the decoding is checked well beyond
  // printable text.
  for (int i = 0; i < 5000; ++i) raw += static_cast<char>((i * 37 + 11) & 0xFF);
  // EVP_EncodeBlock writes 4 characters per 3 input bytes plus a terminating NUL. For 5000 bytes
  // that is 6668 characters plus the NUL, and 4 * 5002 / 3 + 1 = 6670 leaves room for both.
  std::vector<unsigned char> encoded(4 * (raw.size() + 2) / 3 + 1);
  const int n = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(raw.data()),
                                static_cast<int>(raw.size()));
  const std::string source = home_.Root() + "/source.b64";
  // Only the n encoded characters are written, so the trailing NUL never reaches the source file.
  vlrtest::WriteFile(source, std::string(reinterpret_cast<char*>(encoded.data()), n));

  std::string pdf, named;
  // Like OpenFile, the extension pattern gives an ATg name in the temporary folder, and the
  // decoded bytes must match raw exactly.
  ASSERT_EQ(CXMLElem::DecodeToTempFile(source, ".pdf", pdf), S_OK);
  EXPECT_EQ(BaseName(pdf).rfind("ATg", 0), 0u) << pdf;
  EXPECT_EQ(pdf.substr(pdf.size() - 4), ".pdf");
  EXPECT_EQ(pdf.rfind(home_.Tmp() + "/", 0), 0u) << pdf;
  EXPECT_EQ(vlrtest::ReadFile(pdf), raw);
  EXPECT_EQ(ModeOf(pdf), 0600u);

  ASSERT_EQ(CXMLElem::DecodeToTempFile(source, "Signed Copy %s.pdf", named), S_OK);
  EXPECT_EQ(BaseName(named).rfind("Signed Copy ATg", 0), 0u) << named;
  EXPECT_EQ(vlrtest::ReadFile(named), raw);

  // A source that cannot be decoded leaves nothing behind and the path alone.
  const std::vector<std::string> before = vlrtest::FilesIn(home_.Tmp());
  std::string path = "unchanged";
  // A missing source must fail without touching the output path and without leaving a file in the
  // temporary folder.
  EXPECT_TRUE(FAILED(CXMLElem::DecodeToTempFile(home_.Root() + "/missing.b64", ".pdf", path)));
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp()), before);
}

}  // namespace
