// BSTR: the length kept before the text, zeros inside kept, null as the empty string, and the
// UTF-8 round trip.
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Bstr, KeepsItsLengthAndItsZeros) {
  const char16_t text[] = u"a\0b";
  BSTR b = SysAllocStringLen(text, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(std::u16string(b, 3), std::u16string(u"a\0b", 3));
  EXPECT_EQ(b[3], u'\0');
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(b) - 4, 4);
  EXPECT_EQ(bytes, 6u);  // the prefix counts bytes
  SysFreeString(b);

  BSTR c = SysAllocString(u"Grüße");
  EXPECT_EQ(SysStringLen(c), 5u);
  SysFreeString(c);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR blank = SysAllocStringLen(nullptr, 4);  // room for four characters, terminated
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[4], u'\0');
  SysFreeString(blank);
}

TEST(Bstr, CarriesUtf8Text) {
  for (const char* text : {"", "Q&A <v2>", "Grüße, 東京 🖋", "tab\tnew\nline"}) {
    com::BstrHolder b(com::AllocBstr(text));
    EXPECT_EQ(com::BstrText(b.Get()), text);
  }
  com::BstrHolder held;
  *held.Put() = com::AllocBstr("first");
  *held.Put() = com::AllocBstr("second");  // the first is freed
  EXPECT_EQ(com::BstrText(held.Get()), "second");
  EXPECT_EQ(com::BstrText(nullptr), "");
}

}  // namespace
