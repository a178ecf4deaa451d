#include "foundation/filewriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/support/testenv.h"

namespace {

class FileWriterTest : public vlrtest::HomeTest {
 protected:
  std::string Path() const { return home_.Tmp() + "/written.bin"; }
  int Open() const { return ::open(Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }

  // Hands `total` bytes over in pieces of `piece`, each byte its position modulo 251.
  static std::string WriteInPieces(CBackgroundWriter& writer, std::size_t total, std::size_t piece) {
    std::string expected;
    for (std::size_t done = 0; done < total;) {
      const std::size_t n = std::min(piece, total - done);
      for (std::size_t i = 0; i < n; ++i) writer.Buffer()[i] = static_cast<unsigned char>((done + i) % 251);
      expected.append(reinterpret_cast<const char*>(writer.Buffer()), n);
      EXPECT_TRUE(writer.Submit(n));
      done += n;
    }
    return expected;
  }
};

TEST_F(FileWriterTest, BytesArriveWholeAndInOrderWhateverThePieces) {
  struct Case {
    std::size_t total, piece;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {CBackgroundWriter::kCapacity, CBackgroundWriter::kCapacity},
                        {3 * CBackgroundWriter::kCapacity + 17, CBackgroundWriter::kCapacity},
                        {100000, 4093}};
  for (const Case& c : cases) {
    CBackgroundWriter writer(Open());
    const std::string expected = WriteInPieces(writer, c.total, c.piece);
    ASSERT_TRUE(writer.Close()) << c.total;
    EXPECT_TRUE(vlrtest::ReadFile(Path()) == expected) << c.total << " bytes in pieces of " << c.piece;
  }
}

// Room set aside for a bigger file than the one written is given back: the file keeps its length
// and takes no more disk than it needs.
TEST_F(FileWriterTest, RoomSetAsideBeyondTheBytesIsGivenBack) {
  CBackgroundWriter writer(Open());
  writer.Reserve(64 << 20);
  const std::string expected = WriteInPieces(writer, 5000, 5000);
  ASSERT_TRUE(writer.Close());
  struct stat status {};
  ASSERT_EQ(::stat(Path().c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 5000);
  EXPECT_LT(status.st_blocks * 512, 1 << 20);
  EXPECT_TRUE(vlrtest::ReadFile(Path()) == expected);
}

// A length nobody's disk holds (an answer's false word) sets nothing aside, and the bytes still
// arrive.
TEST_F(FileWriterTest, ALengthBeyondTheFreeSpaceSetsNothingAside) {
  CBackgroundWriter writer(Open());
  writer.Reserve(1LL << 60);
  const std::string expected = WriteInPieces(writer, 5000, 5000);
  ASSERT_TRUE(writer.Close());
  EXPECT_TRUE(vlrtest::ReadFile(Path()) == expected);
}

// A device that takes nothing: the failure reaches the one who writes, not a whole-looking file.
TEST_F(FileWriterTest, AFailedWriteIsReportedWithItsReason) {
  CBackgroundWriter writer(::open("/dev/full", O_WRONLY));
  bool refused = false;
  for (int i = 0; i < 4 && !refused; ++i) {
    std::memset(writer.Buffer(), 'x', 4096);
    refused = !writer.Submit(4096);
  }
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(writer.Error(), ENOSPC);
}

}  // namespace
