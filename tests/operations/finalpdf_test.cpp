// The signed PDF's answer read as a stream: what it keeps, what it leaves behind.
#include "operations/finalpdf.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "foundation/base64.h"
#include "platform/win/folders.h"
#include "tests/support/testenv.h"

namespace {

std::string Answer(const std::string& result) {
  return "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<RequestPDFResponse xmlns=\"http://api.attestra.net/API/3.0\"><RequestPDFResult>" +
         result + "</RequestPDFResult></RequestPDFResponse></soap:Body></soap:Envelope>";
}

// Encodes the bytes and cuts the Base64 text into 64-character lines, each ending in "\n", so the
// reader must skip line breaks inside PDFBytes. For the 3,000,016-byte PDF below, that is
// ceil(3000016/3)*4 = 4,000,024 characters: 62,500 full lines and a last line of 24.
std::string Base64Lines(const std::string& bytes) {
  Base64Coder coder;
  coder.Encode(bytes);
  std::string text(coder.GetEncoded(), coder.GetEncodedLength()), lines;
  for (std::size_t at = 0; at < text.size(); at += 64) lines += text.substr(at, 64) + "\n";
  return lines;
}

// Each test writes its answer to answer.xml under the home root, not under home_.Tmp(), so the
// checks that Tmp is empty only see files the reader itself made. Each call to Write overwrites
// that same file.
class FinalPdfTest : public vlrtest::HomeTest {
 protected:
  std::string Write(const std::string& text) {
    const std::string path = home_.Root() + "/answer.xml";
    vlrtest::WriteFile(path, text);
    return path;
  }
};

// The text is decoded as it is read, beside where the PDF will go, and moved there: the PDF's
// bytes are written once, and no Base64 copy is left anywhere.
TEST_F(FinalPdfTest, ThePdfIsDecodedAsItIsReadAndMovedIntoPlace) {
  // The PDF is 9 + 3,000,000 + 7 bytes, so its Base64 runs to about 4 MB over 62,501 lines.
  const std::string pdf = "%PDF-1.4\n" + std::string(3000000, '\x07') + "\n%%EOF\n";
  const std::string answer = Answer("<EnvelopeID>e-1</EnvelopeID><PDFBytes>" + Base64Lines(pdf) + "</PDFBytes>");
  const std::string folder = home_.Root() + "/out";
  // The target folder must exist before reading, because DecodeBeside places the reader's file in
  // it.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string target = folder + "/signed.pdf";
  {
    CFinalPDF result;
    // Called before ReadFinalPDF so that the decoded file goes into the target's folder; the check
    // below expects a hidden name there, starting with folder + "/.".
    result.DecodeBeside(target);
    ASSERT_EQ(result.ReadFinalPDF(Write(answer)), S_OK);
    EXPECT_EQ(result.EnvelopeID, "e-1");
    ASSERT_FALSE(result.PDFFile.empty());
    // rfind(prefix, 0) == 0 is a prefix test: the file sits directly in folder and its name starts
    // with a dot.
    EXPECT_EQ(result.PDFFile.rfind(folder + "/.", 0), 0u) << result.PDFFile;
    EXPECT_TRUE(vlrtest::ReadFile(result.PDFFile) == pdf);
    EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp()).empty());
    // The inner scope ends before the next checks, so result is destroyed first. The folder then
    // holds only signed.pdf, which shows the hidden file was moved rather than copied.
    ASSERT_TRUE(result.DecodeTo(target));
  }
  EXPECT_TRUE(vlrtest::ReadFile(target) == pdf);
  EXPECT_EQ(vlrtest::FilesIn(folder), std::vector<std::string>{"signed.pdf"});

  // Read as it arrives, in pieces cut anywhere, it is the same document.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
    SCOPED_TRACE(piece);
    CFinalPDF result;
    result.BeginReading();
    const std::string_view text = piece == 1 ? std::string_view(answer).substr(0, 20000) : std::string_view(answer);
    // The last piece is whatever remains: for 7-byte pieces it is text.size() % 7 bytes when that
    // is not zero.
    for (std::size_t at = 0; at < text.size(); at += piece)
      ASSERT_TRUE(result.ReadPiece(text.data() + at, std::min(piece, text.size() - at)));
    if (piece == 1) {
      EXPECT_EQ(result.EndReading(), E_FAIL);  // cut short: nothing is kept
      EXPECT_TRUE(result.PDFFile.empty());
      continue;
    }
    ASSERT_EQ(result.EndReading(), S_OK);
    EXPECT_TRUE(vlrtest::ReadFile(result.PDFFile) == pdf);
  }
  // Each reader in the loop is destroyed at the end of its iteration. An empty Tmp here means
  // neither the cut-short reader nor the finished ones leave their files behind.
  EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp()).empty());
}

// The PDF's text passes the parser by while it is plain; a comment, a CDATA section or a
// prefixed name inside it are still the parser's, read as XML reads them.
TEST_F(FinalPdfTest, TextPastTheParserIsStillReadAsXml) {
  const char* const texts[] = {"<PDFBytes>JVBERi0xLjQK</PDFBytes>",
                               "<PDFBytes>JVBER<!-- a comment -->i0x<![CDATA[LjQ]]>K</PDFBytes>",
                               "<a:PDFBytes xmlns:a=\"http://api.attestra.net/API/3.0\">\r\nJVBE\r\nRi0xLjQK\r\n</a:PDFBytes>"};
  for (const char* text : texts) {
    // Pieces of 1 and 5 bytes split markup such as "<!--", "<![CDATA[" and "\r\n" across separate
    // ReadPiece calls.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(text) + " in pieces of " + std::to_string(piece));
      const std::string answer = Answer(text);
      CFinalPDF result;
      result.BeginReading();
      for (std::size_t at = 0; at < answer.size(); at += piece)
        ASSERT_TRUE(result.ReadPiece(answer.data() + at, std::min(piece, answer.size() - at)));
      ASSERT_EQ(result.EndReading(), S_OK);
      EXPECT_EQ(vlrtest::ReadFile(result.PDFFile), "%PDF-1.4\n");
    }
  }
}

TEST_F(FinalPdfTest, AnswersThatHoldNoWholePdf) {
  // what labels the case and also decides the badAnswer expectation below; read is whether
  // ReadFinalPDF succeeds; fault is the FaultString it must leave.
  struct Case {
    const char* what;
    std::string text;
    bool read;
    const char* fault;
  };
  const Case cases[] = {
      {"no PDFBytes", Answer("<EnvelopeID>e-1</EnvelopeID>"), true, ""},
      {"a fault", "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
                  "<faultcode>soap:Client</faultcode><faultstring>The envelope is not complete.</faultstring>"
                  "</soap:Fault></soap:Body></soap:Envelope>",
       false, "The envelope is not complete."},
      {"cut in the middle of the PDF", Answer("<PDFBytes>JVBERi0xLjQK").substr(0, 260), false, ""},
      {"not XML", "<html>Bad gateway", false, ""},
      {"not Base64", Answer("<PDFBytes>JVBERi0x*LjQK</PDFBytes>"), true, ""},
      {"not a PDF", Answer("<PDFBytes>" + Base64Lines("<html>signed</html>") + "</PDFBytes>"), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFinalPDF result;
    const HRESULT hr = result.ReadFinalPDF(Write(c.text));
    // A missing PDFBytes, bad Base64 or non-PDF bytes still read successfully; only the fault, the
    // truncation and the non-XML text fail.
    EXPECT_EQ(SUCCEEDED(hr), c.read);
    EXPECT_EQ(result.FaultString, c.fault);
    // Whatever the outcome, no PDF file is kept and nothing is left in Tmp.
    EXPECT_TRUE(result.PDFFile.empty());
    EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp()).empty());
    bool badAnswer = false;
    EXPECT_FALSE(result.DecodeTo(home_.Root() + "/signed.pdf", &badAnswer));
    // badAnswer is expected only for "not Base64" and "not a PDF". "not XML" also starts with "not
    // " but fails to read, so it is excluded.
    EXPECT_EQ(badAnswer, std::string(c.what).rfind("not ", 0) == 0 && c.read);
  }
  // None of the failed DecodeTo calls may create the target.
  EXPECT_FALSE(win::FileExists(home_.Root() + "/signed.pdf"));
}

TEST_F(FinalPdfTest, ASecondPdfReplacesTheFirstWithoutLeavingItBehind) {
  CFinalPDF result;
  // Two PDFBytes elements come in one answer; the later one must win.
  ASSERT_EQ(result.ReadFinalPDF(Write(Answer("<PDFBytes>" + Base64Lines("%PDF-first") + "</PDFBytes><PDFBytes>" +
                                             Base64Lines("%PDF-second") + "</PDFBytes>"))),
            S_OK);
  EXPECT_EQ(vlrtest::ReadFile(result.PDFFile), "%PDF-second");
  // Exactly one file while result is alive: the first PDF's file is removed when the second
  // replaces it.
  EXPECT_EQ(vlrtest::FilesIn(home_.Tmp()).size(), 1u);
}

// A full disk while the PDF is written fails the reading and leaves no half file (the file
// size limit stands in for the full disk, in a child process).
TEST_F(FinalPdfTest, AFailedWriteFailsAndLeavesNothing) {
  // 300,000 decoded bytes are three times the 100,000-byte file size limit set in the child.
  const std::string path = Write(Answer("<PDFBytes>" + Base64Lines(std::string(300000, 'x')) + "</PDFBytes>"));
  // The size limit and the ignored signal are set only in the forked child, so the test process
  // keeps its own limits.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
    // process, so the reader sees the failure.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    CFinalPDF result;
    const HRESULT hr = result.ReadFinalPDF(path);
    // The exit codes are 0 for a failure with no PDFFile, 1 for an unexpected success, and 2 for a
    // failure that kept a file. _exit skips destructors, so the empty Tmp checked after the wait
    // shows the reader removed its partial file itself, without relying on destruction.
    _exit(SUCCEEDED(hr) ? 1 : result.PDFFile.empty() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False when the child was killed by a signal rather than exiting.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(vlrtest::FilesIn(home_.Tmp()).empty());
}

}  // namespace
