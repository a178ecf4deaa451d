#pragma once
// BSTR, the string of automation interfaces: UTF-16 text with its length in bytes stored just
// before the first character, and a terminating zero after the last. Whoever receives one from
// a call owns it and frees it with SysFreeString; a null BSTR is an empty string.
#include <cstdint>
#include <string>
#include <string_view>

using BSTR = char16_t*;

// A copy of the zero-terminated text (null for null).
BSTR SysAllocString(const char16_t* text);
// A copy of `length` characters (zeros among them kept); uninitialised when `text` is null.
// Null when memory runs out.
BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length);
void SysFreeString(BSTR text);
// The number of characters (0 for null).
std::uint32_t SysStringLen(BSTR text);

namespace com {

// UTF-8 text as a new BSTR, and a BSTR as UTF-8 text.
BSTR AllocBstr(std::string_view utf8);
std::string BstrText(BSTR text);

// Frees its BSTR when it goes.
class BstrHolder {
 public:
  BstrHolder() = default;
  explicit BstrHolder(BSTR text) : text_(text) {}
  ~BstrHolder() { SysFreeString(text_); }
  BstrHolder(const BstrHolder&) = delete;
  BstrHolder& operator=(const BstrHolder&) = delete;
  BSTR Get() const { return text_; }
  // For an out parameter: frees what it held and hands out the place.
  BSTR* Put() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }

 private:
  BSTR text_ = nullptr;
};

}  // namespace com
