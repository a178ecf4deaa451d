/*
 * Allocates and reads BSTRs with malloc. Each block holds a 32-bit byte count, then the
 * characters, then a zero, and the BSTR points just past the count. SysFreeString and SysStringLen
 * step back by the prefix to reach the block's start, so they must only be given pointers made
 * here.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/win/text.h"

namespace {

// The length prefix, in bytes, as 32 bits.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// The largest length for which the prefix, the characters and the terminator together stay within
// 0x7FFFFFFF bytes.
constexpr std::uint32_t kMaxLength = (0x7FFFFFFFu - kPrefix) / sizeof(char16_t) - 1;

}  // namespace

BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length) {
  if (length > kMaxLength) return nullptr;
  const std::uint32_t bytes = length * sizeof(char16_t);
  // Example: length 3 gives bytes 6, and a block of 4 + 6 + 2 = 12 bytes.
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, kPrefix);
  auto* chars = reinterpret_cast<char16_t*>(block + kPrefix);
  if (text) std::memcpy(chars, text, bytes);
  chars[length] = u'\0';
  return chars;
}

BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  std::uint32_t length = 0;
  while (text[length] != u'\0') ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

std::uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  // The stored count is the character count times two, so 6 bytes give back 3 characters.
  return bytes / sizeof(char16_t);
}

namespace com {

BSTR AllocBstr(std::string_view utf8) {
  const std::u16string wide = win::Utf8ToUtf16(utf8);
  return SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
}

std::string BstrText(BSTR text) { return text ? win::Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : ""; }

}  // namespace com
