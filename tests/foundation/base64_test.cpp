/*
 * Checks the in-memory Base64Coder, the piecewise Base64Stream and the file-level File64Coder
 * against the RFC 4648 vectors, OpenSSL's EVP_EncodeBlock and the coreutils base64 tool. The
 * whole-text coder skips any character outside the alphabet, while the stream decoder must refuse
 * such text, so the two decoders are held to different rules. Base64StreamRoads runs its tests
 * once per Base64Vectors level and always resets the widest level afterwards. The file tests run
 * in a per-test home folder and also check that targets are replaced, private, and removed after a
 * failed write.
 */
#include "foundation/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

// Copies exactly GetEncodedLength() characters, so an embedded or missing terminator cannot change
// what is compared.
std::string Encoded(Base64Coder& coder) {
  return std::string(coder.GetEncoded(), coder.GetEncodedLength());
}

std::string Decoded(Base64Coder& coder) {
  return std::string(coder.GetDecoded(), coder.GetDecodedLength());
}

// Each byte keeps only the low eight bits of one generator draw; a fixed seed makes every run
// produce the same data.
std::string RandomBytes(std::mt19937& gen, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// OpenSSL's block encoder: one line, padded.
std::string Oracle(const std::string& bytes) {
  // Four characters per started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes; for 5 bytes that is 4 * 2 + 1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  // EVP_EncodeBlock returns the text length without the NUL, so this cuts the terminator off.
  out.resize(static_cast<size_t>(n));
  return out;
}

struct Pair {
  const char* bytes;
  const char* text;
};

// RFC 4648, section 10, and the short groups.
const Pair kRfcVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
};

TEST(Base64Coder, EncodesAndDecodesTheRfcVectors) {
  Base64Coder coder;
  for (const Pair& p : kRfcVectors) {
    SCOPED_TRACE(p.bytes);
    coder.Encode(std::string(p.bytes));
    EXPECT_EQ(Encoded(coder), p.text);
    // The encoded buffer must be NUL-terminated exactly at its reported length.
    EXPECT_EQ(std::strlen(coder.GetEncoded()), coder.GetEncodedLength());
    coder.Decode(std::string(p.text));
    EXPECT_EQ(Decoded(coder), p.bytes);
    // The decoded buffer must also read as a C string, which holds here because no vector contains
    // a zero byte.
    EXPECT_STREQ(coder.GetDecoded(), p.bytes);
  }
}

// Whole-text decoding ignores anything outside the alphabet. A single leftover character gives
// only 6 bits and yields nothing ("Y" gives ""), two give 12 bits and one byte ("YQ" gives "a"),
// three give 18 bits and two bytes ("YWI" gives "ab").
TEST(Base64Coder, DecodingLeavesOutWhiteSpaceAndForeignCharacters) {
  const Pair cases[] = {
      {"abc", "YWJj\r\n   "},
      {"abc", "  Y W\tJ j"},
      {"foobar", "Zm9v\nYmFy\n"},
      {"foobar", "Zm\a9v\b\x0bYm\x0c""Fy"},  // bytes 7 to 13 all count as white space
      {"a", "YQ=="},
      {"a", "YQ"},                           // unpadded last groups still carry their bytes
      {"ab", "YWI"},
      {"", "Y"},
      {"aabc", "YQ==YWJj"},                  // padding ends a group, not the text
      {"abc", "YW*J-j"},
      {"abc", "\xD9\xD7J\xEA"},              // alphabet characters with the top bit set
      {"foo", "Zm9v\x80\xFF"},
  };
  Base64Coder coder;
  for (const Pair& p : cases) {
    SCOPED_TRACE(p.text);
    coder.Decode(std::string(p.text));
    EXPECT_EQ(Decoded(coder), p.bytes);
  }
}

// A big result followed by a small one: the small one must still read as terminated text.
// The stream decoder: the same bytes whatever the line layout and wherever the pieces are cut,
// and a refusal for anything that is not Base64.
std::string StreamDecoded(std::string_view text, std::size_t piece, bool* refused) {
  Base64Stream stream;
  std::string out;
  *refused = false;
  // The last piece may be shorter than piece; substr clamps it to the remaining characters.
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::string_view part = text.substr(at, piece);
    // Three output bytes per four input characters, rounded up; a piece of 61 characters gets 48
    // bytes of room and a piece of 1 gets 3.
    std::string room((part.size() + 3) / 4 * 3, '\0');
    const long long n = stream.Decode(part, reinterpret_cast<unsigned char*>(room.data()));
    // A negative count is the stream's refusal; decoding stops and the bytes produced so far are
    // returned.
    if (n < 0) {
      *refused = true;
      return out;
    }
    out.append(room, 0, static_cast<std::size_t>(n));
  }
  // Finish writes the bytes of a last, unfinished group into this buffer and returns their count;
  // three bytes cover a full group.
  unsigned char last[3];
  out.append(reinterpret_cast<const char*>(last), static_cast<std::size_t>(stream.Finish(last)));
  return out;
}

// The same text in the layouts met in answers: one line, lines of 64 (LF), of 76 (CRLF), and
// blanks anywhere.
std::vector<std::string> Layouts(const std::string& bytes) {
  // The flat text comes from the whole-text coder, so every layout carries exactly the same
  // characters.
  Base64Coder coder;
  coder.Encode(bytes);
  const std::string flat = Encoded(coder);
  std::string lines64, crlf76, spaced;
  for (std::size_t at = 0; at < flat.size(); at += 64) lines64 += flat.substr(at, 64) + "\n";
  for (std::size_t at = 0; at < flat.size(); at += 76) crlf76 += flat.substr(at, 76) + "\r\n";
  // Blanks every five characters split groups of four in the middle, so white space lands inside
  // groups, not only between them.
  for (std::size_t at = 0; at < flat.size(); at += 5) spaced += flat.substr(at, 5) + " \t";
  return {flat, lines64, crlf76, spaced};
}

// Every road of the coder (the widest the processor has, and each narrower one) on one machine.
class Base64StreamRoads : public ::testing::TestWithParam<Base64Vectors> {
 protected:
  // Narrows the coder to the parameter's instruction level for this test only.
  void SetUp() override { LimitBase64Vectors(GetParam()); }
  // Restores the widest level so that later tests, in any suite, run with the full set again.
  void TearDown() override { LimitBase64Vectors(Base64Vectors::Avx512Vbmi); }
};

INSTANTIATE_TEST_SUITE_P(Vectors, Base64StreamRoads,
                         ::testing::Values(Base64Vectors::Avx512Vbmi, Base64Vectors::Avx2, Base64Vectors::None));

TEST_P(Base64StreamRoads, RoundTripsEveryByteValueAndAgreesWithOpenSsl) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::mt19937 gen(1404);
  Base64Coder coder;
  for (size_t n = 0; n < 300; ++n) {
    // Every byte value at every position of a group, then longer random data.
    const std::string bytes =
        n < 256 ? (all.substr(n) + all.substr(0, n)).substr(0, 256 - n % 3) : RandomBytes(gen, n * 37);
    coder.Encode(bytes.data(), bytes.size());
    ASSERT_EQ(Encoded(coder), Oracle(bytes)) << n;
    // Decodes straight from the coder's own encoded buffer, which the decode then refills.
    coder.Decode(coder.GetEncoded(), coder.GetEncodedLength());
    ASSERT_EQ(Decoded(coder), bytes) << n;
  }
}

TEST_P(Base64StreamRoads, DecodesAnyLayoutInAnyPiecesAndRefusesForeignCharacters) {
  std::mt19937 gen(7);
  // 100003 bytes is not a multiple of three, so the large text ends in a padded group.
  for (const std::size_t size : {std::size_t{1000}, std::size_t{100003}}) {
    const std::string bytes = RandomBytes(gen, size);
    std::vector<std::string> layouts = Layouts(bytes);
    Base64Coder coder;
    coder.Encode(bytes);
    const std::string flat = Encoded(coder);
    // Line ends at every place a block of 64 can meet them, between groups and within them.
    for (std::size_t width : {4, 5, 8, 28, 60, 63, 68, 77, 124}) {
      std::string lines;
      // Widths of 5, 63 and 77 are not multiples of four, so line ends fall inside groups as well
      // as between them.
      for (std::size_t at = 0; at < flat.size(); at += width) lines += flat.substr(at, width) + "\n";
      layouts.push_back(std::move(lines));
    }
    for (const std::string& text : layouts) {
      // Pieces of 1 and 3 characters cut every group; 61 and 4096 cut lines and groups at shifting
      // places.
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{61}, std::size_t{4096}}) {
        // Starts true so the check below only passes if StreamDecoded clears it.
        bool refused = true;
        EXPECT_TRUE(StreamDecoded(text, piece, &refused) == bytes) << size << " bytes in pieces of " << piece;
        EXPECT_FALSE(refused);
      }
    }
  }
  EXPECT_EQ([] {
    bool refused;
    // Without padding, Finish must still yield the last two bytes that "Yg" carries.
    return StreamDecoded("Zm9vYg", 4096, &refused);  // unpadded end
  }(), "foob");
  // Index 1 of Layouts is the text in lines of 64 with LF.
  const std::string lines64 = Layouts(RandomBytes(gen, 1000))[1];
  struct Foreign {
    const char* what;
    std::string text;
  };
  // The first three cases put a single foreign character deep inside a long run of valid text; the
  // rest are short texts, including an embedded NUL that must not be read as the end of the text.
  const Foreign foreign[] = {{"an asterisk", lines64.substr(0, 100) + "*" + lines64.substr(100)},
                             {"an asterisk in a long run", lines64.substr(0, 1000) + "*" + lines64.substr(1000)},
                             {"a top-bit letter in a long run",
                              lines64.substr(0, 700) + static_cast<char>('Q' | 0x80) + lines64.substr(700)},
                             {"an entity", "Zm9v&#13;YmFy"},
                             {"a top-bit letter", "Zm9v" + std::string(1, static_cast<char>('Y' | 0x80)) + "mFy"},
                             {"a NUL", std::string("Zm9v\0YmFy", 9)}};
  for (const Foreign& f : foreign) {
    bool refused = false;
    StreamDecoded(f.text, 4096, &refused);
    EXPECT_TRUE(refused) << f.what;
  }
}

TEST(Base64Coder, ReusedBuffersStayZeroTerminated) {
  std::mt19937 gen(3);
  Base64Coder coder;
  // A large first result leaves a large buffer behind, which the small results below must reuse.
  coder.Encode(RandomBytes(gen, 100000));
  coder.Encode(std::string("abc"));
  EXPECT_STREQ(coder.GetEncoded(), "YWJj");
  // Encode also keeps its input as the decoded text, so both buffers describe the last call.
  EXPECT_STREQ(coder.GetDecoded(), "abc");
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "QUJD";
  coder.Decode(big);
  // 5000 groups of four characters decode to 5000 * 3 = 15000 bytes.
  EXPECT_EQ(coder.GetDecodedLength(), 15000u);
  coder.Decode(std::string("YQ=="));
  EXPECT_STREQ(coder.GetDecoded(), "a");
  // Decode likewise keeps its input as the encoded text.
  EXPECT_STREQ(coder.GetEncoded(), "YQ==");
}

// The coder's own outputs fed back in: the buffers they live in are the ones being refilled.
TEST(Base64Coder, AcceptsItsOwnBuffersAsInput) {
  std::mt19937 gen(11);
  const std::string bytes = RandomBytes(gen, 9000);
  Base64Coder coder;
  coder.Encode(bytes);
  const std::string text = Encoded(coder);
  // The input pointer aims into the very buffer this call refills; the result must still match the
  // original bytes.
  coder.Decode(coder.GetEncoded(), coder.GetEncodedLength());
  EXPECT_EQ(Decoded(coder), bytes);
  coder.Encode(static_cast<const void*>(coder.GetDecoded()), coder.GetDecodedLength());
  EXPECT_EQ(Encoded(coder), text);
}

TEST(Base64Coder, FreshCoderGivesEmptyTexts) {
  // Before any Encode or Decode both texts are empty C strings and both lengths are zero.
  File64Coder coder;
  EXPECT_STREQ(coder.GetEncoded(), "");
  EXPECT_STREQ(coder.GetDecoded(), "");
  EXPECT_EQ(coder.GetEncodedLength(), 0u);
  EXPECT_EQ(coder.GetDecodedLength(), 0u);
}

class Base64Files : public vlrtest::HomeTest {
 protected:
  // Every file of these tests sits directly under the test's own home root.
  std::string Path(const std::string& name) const { return home_.Root() + "/" + name; }
  std::string Write(const std::string& name, const std::string& content) const {
    vlrtest::WriteFile(Path(name), content);
    return Path(name);
  }
  // What coreutils writes for the same bytes: the line format our readers and peers expect.
  std::string Coreutils(const std::string& path, int width) const {
    std::string out;
    // The path is single-quoted for the shell. A width of 0 asks base64 not to wrap at all.
    EXPECT_EQ(vlrtest::RunCommand("base64 -w " + std::to_string(width) + " '" + path + "'", &out), 0);
    return out;
  }
  File64Coder coder_;
};

TEST_F(Base64Files, HundredBytesGiveTwoFullLinesAndAShortOne) {
  std::mt19937 gen(100);
  const std::string bytes = RandomBytes(gen, 100);
  ASSERT_TRUE(coder_.EncodeFile(Write("in.bin", bytes), Path("out.txt")));
  const std::string text = vlrtest::ReadFile(Path("out.txt"));
  // 100 bytes make 34 groups, so 136 characters: two lines of 64 and one of 8, each ended by a
  // line feed, 139 characters in all.
  ASSERT_EQ(text.size(), 64u + 1 + 64 + 1 + 8 + 1);
  EXPECT_EQ(text[64], '\n');
  // The second line runs from index 65 to 128, so its line feed is at 129; the short line then
  // occupies 130 to 137.
  EXPECT_EQ(text[129], '\n');
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.substr(130, 8).find('\n'), std::string::npos);
  ASSERT_TRUE(coder_.DecodeFile(Path("out.txt"), Path("back.bin")));
  EXPECT_EQ(vlrtest::ReadFile(Path("back.bin")), bytes);
}

// Lengths around a line and around the coder's internal pieces.
TEST_F(Base64Files, EncodesLikeCoreutilsAtWidth64AndDecodesBack) {
  std::mt19937 gen(64);
  // 48 bytes fill exactly one 64-character line and 98304 bytes exactly 2048 lines, so 47, 49,
  // 98303 and 98305 sit one byte either side of those borders.
  for (size_t n : {0, 1, 2, 3, 47, 48, 49, 96, 1000, 98303, 98304, 98305, 300001}) {
    SCOPED_TRACE(n);
    const std::string bytes = RandomBytes(gen, n);
    const std::string in = Write("in.bin", bytes);
    ASSERT_TRUE(coder_.EncodeFile(in, Path("out.txt")));
    EXPECT_EQ(vlrtest::ReadFile(Path("out.txt")), Coreutils(in, 64));
    ASSERT_TRUE(coder_.DecodeFile(Path("out.txt"), Path("back.bin")));
    EXPECT_EQ(vlrtest::ReadFile(Path("back.bin")), bytes);
  }
}

// One long line as streamed from a SOAP element, MIME lines of 76, lines longer than 99
// characters, lines whose lengths are not multiples of four, CRLF line ends.
TEST_F(Base64Files, DecodesAnyLineLayout) {
  std::mt19937 gen(76);
  struct Layout {
    const char* what;
    size_t bytes;
    int width;
    bool crlf;
  };
  const Layout layouts[] = {
      {"one 10,000-character line", 7500, 0, false},
      {"one line across pieces", 400000, 0, false},
      {"MIME lines", 5000, 76, false},
      {"MIME lines with CRLF", 5000, 76, true},
      {"long lines", 5000, 120, false},
      {"odd lines", 5000, 63, false},
      {"big MIME text", 400000, 76, true},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    const std::string bytes = RandomBytes(gen, l.bytes);
    std::string text = Coreutils(Write("in.bin", bytes), l.width);
    // With width 0 coreutils writes no line feed at all, not even a final one.
    if (l.width == 0) {
      ASSERT_EQ(text.find('\n'), std::string::npos);
    }
    if (l.crlf) {
      std::string crlf;
      // Turns every LF into CRLF, leaving the other characters as they are.
      for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      text = crlf;
    }
    ASSERT_TRUE(coder_.DecodeFile(Write("in.txt", text), Path("back.bin")));
    EXPECT_EQ(vlrtest::ReadFile(Path("back.bin")), bytes);
  }
}

TEST_F(Base64Files, DecodesASingleLineWithoutLineFeed) {
  std::mt19937 gen(10000);
  const std::string bytes = RandomBytes(gen, 7500);
  Base64Coder memory;
  memory.Encode(bytes);
  // 7500 bytes make 2500 groups, so 10000 characters, and the text has no line end at all.
  ASSERT_EQ(memory.GetEncodedLength(), 10000u);
  ASSERT_TRUE(coder_.DecodeFile(Write("in.txt", Encoded(memory)), Path("back.bin")));
  EXPECT_EQ(vlrtest::ReadFile(Path("back.bin")), bytes);
}

TEST_F(Base64Files, DecodesTheMimeFixture) {
  ASSERT_TRUE(coder_.DecodeFile(VLR_TEST_DATA_DIR "/base64-mime.txt", Path("back.bin")));
  EXPECT_EQ(vlrtest::ReadFile(Path("back.bin")),
            vlrtest::ReadFile(VLR_TEST_DATA_DIR "/base64-mime.bin"));
}

TEST_F(Base64Files, EmptyFilesStayEmpty) {
  ASSERT_TRUE(coder_.EncodeFile(Write("empty", ""), Path("out.txt")));
  // An empty source still creates the target file, with zero length.
  EXPECT_TRUE(fs::exists(Path("out.txt")));
  EXPECT_EQ(fs::file_size(Path("out.txt")), 0u);
  ASSERT_TRUE(coder_.DecodeFile(Path("out.txt"), Path("back.bin")));
  EXPECT_TRUE(fs::exists(Path("back.bin")));
  EXPECT_EQ(fs::file_size(Path("back.bin")), 0u);
}

TEST_F(Base64Files, TargetIsReplacedAndPrivate) {
  // A longer existing target must not leave its old bytes behind the new text.
  Write("out.txt", std::string(5000, 'z'));
  ASSERT_TRUE(coder_.EncodeFile(Write("in.bin", "abc"), Path("out.txt")));
  EXPECT_EQ(vlrtest::ReadFile(Path("out.txt")), "YWJj\n");
  ASSERT_TRUE(coder_.DecodeFile(Path("out.txt"), Path("new.bin")));
  struct stat st;
  ASSERT_EQ(stat(Path("new.bin").c_str(), &st), 0);
  // Only the owner may read and write the new file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Base64Files, OpenFailuresReturnFalse) {
  const std::string in = Write("in.bin", "abc");
  struct Case {
    const char* what;
    std::string source, target;
  };
  // In the last case source and target name the same file; both calls must fail and leave its
  // content untouched, as checked after the loop.
  const Case cases[] = {
      {"missing source", Path("none"), Path("out")},
      {"target in a missing folder", in, Path("no/such/folder/out")},
      {"target is the source", in, in},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(coder_.EncodeFile(c.source, c.target));
    EXPECT_FALSE(coder_.DecodeFile(c.source, c.target));
    // The attempt must not leave a file named "out" behind under the root.
    EXPECT_FALSE(fs::exists(Path("out")));
  }
  EXPECT_EQ(vlrtest::ReadFile(in), "abc");
}

// A write that fails half-way (here: the file size limit) removes the partial target.
TEST_F(Base64Files, WriteFailureRemovesThePartialTarget) {
  std::mt19937 gen(29);
  const std::string bytes = RandomBytes(gen, 600000);
  // text holds the path of the coreutils output, which is 76-character lines of the 600000 bytes.
  const std::string text = Write("in.txt", Coreutils(Write("in.bin", bytes), 76));
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
  // process.
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Both outputs exceed 200000 bytes: about 800000 characters of text when encoding, 600000 bytes
  // when decoding.
  small.rlim_cur = 200000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool encoded = coder_.EncodeFile(Path("in.bin"), Path("out.txt"));
  const bool decoded = coder_.DecodeFile(text, Path("back.bin"));
  // The old limit and the default signal action come back before any expectation is checked, so a
  // failing check cannot leave them changed.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(encoded);
  EXPECT_FALSE(decoded);
  EXPECT_FALSE(fs::exists(Path("out.txt")));
  EXPECT_FALSE(fs::exists(Path("back.bin")));
}

}  // namespace
