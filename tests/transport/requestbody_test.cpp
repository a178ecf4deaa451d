// A body put together while it is sent: whatever pieces the sender asks for, the bytes are the
// texts and the file coder's lines in order, and exactly as many as announced.
#include "transport/requestbody.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/base64.h"
#include "tests/support/testenv.h"

namespace {

using RequestBodyTest = vlrtest::HomeTest;

std::string ReadAll(CRequestBody& body, std::size_t capacity) {
  std::string text, buffer(capacity, '\0');
  while (const std::size_t n = body.Read(buffer.data(), capacity)) text.append(buffer.data(), n);
  return text;
}

std::string Content(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + size) & 0xFF);
  return content;
}

TEST_F(RequestBodyTest, PiecesComeOutInOrderWhateverTheReadSize) {
  // Sizes around a line (48 bytes) and around the encoder's chunk (48 * 16384 bytes).
  const std::size_t sizes[] = {0, 1, 47, 48, 49, 1000, 48 * 16384 - 1, 48 * 16384, 48 * 16384 + 5};
  const std::size_t capacities[] = {1, 7, 64, 65, 66, 4095, 65536, 1 << 20, 3 << 20};
  for (const std::size_t size : sizes) {
    const std::string file = home_.Root() + "/doc.bin", coded = home_.Root() + "/doc.b64";
    vlrtest::WriteFile(file, Content(size));
    ASSERT_TRUE(File64Coder().EncodeFile(file, coded));
    const std::string expected = "<head>" + vlrtest::ReadFile(coded) + "<mid>" + vlrtest::ReadFile(coded) + "</tail>";
    CRequestBody body;
    body.AddText("<head>");
    ASSERT_EQ(body.AddEncodedFile(file), S_OK);
    body.AddText("<mid>");
    ASSERT_EQ(body.AddFile(coded), S_OK);
    body.AddText("</ta");
    body.AddText("il>");
    ASSERT_EQ(body.Size(), expected.size()) << size;
    for (const std::size_t capacity : capacities) {
      body.Rewind();
      EXPECT_EQ(ReadAll(body, capacity), expected) << size << " bytes read " << capacity << " at a time";
      EXPECT_FALSE(body.Failed());
    }
  }
}

// The announced size is a promise: a document that shrinks after it was measured fails the
// body, one that grows sends only what was measured, and one renamed away still sends.
TEST_F(RequestBodyTest, AFileIsReadAsItWasMeasured) {
  const std::string file = home_.Root() + "/doc.bin";
  vlrtest::WriteFile(file, Content(10000));
  CRequestBody shrunk;
  ASSERT_EQ(shrunk.AddEncodedFile(file), S_OK);
  ASSERT_EQ(::truncate(file.c_str(), 5000), 0);
  ReadAll(shrunk, 4096);
  EXPECT_TRUE(shrunk.Failed());
  EXPECT_NE(shrunk.Error().find("doc.bin"), std::string::npos) << shrunk.Error();

  vlrtest::WriteFile(file, Content(100));
  CRequestBody grown;
  ASSERT_EQ(grown.AddFile(file), S_OK);
  vlrtest::WriteFile(file, Content(100) + "more");
  EXPECT_EQ(ReadAll(grown, 4096), Content(100));

  CRequestBody moved;
  ASSERT_EQ(moved.AddFile(file), S_OK);
  ASSERT_EQ(std::rename(file.c_str(), (file + ".old").c_str()), 0);
  EXPECT_EQ(ReadAll(moved, 4096).size(), moved.Size());
  EXPECT_FALSE(moved.Failed());

  CRequestBody missing;
  EXPECT_NE(missing.AddEncodedFile(home_.Root() + "/nothing.pdf"), S_OK);
  EXPECT_NE(missing.AddFile(home_.Root()), S_OK);  // a folder
  EXPECT_EQ(missing.Size(), 0u);
}

}  // namespace
