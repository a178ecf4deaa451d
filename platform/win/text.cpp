/*
 * Converts text between UTF-8 and UTF-16, checks UTF-8, folds ASCII case and percent-encodes
 * bytes. DecodeUtf8 is the shared decoder: Utf8ToUtf16 and IsValidUtf8 walk text with it.
 * AppendUtf8 is the encoder behind Utf16ToUtf8. FileNameText relies on IsValidUtf8 and reads the
 * bytes as Latin-1 when that check fails. Bad input never stops a conversion; it becomes U+FFFD.
 */
#include "platform/win/text.h"

#include <cctype>

namespace win {
namespace {

// Expects a code point in 0..0x10FFFF and picks one to four bytes by range, e.g. U+00E9 gives C3
// A9.
void AppendUtf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Needs pos < text.size(). Each failure moves pos one byte so the callers' loops still advance. C0
// 80 decodes to 0, below min 0x80, so it is refused as overlong. ED A0 80 decodes to 0xD800, a
// surrogate, so it is refused too.
long DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra;
  long cp, min;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return -1;
  }
  // The sequence occupies bytes pos through pos + extra, so the last one must lie inside the text.
  if (pos + extra >= text.size()) {  // sequence cut off at the end
    ++pos;
    return -1;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return -1;
  }
  pos += extra + 1;
  return cp;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // One UTF-16 unit per UTF-8 byte is an upper bound: four bytes make two units and each bad byte
  // makes one.
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    long cp = DecodeUtf8(utf8, pos);
    if (cp < 0) cp = 0xFFFD;
    // U+1F600 gives 0xF600 after the subtraction, so the pair is D83D then DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    long cp = utf16[i];
    // A high surrogate counts only when a low one follows it, e.g. D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Bytes outside A-Z, including all bytes of 0x80 and above, must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (DecodeUtf8(text, pos) < 0) return false;
  return true;
}

std::string FileNameText(std::string_view name) {
  if (IsValidUtf8(name)) return std::string(name);
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // Each byte of 0x80 and above becomes two bytes, e.g. 0xE9 gives C3 A9, because byte >> 6 is
      // always 2 or 3.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::string PercentEncoded(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // isalnum is asked only below 0x80, so a locale cannot keep high bytes. A space becomes %20.
    // Bytes listed in keep stay unencoded, even high ones.
    if ((b < 0x80 && std::isalnum(b)) || c == '-' || c == '_' || c == '.' || c == '~' ||
        keep.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace win
